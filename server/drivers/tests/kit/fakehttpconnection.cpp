/*
 * Turns each call a driver makes into an HttpCall and passes it to Record, which stores it and
 * then runs the test's hook. No network traffic takes place. One mutex guards the status, the
 * calls, the unit counter and the hook, and it is never held while the hook runs. The inspection
 * methods return copies or counts taken under that mutex.
 */
#include "server/drivers/tests/kit/fakehttpconnection.h"

#include "testsupport/waitfor.h"

std::string HttpCall::EffectiveMethod() const
{
    switch (method) {
    case Method::Get: return "GET";
    // A body of one space counts as none here: "" and " " both give GET, "a=1" gives POST.
    case Method::Request: return body.empty() || body == " " ? "GET" : "POST";
    // Post has no exception for the single space, so " " gives POST.
    case Method::Post: return body.empty() ? "GET" : "POST";
    case Method::Send: return "";
    }
    // Reached only if method holds a value outside the enum.
    return "";
}

bool HttpCall::SendsHeaders() const
{
    // Tests for an empty body only, so a Request with the body " " is a GET that still sends its
    // header lines.
    return method == Method::Request && !body.empty();
}

FakeHttpConnection::FakeHttpConnection(std::string host, std::string user, std::string password)
    : CHTTPConnection(std::move(host), std::move(user), std::move(password))
{
}

FakeHttpConnection::~FakeHttpConnection() = default;

std::string FakeHttpConnection::GetStatus()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_status;
}

BOOL FakeHttpConnection::Stop(DWORD)
{
    // No worker was started, so there is nothing to wait for and the timeout is not used.
    return TRUE;
}

void FakeHttpConnection::Send(const BYTE* bytes, int length, int kindMask, int address, int replyKind,
                              int replyLength, std::string_view deviceName)
{
    HttpCall c;
    c.method = HttpCall::Method::Send;
    // A null pointer or a length of zero or less leaves bytes empty, but the call is still
    // recorded.
    if (bytes != nullptr && length > 0)
        c.bytes.assign(bytes, bytes + length);
    c.kindMask = kindMask;
    c.address = address;
    c.replyKind = replyKind;
    c.replyLength = replyLength;
    c.deviceName = std::string(deviceName);
    Record(std::move(c));
}

void FakeHttpConnection::Get(const std::string& url, int kindMask, int replyKind, int replyLength,
                             std::string_view deviceName)
{
    HttpCall c;
    c.method = HttpCall::Method::Get;
    c.url = url;
    c.kindMask = kindMask;
    c.replyKind = replyKind;
    c.replyLength = replyLength;
    c.deviceName = std::string(deviceName);
    Record(std::move(c));
}

void FakeHttpConnection::RequestUnit(const std::vector<UnitPart>& parts, int kindMask, std::string_view deviceName)
{
    int unit = 0;
    {
        // The lock covers only the numbering and must be released before Record, which locks the
        // same non-recursive mutex. Counting up first makes the first unit 1 and leaves 0 for
        // calls outside a unit. Calls from another thread can land between the parts, so tell them
        // apart by unit number, not by position.
        std::lock_guard<std::mutex> hold(m_mutex);
        unit = ++m_units;
    }
    for (const UnitPart& part : parts) {
        HttpCall c;
        c.method = HttpCall::Method::Request;
        c.url = part.url;
        c.headers = part.headers;
        c.body = part.body;
        c.kindMask = kindMask;
        c.deviceName = std::string(deviceName);
        c.unit = unit;
        Record(std::move(c));
    }
}

void FakeHttpConnection::Request(const std::string& url, const std::string& headers, const std::string& body,
                                 int kindMask, int replyKind, int replyLength, std::string_view deviceName)
{
    HttpCall c;
    c.method = HttpCall::Method::Request;
    c.url = url;
    c.headers = headers;
    c.body = body;
    c.kindMask = kindMask;
    c.replyKind = replyKind;
    c.replyLength = replyLength;
    c.deviceName = std::string(deviceName);
    Record(std::move(c));
}

void FakeHttpConnection::Post(const std::string& url, const std::string& body, int kindMask, int replyKind,
                              int replyLength, std::string_view deviceName)
{
    HttpCall c;
    c.method = HttpCall::Method::Post;
    c.url = url;
    c.body = body;
    c.kindMask = kindMask;
    c.replyKind = replyKind;
    c.replyLength = replyLength;
    c.deviceName = std::string(deviceName);
    Record(std::move(c));
}

void FakeHttpConnection::Record(HttpCall call)
{
    std::function<void(const HttpCall&)> hook;
    {
        // The hook is copied under the lock and run after it is released, so it may call Calls()
        // or queue another request without deadlock. The copy also stays valid if SetCallHook
        // replaces the hook meanwhile. The hook gets the local call, not the stored element, which
        // could move as m_calls grows.
        std::lock_guard<std::mutex> hold(m_mutex);
        m_calls.push_back(call);
        hook = m_hook;
    }
    if (hook)
        hook(call);
}

void FakeHttpConnection::SetStatus(std::string status)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_status = std::move(status);
}

void FakeHttpConnection::SetCallHook(std::function<void(const HttpCall&)> hook)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_hook = std::move(hook);
}

std::vector<HttpCall> FakeHttpConnection::Calls() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_calls;
}

std::vector<std::string> FakeHttpConnection::Urls() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    std::vector<std::string> urls;
    urls.reserve(m_calls.size());
    // Send calls add an empty string, so index i here matches index i in Calls().
    for (const HttpCall& c : m_calls)
        urls.push_back(c.url);
    return urls;
}

std::size_t FakeHttpConnection::Count() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_calls.size();
}

void FakeHttpConnection::Clear()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    // Only the calls are dropped: status, hook and unit counter stay, so the next unit after unit
    // 3 is still 4.
    m_calls.clear();
}

bool FakeHttpConnection::WaitForCount(std::size_t n, int timeoutMs) const
{
    // Each check takes the lock only inside Count(), so other threads can go on recording during
    // the wait.
    return WaitFor([&] { return Count() >= n; }, timeoutMs);
}
