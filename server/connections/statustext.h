#pragma once
// The connections' status texts, as the Status window shows them. The English entries of
// the server's string table; the texts themselves are the system's and must not change.

#include <string>
#include <string_view>

enum class ConnectionText {
    NotConnected,        // "Not connected"
    Connected,           // "Connected"
    ConnectionError,     // "Connection error: %d"
    UnableToOpen,        // "Unable to open %s"
    HttpError,           // "HTTP: %s"
    WrongResponse,       // "Wrong camera response"
    BadBaudRate,         // "%s: baud rate %d is outside %d..%d"
};

// The entry itself, with its printf-style placeholders.
std::string_view ConnectionTextFormat(ConnectionText id);

std::string StatusNotConnected();
std::string StatusConnected();
std::string StatusConnectionError(int code);
std::string StatusUnableToOpen(std::string_view what);
// "HTTP: %s" with "Wrong camera response": an answer that cannot be decoded.
std::string StatusWrongResponse();
// A configured speed the port cannot run at, naming the port, the value and the limits.
std::string StatusBadBaudRate(std::string_view portName, int baudRate);
