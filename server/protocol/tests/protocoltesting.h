#pragma once
// Helpers for the qvn2 server's tests:
//
// ProtocolDevice    a CRecordingDevice that also records, in a list of its own (Extra),
//                   SetAbsolutePosition, CenterOnPoint and RequestPosition
//                   ("SetAbsolutePosition(330,90,2)", "RequestPosition(tag)") and keeps
//                   the last position request, so a test can answer it through
//                   ReportPosition. Knobs: those of CRecordingDevice (SetBusy).
// ProtocolDrivers() a driver table with ProtocolDevice for every type that has a driver.
// CameraRecord      an IP camera record with the given name, type and passwords.
// Qvn2Client        a TCP client of 127.0.0.1 with deadline-bound reads: ReadReply returns
//                   one reply up to and with its "\r", WaitClosed tells whether the server
//                   closed the connection. Knob: a small receive buffer, for a client that
//                   never reads.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/devices/tests/devicetesting.h"

class ProtocolDevice final : public CRecordingDevice {
public:
    using CRecordingDevice::CRecordingDevice;

    void SetAbsolutePosition(float pan, float tilt, float zoom) override;
    void CenterOnPoint(int x, int y) override;
    void RequestPosition(CPositionRequest request) override;

    std::vector<std::string> Extra() const;
    std::optional<CPositionRequest> LastRequest() const;

private:
    void RecordExtra(std::string call);

    mutable std::mutex m_extraMutex;
    std::vector<std::string> m_extra;
    std::optional<CPositionRequest> m_lastRequest;
};

const DriverTable& ProtocolDrivers();

CCamConfig CameraRecord(const char* name, int camType = kCamPelcoD, const char* userPass = "",
                        const char* adminPass = "");

class Qvn2Client {
public:
    // Connects to 127.0.0.1:port from `source` (another loopback address spreads many
    // clients over several peers); a failure fails the test and leaves the client closed.
    explicit Qvn2Client(std::uint16_t port, int receiveBufferBytes = 0, const char* source = nullptr);
    ~Qvn2Client();
    Qvn2Client(const Qvn2Client&) = delete;
    Qvn2Client& operator=(const Qvn2Client&) = delete;

    bool Connected() const { return m_fd >= 0; }
    // The client's own port, as the server sees it.
    int LocalPort() const;
    // Sends each Send at once as its own segment.
    bool NoDelay();
    // Sends every byte; false when the connection has gone.
    bool Send(std::string_view bytes);
    // One reply up to and with its "\r"; empty on time-out or when the server closed.
    std::string ReadReply(int timeoutMs = 5000);
    // True once the server closed the connection (end of stream or reset) within the
    // time; replies still on the way are read and dropped.
    bool WaitClosed(int timeoutMs = 5000);
    void Close();

private:
    int m_fd = -1;
    std::string m_pending;
};
