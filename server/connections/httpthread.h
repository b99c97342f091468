#pragma once
// CHTTPThread: the worker of every HTTP connection (IP cameras and the HTTP serial
// adapters). The queue, its replacement rule (mask alone), the credentials and the status
// text are complete; performing the requests over HTTP is not part of this library yet:
// until it is, the body takes each request off the queue and discards it, so queues stay
// short, and the status text stays "Not connected".
//
// Threads: the Queue* operations and the accessors may be called from any thread.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/lock.h"
#include "server/shared/thread.h"

// replyLength of a text answer of any length (up to 65,536 bytes).
inline constexpr int kHttpTextReply = -1;

struct CHTTPRequest {
    int kindMask = 0;
    std::string url;        // absolute: http://host[:port]/path?query
    std::string headers;    // extra header lines; only with a body
    std::string body;       // empty: GET by URL; " ": GET with the extra headers; else POST
    int replyKind = 0;      // 0: the answer is not read
    int replyLength = 0;    // kHttpTextReply, or the byte count of an adapter's hex answer
    std::string deviceName;
    int delayMs = 0;        // pause before the request is performed
};

class CHTTPThread : public CThread {
public:
    CHTTPThread(std::string user, std::string password);
    ~CHTTPThread() override;

    std::string GetStatus();
    std::string GetUser() const { return m_user; }
    std::string GetPassword() const { return m_password; }
    // A copy of the waiting requests, oldest first.
    std::vector<CHTTPRequest> PeekQueue();

    void QueueGet(std::string url, int kindMask, int replyKind, int replyLength, std::string_view deviceName,
                  int delayMs);
    void QueuePost(std::string url, std::string body, int kindMask, int replyKind, int replyLength,
                   std::string_view deviceName);
    void QueueRequest(std::string url, std::string headers, std::string body, int kindMask, int replyKind,
                      int replyLength, std::string_view deviceName);

protected:
    void EntryPoint() override;

private:
    void Queue(CHTTPRequest request);

    RecursiveLock m_lock;
    Event m_wakeEvent{false, false};
    std::deque<CHTTPRequest> m_queue;   // guarded by m_lock
    const std::string m_user;
    const std::string m_password;
    std::string m_status;               // guarded by m_lock
};
