#include "server/connections/qvdathread.h"

#include "server/connections/clockwait.h"
#include "server/connections/committhread.h"
#include "server/connections/requestqueue.h"
#include "server/connections/statustext.h"

CQVDAThread::CQVDAThread(int comNumber, int address485, IClock& clock)
    : m_comNumber(comNumber), m_address485(address485), m_clock(clock)
{
}

CQVDAThread::~CQVDAThread()
{
    Stop(kThreadWaitForever);
}

std::string CQVDAThread::GetStatus()
{
    ScopedLock hold(m_lock);
    return m_status;
}

std::vector<CCommRequest> CQVDAThread::PeekQueue()
{
    ScopedLock hold(m_lock);
    return {m_queue.begin(), m_queue.end()};
}

void CQVDAThread::QueueHubPacket(const BYTE* bytes, int length, int kindMask, int address, int replyKind,
                                 int replyLength, std::string_view deviceName)
{
    Queue(kCommHubPacket, bytes, length, kindMask, address, replyKind, replyLength, deviceName);
}

void CQVDAThread::QueueWrapped(const BYTE* bytes, int length, int kindMask, int address, int replyKind,
                               int replyLength, std::string_view deviceName)
{
    Queue(kCommWrapped, bytes, length, kindMask, address, replyKind, replyLength, deviceName);
}

void CQVDAThread::Queue(int kind, const BYTE* bytes, int length, int kindMask, int address, int replyKind,
                        int replyLength, std::string_view deviceName)
{
    if (bytes == nullptr || length <= 0 || replyLength < 0)
        return;
    CCommRequest r;
    r.kind = kind;
    r.kindMask = kindMask;
    r.address = address;
    r.bytes.assign(bytes, bytes + length);
    r.replyKind = replyKind;
    r.replyLength = replyLength;
    r.deviceName = std::string(deviceName);
    ScopedLock hold(m_lock);
    RemoveReplaced(m_queue, kindMask, [address](const CCommRequest& q) { return q.address == address; });
    m_queue.push_back(std::move(r));
    m_wakeEvent.Set();
}

bool CQVDAThread::WaitStop(std::int64_t ms)
{
    return WaitStopOnClock(m_clock, m_stopEvent, ms);
}

void CQVDAThread::EntryPoint()
{
    for (;;) {
        {
            ScopedLock hold(m_lock);
            m_queue.clear();
            m_status = StatusUnableToOpen("QVDA");
        }
        if (WaitStop(kCommRetryMs))
            return;
    }
}
