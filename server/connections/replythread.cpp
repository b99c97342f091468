/*
 * Queues answers from other threads and delivers them one at a time on its own. AddReply appends
 * and sets the wake event; EntryPoint then empties the queue through TakeOldest and calls the
 * target with m_lock released, so new answers can be queued during a slow delivery. The same lock
 * guards the two counters.
 */
#include "server/connections/replythread.h"

#include "platform/com/activation.h"
#include "platform/sync/wait.h"

CReplyThread::CReplyThread(IReplyTarget& target) : m_target(target)
{
}

CReplyThread::~CReplyThread()
{
    Stop(kThreadWaitForever);
}

void CReplyThread::AddReply(std::string deviceName, int replyKind, std::vector<BYTE> data)
{
    CDeviceReply reply;
    reply.deviceName = std::move(deviceName);
    reply.replyKind = replyKind;
    // Taken before the move and before the zero byte is added: an answer of 5 bytes has length 5
    // and a buffer of 6.
    reply.length = static_cast<int>(data.size());
    reply.data = std::move(data);
    reply.data.push_back(0);
    ScopedLock hold(m_lock);
    m_queue.push_back(std::move(reply));
    m_wakeEvent.Set();
}

bool CReplyThread::HandOverReply(std::string_view deviceName, int replyKind, const BYTE* data, int length)
{
    // The leading :: picks the free function; without it this member would call itself without
    // end.
    return ::HandOverReply(deviceName, replyKind, data, length);
}

std::size_t CReplyThread::Pending()
{
    ScopedLock hold(m_lock);
    return m_queue.size();
}

std::size_t CReplyThread::Delivered()
{
    ScopedLock hold(m_lock);
    return m_delivered;
}

std::size_t CReplyThread::Dropped()
{
    ScopedLock hold(m_lock);
    return m_dropped;
}

bool CReplyThread::TakeOldest(CDeviceReply& reply)
{
    ScopedLock hold(m_lock);
    if (m_queue.empty())
        return false;
    reply = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

void CReplyThread::EntryPoint()
{
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const WaitItem items[] = {WaitItem::ForEvent(m_stopEvent), WaitItem::ForEvent(m_wakeEvent)};
    while (WaitAny(items, -1) == 1) {
        CDeviceReply reply;
        // The stop is checked before each answer, so those still queued at a stop are not
        // delivered and remain in Pending.
        while (!m_stopEvent.IsSet() && TakeOldest(reply)) {
            const bool found = m_target.DeliverReply(reply.deviceName, reply.replyKind, reply.data.data(), reply.length);
            ScopedLock hold(m_lock);
            ++(found ? m_delivered : m_dropped);
        }
    }
    if (SUCCEEDED(init))
        CoUninitialize();
}
