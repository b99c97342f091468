#pragma once
// RS-485 through an HTTP serial server: each Send becomes one GET that writes the bytes
// to the server's serial port (and reads the camera's answer back as "#" hex pairs "#").
// The three servers differ only in their URL forms:
//
//   Axis (type 3):       http://host/axis-cgi/com/serial.cgi?port=P&write=HEX[&timeout=100&read=N]
//   Quorvel IP (type 8): http://host/com/serial?port=P&write=HEX[&timeout=200&read=N]
//   Kestrix-II (type 13): http://host/SetPTZ.cgi?Write=HEX&read=N&Timeout=100, without an
//                        answer http://host/SetPTZ.cgi?Write=HEX&Timeout=100; sent 100 ms
//                        after the previous request
//
// HEX is two upper-case digits per byte; the answer part appears only when both the reply
// kind and the reply length are non-zero. The RS-485 address is kept but not used.

#include <string>

#include "server/connections/connection.h"
#include "server/connections/httpthread.h"

class SerialHttpAdapter : public CConnection, public CHTTPThread {
public:
    ~SerialHttpAdapter() override;

    std::string GetStatus() override;
    BOOL Stop(DWORD timeoutMs) override;
    BOOL WaitIdle(DWORD timeoutMs) override;
    std::optional<LineMoveState> GetMoveState(int address) override { return CHTTPThread::MoveStateOf(address); }
    void Send(const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
              std::string_view deviceName) override;

    const std::string& GetHost() const { return m_host; }
    int GetSerialPort() const { return m_serialPort; }
    int GetAddress485() const { return m_address485; }

protected:
    SerialHttpAdapter(std::string host, std::string user, std::string password, int serialPort, int address485);
    // The URL for these bytes; wantsAnswer when reply kind and length are both non-zero.
    virtual std::string FormatUrl(const std::string& hex, bool wantsAnswer, int replyLength) const = 0;
    virtual int DelayMs() const { return 0; }

    const std::string m_host;
    const int m_serialPort;
    const int m_address485;
};

class CRS485AxisHTTPConnection final : public SerialHttpAdapter {
public:
    CRS485AxisHTTPConnection(std::string host, std::string user, std::string password, int serialPort,
                             int address485);

protected:
    std::string FormatUrl(const std::string& hex, bool wantsAnswer, int replyLength) const override;
};

class CRS485QVIPHTTPConnection final : public SerialHttpAdapter {
public:
    CRS485QVIPHTTPConnection(std::string host, std::string user, std::string password, int serialPort,
                             int address485);

protected:
    std::string FormatUrl(const std::string& hex, bool wantsAnswer, int replyLength) const override;
};

class CRS485QVHIPHTTPConnection final : public SerialHttpAdapter {
public:
    CRS485QVHIPHTTPConnection(std::string host, std::string user, std::string password, int serialPort,
                              int address485);

protected:
    std::string FormatUrl(const std::string& hex, bool wantsAnswer, int replyLength) const override;
    int DelayMs() const override { return 100; }
};

// Two upper-case hexadecimal digits per byte.
std::string HexUpper(const BYTE* bytes, int length);
