/*
 * Performs queued HTTP requests one after another on a worker thread. The Queue* calls fill a
 * CHTTPRequest and pass it through Acceptable into m_work; EntryPoint wakes on the queue's event
 * and gives each request to Perform, which sends it, turns the result into the status text and
 * hands on an answer that is wanted. A failed request ends as Outcome::Done like a good one, so
 * the next still gets its turn. The credentials are const from construction on and are read
 * without a lock.
 */
#include "server/connections/httpthread.h"

#include <algorithm>

#include "trace/trace.h"
#include "platform/net/httpclient.h"
#include "platform/sync/wait.h"
#include "server/connections/adapteranswer.h"
#include "server/connections/idlewait.h"
#include "server/connections/replyhandover.h"
#include "server/connections/statustext.h"

CHTTPThread::CHTTPThread(std::string user, std::string password)
    : m_user(std::move(user)), m_password(std::move(password))
{
}

CHTTPThread::~CHTTPThread()
{
    // The body reads the credentials and the queue, so it has to be over before these members are
    // destroyed.
    Stop(kThreadWaitForever);
}

std::string CHTTPThread::GetStatus()
{
    return m_work.GetStatus();
}

BOOL CHTTPThread::WaitIdle(DWORD timeoutMs)
{
    return WaitWorkerIdle(m_work.IdleEvent(), m_stopEvent, IsRunning() != FALSE, timeoutMs);
}

std::vector<CHTTPRequest> CHTTPThread::PeekQueue()
{
    return m_work.Peek();
}

void CHTTPThread::QueueGet(std::string url, int kindMask, int replyKind, int replyLength,
                           std::string_view deviceName, int delayMs)
{
    CHTTPRequest r;
    r.kindMask = kindMask;
    r.url = std::move(url);
    r.replyKind = replyKind;
    r.replyLength = replyLength;
    r.deviceName = std::string(deviceName);
    r.delayMs = delayMs;
    Queue(std::move(r));
}

void CHTTPThread::QueuePost(std::string url, std::string body, int kindMask, int replyKind, int replyLength,
                            std::string_view deviceName)
{
    CHTTPRequest r;
    r.kindMask = kindMask;
    r.url = std::move(url);
    r.body = std::move(body);
    r.replyKind = replyKind;
    r.replyLength = replyLength;
    r.deviceName = std::string(deviceName);
    Queue(std::move(r));
}

void CHTTPThread::QueueRequest(std::string url, std::string headers, std::string body, int kindMask, int replyKind,
                               int replyLength, std::string_view deviceName)
{
    CHTTPRequest r;
    r.kindMask = kindMask;
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.body = std::move(body);
    r.replyKind = replyKind;
    r.replyLength = replyLength;
    r.deviceName = std::string(deviceName);
    Queue(std::move(r));
}

bool CHTTPThread::Acceptable(const CHTTPRequest& request)
{
    // kHttpTextReply is negative and needs its own test. Other lengths run from 0 to 32,767, whose
    // text of 2 * 32,767 + 2 characters is exactly 65,536.
    return request.replyLength == kHttpTextReply ||
           (request.replyLength >= 0 && request.replyLength <= kHttpMaxAdapterReply);
}

void CHTTPThread::Queue(CHTTPRequest request)
{
    if (!Acceptable(request))
        return;
    m_work.Push(0, std::move(request));
}

void CHTTPThread::QueueUnit(std::vector<CHTTPRequest> unit)
{
    // Tested before the push, so a rejected unit leaves no part behind. An empty list needs its
    // own test because all_of is true for it.
    if (unit.empty() || !std::all_of(unit.begin(), unit.end(), Acceptable))
        return;
    m_work.Push(0, std::move(unit));
}

