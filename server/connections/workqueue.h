#pragma once
// WorkQueue: the request queue and status text a connection worker shares with the
// threads that queue to it and read its status. Push applies the replacement rule and
// the bound of requestqueue.h and wakes the worker through WakeEvent(); the worker takes
// requests oldest first with TakeOldest. Requests the bounds drop are counted
// (OverflowDropped, StoresDropped) and traced once per burst under the queue's label.
//
// Idle: the queue also tracks whether the worker is done with what it took. A request
// counts as in progress from TakeOldest until the worker asks for the next one (and finds
// the queue empty), calls FinishRequest, or calls Reset; a worker that returns on a stop
// leaves it in progress, since it was not completed. IdleEvent is set exactly while
// nothing is queued or in progress.
//
// Threads: every operation may be called from any thread. Each holds the lock only to
// queue or copy, so no caller ever waits for the worker's I/O.

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/lock.h"
#include "server/connections/requestqueue.h"

template <class Request>
class WorkQueue {
public:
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

    // A copy of the waiting requests, oldest first.
    std::vector<Request> Peek()
    {
        ScopedLock hold(m_lock);
        return {m_queue.begin(), m_queue.end()};
    }

    // The connection's name in the overflow trace ("HTTP camera", "QVDA COM3:5"); set
    // before the worker starts.
    void SetLabel(std::string label) { m_label = std::move(label); }

    // Deletes what the request replaces (its kind mask, and `sameTarget` agreeing), queues
    // it, drops the oldest non-stop requests beyond the bound and wakes the worker.
    template <class SameTarget>
    void Push(Request request, SameTarget&& sameTarget)
    {
        bool burst = false;
        bool storeBurst = false;
        {
            ScopedLock hold(m_lock);
            const PushCounts counts =
                PushRequestCounted(m_queue, std::move(request), std::forward<SameTarget>(sameTarget), m_cap);
            burst = m_overflow.Count(counts, storeBurst);
            m_idleEvent.Reset();
            m_wakeEvent.Set();
        }
        if (burst)
            TraceQueueOverflow(m_label.c_str(), m_cap);
        if (storeBurst)
            TraceStoreOverflow(m_label.c_str(), kPresetStoreCap);
    }

    // Requests the bound has dropped since the queue was made.
    std::size_t OverflowDropped()
    {
        ScopedLock hold(m_lock);
        return m_overflow.dropped;
    }

    // Preset stores dropped beyond the bound of one camera's stores, and waiting ones that
    // an identical newer store replaced, since the queue was made.
    std::size_t StoresDropped()
    {
        ScopedLock hold(m_lock);
        return m_overflow.storesDropped;
    }
    std::size_t StoresReplaced()
    {
        ScopedLock hold(m_lock);
        return m_overflow.storesReplaced;
    }

    // Tests only: a smaller bound, set before anything is queued.
    void SetCapForTesting(std::size_t cap) { m_cap = cap; }

    // Takes the oldest request, which is in progress until the worker's next call. The
    // previous one counts as done.
    bool TakeOldest(Request& request)
    {
        ScopedLock hold(m_lock);
        if (m_queue.empty()) {
            m_inProgress = false;
            m_overflow.Drained();
            m_idleEvent.Set();
            return false;
        }
        request = std::move(m_queue.front());
        m_queue.pop_front();
        m_inProgress = true;
        return true;
    }

    // The request taken last is done (failed or not) although the worker does not ask
    // for the next one yet, such as when it leaves to build its link anew.
    void FinishRequest()
    {
        ScopedLock hold(m_lock);
        m_inProgress = false;
        if (m_queue.empty())
            m_idleEvent.Set();
    }

    bool HasQueued()
    {
        ScopedLock hold(m_lock);
        return !m_queue.empty();
    }

    // Drops every waiting request and sets the status text in one step, so no reader
    // sees the new status with the old requests.
    void Reset(std::string status)
    {
        ScopedLock hold(m_lock);
        m_queue.clear();
        m_inProgress = false;
        m_overflow.Drained();
        m_idleEvent.Set();
        m_status = std::move(status);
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
    std::deque<Request> m_queue;   // guarded by m_lock
    std::string m_status;          // guarded by m_lock
    QueueOverflow m_overflow;      // guarded by m_lock
    std::string m_label = "connection";
    std::size_t m_cap = kConnectionQueueCap;
};
