#include "platform/sync/threadpool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct ThreadPool::Impl {
    explicit Impl(std::size_t maxThreads) : m_max(maxThreads == 0 ? 1 : maxThreads) {}

    void Run(std::stop_token st);

    std::size_t m_max;   // guarded by m_mutex
    mutable std::mutex m_mutex;
    // A plain condition variable: one that also watched the stop token would signal under
    // a lock of its own, which the woken thread then waits for.
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    std::vector<std::jthread> m_threads;
    std::size_t m_busy = 0;
    bool m_stopping = false;
};

void ThreadPool::Impl::Run(std::stop_token st)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Stop requests the stop, then wakes every waiter (after passing through the lock),
        // so it never waits for an idle thread.
        m_wake.wait(lock, [&] { return st.stop_requested() || !m_queue.empty(); });
        if (st.stop_requested())
            return;
        Item item = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_busy;
        lock.unlock();
        try {
            item(st);
        } catch (...) {
            // An item's failure is its own; it must not take the pool's thread (and with
            // it the process) down.
        }
        // The item's captures are released before the thread counts as idle again.
        item = nullptr;
        lock.lock();
        --m_busy;
    }
}

ThreadPool::ThreadPool(std::size_t maxThreads) : m_impl(new Impl(maxThreads)) {}

ThreadPool::~ThreadPool()
{
    Stop();
    delete m_impl;
}

bool ThreadPool::Submit(Item item)
{
    if (!item)
        return false;
    std::unique_lock lock(m_impl->m_mutex);
    if (m_impl->m_stopping)
        return false;
    m_impl->m_queue.push_back(std::move(item));
    const std::size_t idle = m_impl->m_threads.size() - m_impl->m_busy;
    // Items are long-running, so a new item gets a thread of its own unless an idle one
    // will take it; past the maximum it waits in the queue.
    if (m_impl->m_queue.size() > idle && m_impl->m_threads.size() < m_impl->m_max) {
        Impl* impl = m_impl;
        try {
            m_impl->m_threads.emplace_back([impl](std::stop_token st) { impl->Run(st); });
        } catch (...) {
            // Out of threads: a running thread takes the item later; without any
            // thread it would never run, so it is refused.
            if (m_impl->m_threads.empty()) {
                m_impl->m_queue.pop_back();
                return false;
            }
        }
    }
    // Woken after the lock is left: the woken thread's first act is to take it.
    lock.unlock();
    m_impl->m_wake.notify_one();
    return true;
}

std::size_t ThreadPool::ThreadCount() const
{
    std::lock_guard lock(m_impl->m_mutex);
    return m_impl->m_threads.size();
}

void ThreadPool::SetMaxThreads(std::size_t maxThreads)
{
    std::lock_guard lock(m_impl->m_mutex);
    m_impl->m_max = maxThreads == 0 ? 1 : maxThreads;
}

std::size_t ThreadPool::MaxThreads() const
{
    std::lock_guard lock(m_impl->m_mutex);
    return m_impl->m_max;
}

std::size_t ThreadPool::BusyCount() const
{
    std::lock_guard lock(m_impl->m_mutex);
    return m_impl->m_busy;
}

void ThreadPool::Stop()
{
    std::vector<std::jthread> threads;
    std::deque<Item> dropped;
    {
        std::lock_guard lock(m_impl->m_mutex);
        m_impl->m_stopping = true;
        threads.swap(m_impl->m_threads);
        dropped.swap(m_impl->m_queue);
    }
    for (auto& t : threads)
        t.request_stop();
    {
        // A thread between its look at the token and its wait holds the lock: once we
        // have passed through it, every idle thread either saw the stop or waits and is woken.
        std::lock_guard lock(m_impl->m_mutex);
    }
    m_impl->m_wake.notify_all();
    // Joined outside the lock: a finishing item re-takes it to count itself idle.
    const auto self = std::this_thread::get_id();
    for (auto& t : threads) {
        if (t.get_id() == self) {
            // Stop called from one of the pool's own items: that thread cannot join
            // itself, so the destructor joins it once the item has returned.
            std::lock_guard lock(m_impl->m_mutex);
            m_impl->m_threads.push_back(std::move(t));
            continue;
        }
        t.join();
    }
}
