/*
 * Builds the connections' status strings from one constant table. Each Status function fetches its
 * entry through ConnectionTextFormat, and those whose entry has placeholders pass it to Fill with
 * arguments already turned into strings. Nothing is kept between calls, and the Status functions
 * return strings of their own.
 */
#include "server/connections/statustext.h"

#include "platform/serial/serialport.h"

namespace {

struct Entry {
    ConnectionText id;
    std::string_view text;
};

constexpr Entry kTable[] = {
    {ConnectionText::NotConnected, "Not connected"},
    {ConnectionText::Connected, "Connected"},
    {ConnectionText::ConnectionError, "Connection error: %d"},
    {ConnectionText::UnableToOpen, "Unable to open %s"},
    {ConnectionText::HttpError, "HTTP: %s"},
    {ConnectionText::WrongResponse, "Wrong camera response"},
    {ConnectionText::BadBaudRate, "%s: baud rate %d is outside %d..%d"},
};

// Fills the placeholders in order. Integers are written with std::to_string, which is
// independent of the process locale. Arguments are never used as a format.
std::string Fill(std::string_view format, std::initializer_list<std::string> args)
{
    // Both placeholders take the next argument as it stands, so "%d" checks no type. With "COM2",
    // "-5", "1" and "4000000" the baud rate entry becomes "COM2: baud rate -5 is outside
    // 1..4000000". A placeholder without an argument vanishes, surplus arguments are ignored, and
    // any other '%' is copied.
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd')) {
            if (next != args.end())
                out += *next++;
            ++i;
            continue;
        }
        out += format[i];
    }
    return out;
}

}   // namespace

std::string_view ConnectionTextFormat(ConnectionText id)
{
    // The view points into a string literal, so it stays valid for the whole run. An id without an
    // entry gives an empty view, which Fill turns into an empty string.
    for (const auto& e : kTable)
        if (e.id == id)
            return e.text;
    return {};
}

std::string StatusNotConnected()
{
    return std::string(ConnectionTextFormat(ConnectionText::NotConnected));
}

std::string StatusConnected()
{
    return std::string(ConnectionTextFormat(ConnectionText::Connected));
}

std::string StatusConnectionError(int code)
{
    return Fill(ConnectionTextFormat(ConnectionText::ConnectionError), {std::to_string(code)});
}

std::string StatusUnableToOpen(std::string_view what)
{
    return Fill(ConnectionTextFormat(ConnectionText::UnableToOpen), {std::string(what)});
}

std::string StatusWrongResponse()
{
    return Fill(ConnectionTextFormat(ConnectionText::HttpError),
                {std::string(ConnectionTextFormat(ConnectionText::WrongResponse))});
}

std::string StatusBadBaudRate(std::string_view portName, int baudRate)
{
    // Fill assigns by position, so the order here must follow the entry: port, rate, lower limit,
    // upper limit.
    return Fill(ConnectionTextFormat(ConnectionText::BadBaudRate),
                {std::string(portName), std::to_string(baudRate), std::to_string(kMinBaudRate),
                 std::to_string(kMaxBaudRate)});
}
