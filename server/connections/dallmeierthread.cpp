#include "server/connections/dallmeierthread.h"

#include "platform/sync/wait.h"
#include "server/connections/requestqueue.h"
#include "server/connections/statustext.h"

CDallmeierThread::CDallmeierThread(const CCamConfig& record) : m_record(record)
{
}

CDallmeierThread::~CDallmeierThread()
{
    Stop(kThreadWaitForever);
}

std::string CDallmeierThread::GetStatus()
{
    ScopedLock hold(m_lock);
    return m_status;
}

std::vector<CDallmeierRequest> CDallmeierThread::PeekQueue()
{
    ScopedLock hold(m_lock);
    return {m_queue.begin(), m_queue.end()};
}

void CDallmeierThread::Queue(const BYTE* bytes, int length, int kindMask, int replyKind, int replyLength,
                             std::string_view deviceName)
{
    if (bytes == nullptr || length <= 0)
        return;
    CDallmeierRequest r;
    r.bytes.assign(bytes, bytes + length);
    r.kindMask = kindMask;
    r.replyKind = replyKind;
    r.replyLength = replyLength;
    r.deviceName = std::string(deviceName);
    ScopedLock hold(m_lock);
    RemoveReplaced(m_queue, kindMask, [](const CDallmeierRequest&) { return true; });
    m_queue.push_back(std::move(r));
    m_wakeEvent.Set();
}

void CDallmeierThread::EntryPoint()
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
