#pragma once
// WorkQueue: the request queue and status text a connection worker shares with the
// threads that queue to it and read its status. Push applies the replacement rule of
// requestqueue.h and wakes the worker through WakeEvent(); the worker takes requests
// oldest first with TakeOldest.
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

    // Deletes what the request replaces (its kind mask, and `sameTarget` agreeing), then
    // queues it and wakes the worker.
    template <class SameTarget>
    void Push(Request request, SameTarget&& sameTarget)
    {
        ScopedLock hold(m_lock);
        RemoveReplaced(m_queue, request.kindMask, std::forward<SameTarget>(sameTarget));
        m_queue.push_back(std::move(request));
        m_wakeEvent.Set();
    }

    bool TakeOldest(Request& request)
    {
        ScopedLock hold(m_lock);
        if (m_queue.empty())
            return false;
        request = std::move(m_queue.front());
        m_queue.pop_front();
        return true;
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
        m_status = std::move(status);
    }

    // Auto-reset: set by each Push, consumed by the worker's wait.
    Event& WakeEvent() { return m_wakeEvent; }

private:
    RecursiveLock m_lock;
    Event m_wakeEvent{false, false};
    std::deque<Request> m_queue;   // guarded by m_lock
    std::string m_status;          // guarded by m_lock
};
