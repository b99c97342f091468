#include "server/connections/httpthread.h"

#include "platform/sync/wait.h"
#include "server/connections/requestqueue.h"
#include "server/connections/statustext.h"

CHTTPThread::CHTTPThread(std::string user, std::string password)
    : m_user(std::move(user)), m_password(std::move(password))
{
}

CHTTPThread::~CHTTPThread()
{
    Stop(kThreadWaitForever);
}

std::string CHTTPThread::GetStatus()
{
    ScopedLock hold(m_lock);
    return m_status;
}

std::vector<CHTTPRequest> CHTTPThread::PeekQueue()
{
    ScopedLock hold(m_lock);
    return {m_queue.begin(), m_queue.end()};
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

void CHTTPThread::Queue(CHTTPRequest request)
{
    ScopedLock hold(m_lock);
    RemoveReplaced(m_queue, request.kindMask, [](const CHTTPRequest&) { return true; });
    m_queue.push_back(std::move(request));
    m_wakeEvent.Set();
}

void CHTTPThread::EntryPoint()
{
    {
        ScopedLock hold(m_lock);
        m_status = StatusNotConnected();
    }
    const WaitItem items[] = {WaitItem::ForEvent(m_stopEvent), WaitItem::ForEvent(m_wakeEvent)};
    while (WaitAny(items, -1) == 1) {
        ScopedLock hold(m_lock);
        m_queue.clear();
    }
}
