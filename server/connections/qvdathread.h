#pragma once
// CQVDAThread: the worker of a hub connection through the RS-485 adapter server (an
// outside COM component). Queueing, its replacement rule (mask and address) and the status
// text are complete. Talking to the adapter server is not part of this library yet: the
// body behaves as it does while the server cannot be created, that is, it drops the queue,
// shows "Unable to open QVDA" and tries again every 5 s until it is stopped.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/sync/event.h"
#include "platform/sync/lock.h"
#include "server/connections/commrequest.h"
#include "server/shared/thread.h"

class CQVDAThread : public CThread {
public:
    CQVDAThread(int comNumber, int address485, IClock& clock = SystemClock::Instance());
    ~CQVDAThread() override;

    std::string GetStatus();
    std::vector<CCommRequest> PeekQueue();
    int GetComNumber() const { return m_comNumber; }
    int GetAddress485() const { return m_address485; }

    void QueueHubPacket(const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
                        std::string_view deviceName);
    void QueueWrapped(const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
                      std::string_view deviceName);

protected:
    void EntryPoint() override;

private:
    void Queue(int kind, const BYTE* bytes, int length, int kindMask, int address, int replyKind, int replyLength,
               std::string_view deviceName);
    bool WaitStop(std::int64_t ms);

    RecursiveLock m_lock;
    Event m_wakeEvent{false, false};
    std::deque<CCommRequest> m_queue;   // guarded by m_lock
    const int m_comNumber;
    const int m_address485;
    std::string m_status;               // guarded by m_lock
    IClock& m_clock;
};
