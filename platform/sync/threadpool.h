#pragma once
// A thread pool for long-running work items (one per client connection, for example).
// It grows to its maximum as items arrive; idle threads wait for new items. The
// destructor requests stop on every running item's token and joins all threads.
// Any thread may call in. Items still queued when the pool stops are dropped unrun.
// An item may call Stop; the destructor must run on a thread outside the pool. An
// exception thrown by an item ends that item only.

#include <cstddef>
#include <functional>
#include <stop_token>

class ThreadPool {
public:
    explicit ThreadPool(std::size_t maxThreads);   // 0 counts as 1
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    using Item = std::function<void(std::stop_token)>;
    // Queues an item; false when the pool is stopping, the item is empty or no thread
    // could be started for it. Items wait while every thread is busy and the maximum
    // is reached.
    bool Submit(Item item);
    std::size_t ThreadCount() const;
    // Changes the maximum (0 counts as 1). Threads above a lowered maximum finish their
    // items and stay; only new threads obey it.
    void SetMaxThreads(std::size_t maxThreads);
    std::size_t MaxThreads() const;
    std::size_t BusyCount() const;
    // Requests stop on all items and joins the threads; further Submit calls fail.
    void Stop();

private:
    struct Impl;
    Impl* m_impl;
};
