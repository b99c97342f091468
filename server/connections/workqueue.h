#pragma once
// WorkQueue: the line (linequeue.h) and status text a connection worker shares with the
// threads that queue to it and read its status. Push applies the rules of kindmask.h
// inside the request's target and wakes the worker through WakeEvent(); the worker takes
// requests in the line's turns with TakeOldest. Requests the count bound drops are counted
// (OverflowDropped, StoresDropped) and traced once per burst under the queue's label. A
// push that leaves a target's kept requests past their bound notes the line's room for
// the calling thread (linebacklog.h).
//
// Idle: the queue also tracks whether the worker is done with what it took. A request
// counts as in progress from TakeOldest until the worker asks for the next one (and finds
// the queue empty), calls FinishRequest, or calls Reset; a worker that returns on a stop
// leaves it in progress, since it was not completed. IdleEvent is set exactly while
// nothing is queued or in progress.
//
// Time: TakeOldest takes the request as it goes out, on the clock given to the
// constructor, for MoveState.
//
// Threads: every operation may be called from any thread. Each holds the lock only to
// queue or copy, so no caller ever waits for the worker's I/O.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/sync/event.h"
#include "platform/sync/lock.h"
#include "server/connections/linequeue.h"
#include "server/connections/queueoverflow.h"

template <class Request>
class WorkQueue {
public:
    explicit WorkQueue(IClock& clock = SystemClock::Instance()) : m_clock(&clock) {}

    void SetClock(IClock& clock) { m_clock = &clock; }

    std::string GetStatus()
    {
        ScopedLock hold(m_lock);
        return m_status;
    }

    void SetStatus(std::string text)
    {
        ScopedLock hold(m_lock);
        m_status = std::move(text);
    }

    // A copy of the waiting requests, in the order they were queued.
    std::vector<Request> Peek()
    {
        ScopedLock hold(m_lock);
        return m_line.Snapshot();
    }

    // The connection's name in the traces ("HTTP camera", "QVDA COM3:5"); set before the
    // worker starts.
    void SetLabel(std::string label) { m_label = std::move(label); }

    // Queues one unit (a request, or the requests of one store made of several) for
    // `target` and wakes the worker.
    void Push(int target, std::vector<Request> unit)
    {
        bool burst = false;
        bool over = false;
        {
            ScopedLock hold(m_lock);
            burst = m_overflow.Count(m_line.Push(target, std::move(unit), over));
            m_idleEvent.Reset();
            m_wakeEvent.Set();
        }
        if (over)
            NoteLineBacklog(m_line.Room());
        if (burst)
            TraceQueueOverflow(m_label.c_str(), m_cap);
    }
    void Push(int target, Request request)
    {
        std::vector<Request> unit;
        unit.push_back(std::move(request));
        Push(target, std::move(unit));
    }

    // Units the count bound has dropped since the queue was made: preset stores apart.
    std::size_t OverflowDropped()
    {
        ScopedLock hold(m_lock);
        return m_overflow.dropped;
    }
    std::size_t StoresDropped()
    {
        ScopedLock hold(m_lock);
        return m_overflow.storesDropped;
    }
    // Waiting preset stores that an identical newer store replaced.
    std::size_t StoresReplaced()
    {
        ScopedLock hold(m_lock);
        return m_overflow.storesReplaced;
    }

    // Tests only: smaller bounds, set before anything is queued.
    void SetCapForTesting(std::size_t cap, std::size_t keptCap = kKeptBytesCap)
    {
        ScopedLock hold(m_lock);
        m_cap = cap;
        m_line.SetBounds(cap, keptCap);
    }

    // Takes the next request in the line's turns; it goes out now and is in progress
    // until the worker's next call. The previous one counts as done.
    bool TakeOldest(Request& request)
    {
        ScopedLock hold(m_lock);
        int target = 0;
        std::vector<Request> noAnswer;   // no worker of this queue starts a back-off
        if (!m_line.TakeNext(m_clock->NowMs(), request, target, noAnswer)) {
            m_inProgress = false;
            m_overflow.Drained();
            m_idleEvent.Set();
            return false;
        }
        m_line.OnLine(m_clock->NowMs());
        m_inProgress = true;
        return true;
    }

    // The request taken last is done (failed or not) although the worker does not ask
    // for the next one yet, such as when it leaves to build its link anew.
    void FinishRequest()
    {
        ScopedLock hold(m_lock);
        m_inProgress = false;
        if (m_line.Empty())
            m_idleEvent.Set();
    }

    bool HasQueued()
    {
        ScopedLock hold(m_lock);
        return !m_line.Empty();
    }

    // The link is built anew: what waits is dropped, stops apart, which go out first, and
    // the status text is set in the same step, so no reader sees the new status with the
    // old requests. Returns what was dropped; waiting recordings are traced.
    ReopenDrop Reset(std::string status, int traceTarget = -1)
    {
        ReopenDrop drop;
        {
            ScopedLock hold(m_lock);
            drop = m_line.DropForReopen();
            m_inProgress = false;
            m_overflow.Drained();
            if (m_line.Empty())
                m_idleEvent.Set();
            m_status = std::move(status);
        }
        for (const ReopenDrop::Recording& r : drop.recordings)
            TraceRecordingDropped(m_label.c_str(), traceTarget < 0 ? -1 : r.target, r.requests);
        return drop;
    }

    LineMoveState MoveState(int target)
    {
        ScopedLock hold(m_lock);
        return m_line.MoveState(target);
    }

    // Auto-reset: set by each Push, consumed by the worker's wait.
    Event& WakeEvent() { return m_wakeEvent; }

    // Manual-reset; set while nothing is queued or in progress.
    Event& IdleEvent() { return m_idleEvent; }

private:
    RecursiveLock m_lock;
    Event m_wakeEvent{false, false};
    Event m_idleEvent{true, true};
    bool m_inProgress = false;     // guarded by m_lock
    LineQueue<Request> m_line;     // guarded by m_lock
    std::string m_status;          // guarded by m_lock
    QueueOverflow m_overflow;      // guarded by m_lock
    std::string m_label = "connection";
    std::size_t m_cap = kTargetQueueCap;
    IClock* m_clock;
};
