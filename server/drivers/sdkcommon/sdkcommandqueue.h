#pragma once
// SdkCommandQueue: the command queue and status text an SDK driver's worker (Hikvision,
// Bosch) shares with the threads that queue commands and read its status. Its camera is
// its one target: it applies the rules of a target's queue (targetqueue.h, kindmask.h),
// notes its room for the queuing thread when the kept commands pass their bound
// (linebacklog.h), and two rules of its own, for a worker that may be without its camera
// for a long time:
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
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sync/event.h"
#include "server/connections/linebacklog.h"
#include "server/connections/queueoverflow.h"
#include "server/connections/targetqueue.h"

template <class Command>
class SdkCommandQueue {
public:
    explicit SdkCommandQueue(std::string label) : m_label(std::move(label)) {}
    // A reader still waiting for room goes on.
    ~SdkCommandQueue() { m_room->Open(); }
    SdkCommandQueue(const SdkCommandQueue&) = delete;
    SdkCommandQueue& operator=(const SdkCommandQueue&) = delete;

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
        bool over = false;
        {
            std::lock_guard hold(m_lock);
            if (m_closed)
                return false;
            burst = m_overflow.Count(m_queue.Push(QueueUnit<Command>{{std::move(command)}, ++m_seq}, m_cap));
            over = UpdateRoom();
            m_idleEvent.Reset();
            m_wakeEvent.Set();
        }
        if (over)
            NoteLineBacklog(m_room);
        if (burst)
            TraceQueueOverflow(m_label.c_str(), m_cap);
        return true;
    }

    bool TakeOldest(Command& command)
    {
        std::lock_guard hold(m_lock);
        if (m_queue.Empty())
            return false;
        command = std::move(m_queue.PopFront().parts.front());
        (void)UpdateRoom();
        m_inProgress = true;
        return true;
    }

    // The worker is done with what it took, although it does not ask for more now.
    void FinishBatch()
    {
        std::lock_guard hold(m_lock);
        m_inProgress = false;
        if (m_queue.Empty())
            MarkIdle();
    }

    // Deletes the waiting commands that are not stops and were queued before
    // nowMs - maxAgeMs; returns how many.
    std::size_t DropStale(std::int64_t nowMs, std::int64_t maxAgeMs)
    {
        std::lock_guard hold(m_lock);
        const std::size_t dropped = m_queue.RemoveWhere(
            [&](const QueueUnit<Command>& u) {
                return !u.IsStop() && nowMs - u.parts.front().queuedAtMs > maxAgeMs;
            },
            [](QueueUnit<Command>&&) {});
        (void)UpdateRoom();
        if (m_queue.Empty() && !m_inProgress)
            MarkIdle();
        return dropped;
    }

    // Drops what waits, refuses every later Push and sets the status text, in one step.
    void Close(std::string status)
    {
        std::lock_guard hold(m_lock);
        m_closed = true;
        m_queue.RemoveWhere([](const QueueUnit<Command>&) { return true; }, [](QueueUnit<Command>&&) {});
        (void)UpdateRoom();
        m_inProgress = false;
        MarkIdle();
        m_status = std::move(status);
    }

    bool HasQueued() const
    {
        std::lock_guard hold(m_lock);
        return !m_queue.Empty();
    }

    std::vector<Command> Peek() const
    {
        std::lock_guard hold(m_lock);
        std::vector<Command> out;
        for (const QueueUnit<Command>& u : m_queue.Units())
            out.push_back(u.parts.front());
        return out;
    }

    // Commands the count bound dropped: preset stores apart.
    std::size_t OverflowDropped() const
    {
        std::lock_guard hold(m_lock);
        return m_overflow.dropped;
    }
    std::size_t StoresDropped() const
    {
        std::lock_guard hold(m_lock);
        return m_overflow.storesDropped;
    }

    // Tests only: smaller bounds, set before anything is queued.
    void SetCapForTesting(std::size_t cap, std::size_t keptCap = kKeptBytesCap)
    {
        m_cap = cap;
        m_keptCap = keptCap;
    }

    // Auto-reset: set by each Push, consumed by the worker's wait.
    Event& WakeEvent() { return m_wakeEvent; }
    // Manual-reset; set while nothing is queued or in progress.
    Event& IdleEvent() { return m_idleEvent; }

private:
    // Opens or closes the room by the kept commands' memory; true when past the bound.
    bool UpdateRoom()
    {
        const bool over = m_queue.KeptBytes() > m_keptCap;
        if (over && m_room->HasRoom())
            m_room->Close();
        else if (!over && !m_room->HasRoom())
            m_room->Open();
        return over;
    }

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
    TargetQueue<Command> m_queue;  // guarded by m_lock
    std::uint64_t m_seq = 0;       // guarded by m_lock
    std::string m_status;          // guarded by m_lock
    QueueOverflow m_overflow;      // guarded by m_lock
    const std::string m_label;
    std::size_t m_cap = kTargetQueueCap;
    std::size_t m_keptCap = kKeptBytesCap;
    std::shared_ptr<LineRoom> m_room = std::make_shared<LineRoom>();
};
