#pragma once
// CTransportPool: the threads the transport's long-running work runs on (serving a stub's
// calls, unmarshalling a reply's references, asynchronous queries). It grows as work comes,
// one thread per item that finds no idle thread, up to its maximum; past it items wait their
// turn. Threads above the base size that stay idle for the idle time end, so a burst of
// calls (or an attack that makes many) leaves no crowd of idle threads behind.
//
// Idle time is measured on the pool's clock (injectable, so tests run it on a manual clock
// and call ReleaseIdle after moving it); an idle thread also looks on its own once every
// idle time.
//
// Threads: every method from any thread; an item may Submit. Threads are owned: one that
// ends is joined by the next call that finds it finished, or by Stop. Items still queued
// when the pool stops are dropped unrun; an exception thrown by an item ends that item only.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "platform/base/clock.h"

namespace qvdc {

class CTransportPool {
public:
    CTransportPool(std::size_t baseThreads, std::size_t maxThreads, std::int64_t idleMs,
                   const IClock& clock = SystemClock::Instance());
    ~CTransportPool();
    CTransportPool(const CTransportPool&) = delete;
    CTransportPool& operator=(const CTransportPool&) = delete;

    // Queues an item; false when the pool is stopping, the item is empty or no thread could
    // be started while none runs.
    bool Submit(std::function<void()> item);
    // Ends the threads above the base size that have been idle for the idle time (on the
    // pool's clock); how many were told to end.
    std::size_t ReleaseIdle();
    // Requests the end of every thread and joins them; further Submit calls fail.
    void Stop();

    // 0 counts as 1. Threads above a lowered maximum finish their items, then end when idle.
    void SetMaxThreads(std::size_t maxThreads);
    std::size_t MaxThreads() const;
    std::size_t BaseThreads() const { return m_base; }
    std::int64_t IdleMs() const { return m_idleMs; }
    void SetClock(const IClock& clock);
    // Threads not told to end yet, and those of them running an item.
    std::size_t ThreadCount() const;
    std::size_t BusyCount() const;

private:
    struct SThread {
        std::thread thread;
        std::int64_t idleSince = 0;
        bool idle = false;
        bool retire = false;    // told to end
        bool finished = false;  // its function has returned
    };
    void Run(std::list<SThread>::iterator self);
    // Marks idle threads above the base (oldest idle first) to end; under the lock.
    std::size_t RetireLocked(std::int64_t nowMs);
    void ReapLocked(std::list<SThread>& finished);

    const std::size_t m_base;
    const std::int64_t m_idleMs;
    const IClock* m_clock;   // guarded by m_lock
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::list<SThread> m_threads;
    std::size_t m_max;
    std::size_t m_live = 0;   // threads not told to end
    std::size_t m_busy = 0;
    bool m_stopping = false;
};

}   // namespace qvdc
