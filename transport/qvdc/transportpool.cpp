/*
 * Runs queued items on threads that are added on demand and retired when idle. Submit queues an
 * item and may start a thread; the loop in Run takes items from the front, runs each one without
 * the lock, then waits for more. One mutex guards the queue, the thread list and the counters. A
 * thread that sees its retire mark or the stopping flag sets finished as its last act, and a later
 * Submit, ReleaseIdle or Stop joins it.
 */
#include "transport/qvdc/transportpool.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace qvdc {

// No thread starts here; Submit does that. An idle time below 1 becomes 1 so that the timed wait
// in Run blocks instead of spinning.
CTransportPool::CTransportPool(std::size_t baseThreads, std::size_t maxThreads, std::int64_t idleMs, const IClock& clock)
    : m_base(baseThreads), m_idleMs(idleMs < 1 ? 1 : idleMs), m_clock(&clock), m_max(maxThreads == 0 ? 1 : maxThreads)
{
}

CTransportPool::~CTransportPool()
{
    Stop();
    // A thread whose item called Stop is joined here, once the item has returned.
    for (SThread& t : m_threads)
        if (t.thread.joinable())
            t.thread.join();
}

void CTransportPool::Run(std::list<SThread>::iterator self)
{
    std::unique_lock lock(m_lock);
    for (;;) {
        // Tested before the queue, so no further item is taken after a stop, and a thread already
        // subtracted from m_live does not start one.
        if (m_stopping || self->retire)
            break;
        if (!m_queue.empty()) {
            std::function<void()> item = std::move(m_queue.front());
            m_queue.pop_front();
            self->idle = false;
            ++m_busy;
            lock.unlock();
            try {
                item();
            } catch (...) {
                // An item's failure is its own; it must not take the pool's thread down.
            }
            // The item's captures are released before the thread counts as idle again.
            item = nullptr;
            lock.lock();
            --m_busy;
            continue;
        }
        // Stamped only on the change to idle; a wake that brings no work must not restart the idle
        // period.
        if (!self->idle) {
            self->idle = true;
            self->idleSince = m_clock->NowMs();
        }
        m_wake.wait_for(lock, std::chrono::milliseconds(m_idleMs),
                        [&] { return m_stopping || self->retire || !m_queue.empty(); });
        // The wait ran out without work. This pass may mark the calling thread itself, which the
        // top of the loop then sees.
        if (!m_stopping && !self->retire && m_queue.empty())
            (void)RetireLocked(m_clock->NowMs());
    }
    self->finished = true;
}

// m_live drops at once, before the marked threads have ended. With a base of 4, 6 live threads and
// 3 of them idle long enough, the two idle longest are marked and the third stays.
std::size_t CTransportPool::RetireLocked(std::int64_t nowMs)
{
    std::vector<SThread*> idle;
    for (SThread& t : m_threads)
        if (t.idle && !t.retire && !t.finished && nowMs - t.idleSince >= m_idleMs)
            idle.push_back(&t);
    std::sort(idle.begin(), idle.end(), [](const SThread* a, const SThread* b) { return a->idleSince < b->idleSince; });
    std::size_t told = 0;
    for (SThread* t : idle) {
        if (m_live <= m_base)
            break;
        t->retire = true;
        --m_live;
        ++told;
    }
    if (told)
        m_wake.notify_all();
    return told;
}

void CTransportPool::ReapLocked(std::list<SThread>& finished)
{
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        // Taken before the splice, which moves the node into the other list.
        const auto next = std::next(it);
        if (it->finished)
            finished.splice(finished.end(), m_threads, it);
        it = next;
    }
}

bool CTransportPool::Submit(std::function<void()> item)
{
    if (!item)
        return false;
    std::list<SThread> finished;
    {
        std::lock_guard lock(m_lock);
        if (m_stopping)
            return false;
        ReapLocked(finished);
        m_queue.push_back(std::move(item));
        // Items are long-running: a new item gets a thread of its own unless an idle one will
        // take it; past the maximum it waits in the queue.
        const std::size_t idle = m_live - std::min(m_live, m_busy);
        // With 3 live threads and 2 busy, one is idle: a queue of 1 starts nothing, a queue of 2
        // starts a thread.
        if (m_queue.size() > idle && m_live < m_max) {
            // The list node comes first because Run needs its iterator; the new thread blocks on
            // m_lock until this call releases it.
            m_threads.emplace_back();
            const auto self = std::prev(m_threads.end());
            try {
                self->thread = std::thread([this, self] { Run(self); });
                ++m_live;
            } catch (const std::system_error&) {
                m_threads.erase(self);
                // Without any thread the item would never run: it is refused.
                if (m_live == 0) {
                    m_queue.pop_back();
                    return false;
                }
            }
        }
        m_wake.notify_all();
    }
    for (SThread& t : finished)
        t.thread.join();
    return true;
}

std::size_t CTransportPool::ReleaseIdle()
{
    std::list<SThread> finished;
    std::size_t told = 0;
    {
        std::lock_guard lock(m_lock);
        ReapLocked(finished);
        told = RetireLocked(m_clock->NowMs());
    }
    for (SThread& t : finished)
        t.thread.join();
    return told;
}

void CTransportPool::Stop()
{
    // Splicing keeps list nodes in place, so a running thread's iterator stays valid until its
    // join. Dropped items are destroyed only after the lock is released.
    std::list<SThread> threads;
    std::deque<std::function<void()>> dropped;
    const auto self = std::this_thread::get_id();
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        dropped.swap(m_queue);
        // Every thread but the caller's own (an item that stops the pool) is joined below.
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            const auto next = std::next(it);
            if (it->thread.get_id() != self)
                threads.splice(threads.end(), m_threads, it);
            it = next;
        }
        m_wake.notify_all();
    }
    for (SThread& t : threads)
        if (t.thread.joinable())
            t.thread.join();
}

void CTransportPool::SetMaxThreads(std::size_t maxThreads)
{
    std::lock_guard lock(m_lock);
    m_max = maxThreads == 0 ? 1 : maxThreads;
}

std::size_t CTransportPool::MaxThreads() const
{
    std::lock_guard lock(m_lock);
    return m_max;
}

void CTransportPool::SetClock(const IClock& clock)
{
    std::lock_guard lock(m_lock);
    m_clock = &clock;
    // Old stamps come from another clock and cannot be compared with the new one, so idle periods
    // start over.
    for (SThread& t : m_threads)
        if (t.idle)
            t.idleSince = clock.NowMs();
}

std::size_t CTransportPool::ThreadCount() const
{
    std::lock_guard lock(m_lock);
    return m_live;
}

std::size_t CTransportPool::BusyCount() const
{
    std::lock_guard lock(m_lock);
    return m_busy;
}

}   // namespace qvdc
