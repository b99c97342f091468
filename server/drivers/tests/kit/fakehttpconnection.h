#pragma once
// FakeHttpConnection: an HTTP connection (httpconnection.h) that records what a driver
// queues with Get, Request, Post and Send instead of performing it. Its worker is never
// started; GetUser and GetPassword give the credentials it was made with, as the real
// worker does.
//
// Knobs:
//   constructor (host, user, password)   what GetHost, GetUser and GetPassword return.
//   SetStatus(text)   what GetStatus returns (default "Connected").
//   SetCallHook(fn)   called on the caller's thread after each call is recorded, outside
//                     the recorder's lock: a test answers there (DeliverReply of
//                     driverharness.h). An empty function removes it.
// Inspection: Calls() (copies, oldest first), Urls(), Count(), Clear(), WaitForCount();
// a unit's parts (RequestUnit) are calls of their own that share a unit number.
// Each call is recorded with its arguments as passed; EffectiveMethod() tells what the
// real connection would send ("GET" or "POST"), following the body rules of Request and
// Post.
//
// Threads: every member may be called from any thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/connections/httpconnection.h"

struct HttpCall {
    enum class Method { Get, Request, Post, Send };

    Method method = Method::Get;
    std::string url;
    std::string headers;               // Request only
    std::string body;                  // Request and Post
    std::vector<std::uint8_t> bytes;   // Send only
    int kindMask = 0;
    int address = 0;                   // Send only
    int replyKind = 0;
    int replyLength = 0;
    std::string deviceName;
    int unit = 0;                      // RequestUnit: the unit's number, from 1; 0 alone

    // "GET" or "POST" as the real connection would perform it; "" for Send, which a plain
    // HTTP connection ignores.
    std::string EffectiveMethod() const;
    // True when the real connection would send the extra header lines.
    bool SendsHeaders() const;
};

class FakeHttpConnection final : public CHTTPConnection {
public:
    explicit FakeHttpConnection(std::string host = "127.0.0.1", std::string user = "",
                                std::string password = "");
    ~FakeHttpConnection() override;

    std::string GetStatus() override;
    BOOL Stop(DWORD timeoutMs) override;
    void Send(const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
              std::string_view deviceName) override;
    void Get(const std::string& url, int kindMask, int replyKind, int replyLength,
             std::string_view deviceName) override;
    void Request(const std::string& url, const std::string& headers, const std::string& body, int kindMask,
                 int replyKind, int replyLength, std::string_view deviceName) override;
    void Post(const std::string& url, const std::string& body, int kindMask, int replyKind, int replyLength,
              std::string_view deviceName) override;
    // Each part is recorded as a Request call, all with the unit's number.
    void RequestUnit(const std::vector<UnitPart>& parts, int kindMask, std::string_view deviceName) override;

    void SetStatus(std::string status);
    void SetCallHook(std::function<void(const HttpCall&)> hook);

    std::vector<HttpCall> Calls() const;
    std::vector<std::string> Urls() const;
    std::size_t Count() const;
    void Clear();
    bool WaitForCount(std::size_t n, int timeoutMs = 5000) const;

private:
    void Record(HttpCall call);

    mutable std::mutex m_mutex;
    std::string m_status = "Connected";
    std::vector<HttpCall> m_calls;
    int m_units = 0;
    std::function<void(const HttpCall&)> m_hook;
};
