#pragma once
// RecordingConnection: a connection that records every request a driver queues instead
// of performing it. It is a hub connection (CQV485Connection), so byte drivers (Send) and
// hub drivers (SendHubCommand) both record into one ordered list.
//
// Knobs:
//   SetStatus(text)   what GetStatus returns (default "Connected").
//   SetSendHook(fn)   called on the caller's thread after each request is recorded, outside
//                     the recorder's lock: a test can answer there (DeliverReply of
//                     driverharness.h) or count calls. An empty function removes it.
// Inspection: Requests() (copies, oldest first), Frames() (hex of each request's bytes),
// Count(), Clear(), StopCalls(), WaitForCount() for drivers that queue from their own
// threads. Stop records the call and returns TRUE; nothing is started.
//
// Threads: every member may be called from any thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/connections/connection.h"

struct SentRequest {
    enum class Via { Send, HubCommand };

    Via via = Via::Send;
    std::vector<std::uint8_t> bytes;   // a copy of what the driver passed
    int length = 0;                    // the length argument as passed
    int kindMask = 0;
    int address = 0;
    int replyKind = 0;
    int replyLength = 0;
    std::string deviceName;
    int protocol = -1;                 // SendHubCommand only

    // The bytes as "ff 01 00 ..." (lower case, single spaces).
    std::string Hex() const;
};

class RecordingConnection final : public CQV485Connection {
public:
    explicit RecordingConnection(std::string status = "Connected");
    ~RecordingConnection() override;

    std::string GetStatus() override;
    BOOL Stop(DWORD timeoutMs) override;
    void Send(const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
              std::string_view deviceName) override;
    void SendHubCommand(int address, int protocol, const BYTE* bytes, int length, int kindMask, int replyKind,
                        int replyLength, std::string_view deviceName) override;

    void SetStatus(std::string status);
    void SetSendHook(std::function<void(const SentRequest&)> hook);

    std::vector<SentRequest> Requests() const;
    std::vector<std::string> Frames() const;
    std::size_t Count() const;
    void Clear();
    int StopCalls() const;
    // Polls until at least n requests were recorded or timeoutMs of real time passed.
    bool WaitForCount(std::size_t n, int timeoutMs = 5000) const;

private:
    void Record(SentRequest request);

    mutable std::mutex m_mutex;
    std::string m_status;
    std::vector<SentRequest> m_requests;
    std::function<void(const SentRequest&)> m_hook;
    int m_stopCalls = 0;
};