void CHTTPThread::EntryPoint()
{
    m_work.SetStatus(StatusNotConnected());
    HttpClient client(kHttpUserAgent);
    const WaitItem items[] = {WaitItem::ForEvent(m_stopEvent), WaitItem::ForEvent(m_work.WakeEvent())};
    for (;;) {
        // Index 1 is the wake event; the stop event or any other result ends the body.
        if (WaitAny(items, -1) != 1)
            return;
        // One signal may stand for several requests: work until the queue is empty,
        // whatever became of each, before waiting again.
        CHTTPRequest request;
        // The stop is tested first, so no further request is taken from the queue once it is set.
        while (!m_stopEvent.IsSet() && m_work.TakeOldest(request)) {
            if (Perform(client, request) == Outcome::Stopped)
                return;
        }
        // The inner loop ends on an empty queue or on a stop; this tells the two apart.
        if (m_stopEvent.IsSet())
            return;
    }
}

CHTTPThread::Outcome CHTTPThread::Perform(HttpClient& client, const CHTTPRequest& request)
{
    // The pause is for the peer (a serial server turning its line around), so it is
    // real time.
    if (request.delayMs > 0 && m_stopEvent.Wait(request.delayMs))
        return Outcome::Stopped;

    HttpRequest http;
    http.url = request.url;
    http.user = m_user;
    http.password = m_password;
    http.connectTimeoutMs = kHttpTimeoutMs;
    http.receiveTimeoutMs = kHttpTimeoutMs;
    http.noCache = true;
    // Lets a stop cut a running exchange short instead of waiting out its timeouts.
    http.stop = &m_stopEvent;
    if (!request.body.empty()) {
        http.headers = request.headers;
        // The single space is only a marker: the method stays at its default and the space is not
        // sent as a body.
        if (request.body != " ") {
            http.method = "POST";
            http.body = request.body;
        }
    }
    // An adapter answer one byte longer than it may be is enough to refuse it. An answer
    // nobody reads is still taken whole (up to the cap), so the connection stays usable.
    const bool adapterAnswer = request.replyKind != 0 && request.replyLength != kHttpTextReply;
    // Two hex digits a byte and two "#" make 10 characters for 4 bytes; the cap of 11 lets a
    // longer answer show as too long instead of being cut to a fitting length.
    http.maxBodyBytes =
        adapterAnswer ? 2 * static_cast<std::size_t>(request.replyLength) + 3 : std::size_t(kHttpMaxTextReply);

    const HttpResponse response = client.Perform(http);
    // Both conditions are needed: a cancellation without a stop request is handled below as an
    // ordinary failed request.
    if (response.error == ERROR_INTERNET_OPERATION_CANCELLED && m_stopEvent.IsSet())
        return Outcome::Stopped;
    if (response.error != ERROR_SUCCESS) {
        // errorText names the method, the URL without user info or query, and the reason.
        TRACE_MESSAGE("error", "HTTP %s\n", response.errorText.c_str());
        m_work.SetStatus(StatusNotConnected());
        return Outcome::Done;
    }
    // A response without a status counts as 404, so it ends as a connection error and not as a
    // success.
    const int code = response.status == 0 ? 404 : response.status;
    if (code < 200 || code > 299) {
        m_work.SetStatus(StatusConnectionError(code));
        return Outcome::Done;
    }
    // Set before the answer is looked at; an adapter answer that fails to decode replaces it
    // below.
    m_work.SetStatus(StatusConnected());
    if (request.replyKind == 0)
        return Outcome::Done;

    const std::string& body = response.body;
    // The length goes along with the text, so zero bytes in it do not end it early, and an empty
    // body is handed over with length 0.
    if (request.replyLength == kHttpTextReply) {
        HandOverReply(request.deviceName, request.replyKind, reinterpret_cast<const BYTE*>(body.data()),
                      static_cast<int>(body.size()));
        return Outcome::Done;
    }
    const auto bytes = DecodeAdapterAnswer(body, request.replyLength);
    // Nothing is handed over and the request is not repeated; only the trace and the status text
    // show the failure.
    if (!bytes) {
        TRACE_MESSAGE("error", "HTTP serial server: answer of %u bytes to a request of %d bytes is not \"#hex#\"\n",
                      static_cast<unsigned>(body.size()), request.replyLength);
        m_work.SetStatus(StatusWrongResponse());
        return Outcome::Done;
    }
    HandOverReply(request.deviceName, request.replyKind, bytes->data(), static_cast<int>(bytes->size()));
    return Outcome::Done;
}
