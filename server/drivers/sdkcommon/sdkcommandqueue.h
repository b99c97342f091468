#pragma once
// SdkCommandQueue: the command queue and status text an SDK driver's worker (Hikvision,
// Bosch) shares with the threads that queue commands and read its status. It applies the
// connections' replacement rule and bound (requestqueue.h, kindmask.h) and two rules of
// its own, for a worker that may be without its camera for a long time:
//
// - Stale commands. DropStale deletes the waiting commands queued more than a given age
//   ago, stops excepted; the worker calls it whenever it has (again) reached its camera,
//   so a preset or a move asked for minutes ago is not carried out late. A stop always
//   goes out: it can only bring the camera to rest.
// - Closing. A worker that cannot run at all (no SDK) closes the queue: what waits is
//   dropped, and Push refuses everything from then on.
//
// `Command` has `int kindMask` and `std::int64_t queuedAtMs`.
//
// Idle: a command counts as in progress from TakeOldest until the worker calls
// FinishBatch (after it has written what the batch changed, such as its status text);
// IdleEvent is set exactly while nothing is queued or in progress.
//
// Threads: every operation may be called from any thread; the lock is held only to queue
// or copy, never while the worker calls its SDK.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sync/event.h"
#include "server/connections/requestqueue.h"

template <class Command>
class SdkCommandQueue {
public:
    explicit SdkCommandQueue(std::string label) : m_label(std::move(label)) {}

    std::string GetStatus() const
    {
        std::lock_guard hold(m_lock);
        return m_status;
    }
    void SetStatus(std::string text)
    {
        std::lock_guard hold(m_lock);
        m_status = std::move(text);
    }

    // Replacement, append, bound; wakes the worker. False when the queue is closed.
    bool Push(Command command)
    {
        bool burst = false;
        bool storeBurst = false;
        {
            std::lock_guard hold(m_lock);
            if (m_closed)
                return false;
            const PushCounts counts =
                PushRequestCounted(m_queue, std::move(command), [](const Command&) { return true; }, m_cap);
            burst = m_overflow.Count(counts, storeBurst);
            m_idleEvent.Reset();
            m_wakeEvent.Set();
        }
        if (burst)
            TraceQueueOverflow(m_label.c_str(), m_cap);
        if (storeBurst)
            TraceStoreOverflow(m_label.c_str(), kPresetStoreCap);
        return true;
    }

    bool TakeOldest(Command& command)
    {
        std::lock_guard hold(m_lock);
        if (m_queue.empty())
            return false;
        command = std::move(m_queue.front());
        m_queue.pop_front();
        m_inProgress = true;
        return true;
    }

    // The worker is done with what it took, although it does not ask for more now.
    void FinishBatch()
    {
        std::lock_guard hold(m_lock);
        m_inProgress = false;
        if (m_queue.empty())
            MarkIdle();
    }

    // Deletes the waiting commands that are not stops and were queued before
    // nowMs - maxAgeMs; returns how many.
    std::size_t DropStale(std::int64_t nowMs, std::int64_t maxAgeMs)
    {
        std::lock_guard hold(m_lock);
        const std::size_t dropped = std::erase_if(m_queue, [&](const Command& c) {
            return !IsStopKind(c.kindMask) && nowMs - c.queuedAtMs > maxAgeMs;
        });
        if (m_queue.empty() && !m_inProgress)
            MarkIdle();
        return dropped;
    }

    // Drops what waits, refuses every later Push and sets the status text, in one step.
    void Close(std::string status)
    {
        std::lock_guard hold(m_lock);
        m_closed = true;
        m_queue.clear();
        m_inProgress = false;
        MarkIdle();
        m_status = std::move(status);
    }

    bool HasQueued() const
    {
        std::lock_guard hold(m_lock);
        return !m_queue.empty();
    }

    std::vector<Command> Peek() const
    {
        std::lock_guard hold(m_lock);
        return {m_queue.begin(), m_queue.end()};
    }

    std::size_t OverflowDropped() const
    {
        std::lock_guard hold(m_lock);
        return m_overflow.dropped;
    }

    // Tests only: a smaller bound, set before anything is queued.
    void SetCapForTesting(std::size_t cap) { m_cap = cap; }

    // Auto-reset: set by each Push, consumed by the worker's wait.
    Event& WakeEvent() { return m_wakeEvent; }
    // Manual-reset; set while nothing is queued or in progress.
    Event& IdleEvent() { return m_idleEvent; }

private:
    void MarkIdle()
    {
        m_inProgress = false;
        m_overflow.Drained();
        m_idleEvent.Set();
    }

    mutable std::mutex m_lock;
    Event m_wakeEvent{false, false};
    Event m_idleEvent{true, true};
    bool m_inProgress = false;     // guarded by m_lock
    bool m_closed = false;         // guarded by m_lock
    std::deque<Command> m_queue;   // guarded by m_lock
    std::string m_status;          // guarded by m_lock
    QueueOverflow m_overflow;      // guarded by m_lock
    const std::string m_label;
    std::size_t m_cap = kConnectionQueueCap;
};
