#pragma once
// CHTTPThread: the worker of every HTTP connection (IP cameras and the HTTP serial
// adapters). It performs the queued requests one at a time, in queue order, over one
// HTTP session (platform/net/httpclient.h) that lives as long as the body runs.
//
// Requests (CHTTPRequest::body):
//   empty   GET of the URL, without the extra headers
//   " "     GET with the extra headers
//   other   POST of the body with the extra headers
// Every request goes out with the user agent "QVVeyraSrv", asks caches on the way not to
// answer from their store, and may take 3000 ms to connect and 3000 ms of silence from
// the camera. A camera that answers 401 gets the request once more with the worker's
// credentials, in the strongest scheme it offers (Digest before Basic).
//
// Answers, read only when replyKind is not 0 and the status is 2xx:
//   replyLength kHttpTextReply  the body as text, whole, up to 65,536 bytes
//   replyLength n >= 0          an HTTP serial adapter's "#hex#" answer of n bytes
//                               (adapteranswer.h), decoded before it is handed over
// and handed to the reply thread (HandOverReply).
//
// Status text: "Not connected" at the start and while the camera cannot be reached;
// "Connected" after a 2xx answer; "Connection error: <status>" after any other status;
// "HTTP: Wrong camera response" after an adapter answer that cannot be decoded. Neither
// the status text nor a trace ever shows the credentials or a URL's query.
//
// A failed request is dropped and the worker goes on with the next one queued; drivers
// are not told.
//
// Threads: the Queue* operations and the accessors may be called from any thread. They
// hold the worker's lock only to queue or copy; the worker holds it only to take a
// request or set the status text, never across a network exchange.

#include <string>
#include <string_view>
#include <vector>

#include "server/connections/workqueue.h"
#include "server/shared/thread.h"

class HttpClient;

// replyLength of a text answer of any length (up to kHttpMaxTextReply bytes).
inline constexpr int kHttpTextReply = -1;
inline constexpr int kHttpMaxTextReply = 65536;
// The longest adapter answer whose text fits the same cap.
inline constexpr int kHttpMaxAdapterReply = (kHttpMaxTextReply - 2) / 2;
inline constexpr int kHttpTimeoutMs = 3000;
inline constexpr const char* kHttpUserAgent = "QVVeyraSrv";

struct CHTTPRequest {
    int kindMask = 0;
    std::string url;        // absolute: http://host[:port]/path?query
    std::string headers;    // extra header lines; only with a body
    std::string body;       // empty: GET by URL; " ": GET with the extra headers; else POST
    int replyKind = 0;      // 0: the answer is not read
    int replyLength = 0;    // kHttpTextReply, or the byte count of an adapter's hex answer
    std::string deviceName;
    int delayMs = 0;        // pause before the request is performed

    bool SameContent(const CHTTPRequest& o) const
    {
        return url == o.url && headers == o.headers && body == o.body && replyKind == o.replyKind &&
               replyLength == o.replyLength && deviceName == o.deviceName && delayMs == o.delayMs;
    }
    std::size_t Footprint() const { return url.size() + headers.size() + body.size() + deviceName.size(); }
};

class CHTTPThread : public CThread {
public:
    CHTTPThread(std::string user, std::string password);
    ~CHTTPThread() override;

    std::string GetStatus();
    // The credentials, for drivers that must put them into their URLs.
    std::string GetUser() const { return m_user; }
    std::string GetPassword() const { return m_password; }
    // A copy of the waiting requests, oldest first.
    std::vector<CHTTPRequest> PeekQueue();
    // Waiting requests the count bound dropped (kindmask.h) since the start: preset stores
    // apart.
    std::size_t GetOverflowDropped() { return m_work.OverflowDropped(); }
    std::size_t GetStoresDropped() { return m_work.StoresDropped(); }
    // Where the camera's commands stand on the connection (linequeue.h).
    LineMoveState MoveStateOf(int /*address: the one camera*/) { return m_work.MoveState(0); }
    // The clock of MoveState's times; set before the worker starts (the system clock
    // otherwise).
    void SetLineClock(IClock& clock) { m_work.SetClock(clock); }

    // Each queues under the replacement rule, comparing the mask alone, and wakes the
    // worker. A request for an adapter answer longer than kHttpMaxAdapterReply bytes, or
    // with a negative length other than kHttpTextReply, is not queued.
    void QueueGet(std::string url, int kindMask, int replyKind, int replyLength, std::string_view deviceName,
                  int delayMs);
    void QueuePost(std::string url, std::string body, int kindMask, int replyKind, int replyLength,
                   std::string_view deviceName);
    void QueueRequest(std::string url, std::string headers, std::string body, int kindMask, int replyKind,
                      int replyLength, std::string_view deviceName);
    // Queues requests that make one unit (a store of two requests): replaced, counted,
    // dropped and sent whole. Nothing is queued when one of them could not be.
    void QueueUnit(std::vector<CHTTPRequest> unit);

    // TRUE as soon as nothing is queued and no request is in progress; FALSE when
    // timeoutMs (real time; kWaitForever = no limit) passes first, on a stop request, or
    // when requests are left but the body is not running (idlewait.h).
    BOOL WaitIdle(DWORD timeoutMs);

protected:
    void EntryPoint() override;
    // The connection's name in traces (never a URL's query or a credential); set by the
    // connection's constructor.
    void SetQueueLabel(std::string label) { m_work.SetLabel(std::move(label)); }

private:
    enum class Outcome { Done, Stopped };
    static bool Acceptable(const CHTTPRequest& request);

    void Queue(CHTTPRequest request);
    Outcome Perform(HttpClient& client, const CHTTPRequest& request);

    WorkQueue<CHTTPRequest> m_work;
    const std::string m_user;
    const std::string m_password;
};
