#pragma once
// A recursive lock with try-lock, in the manner of the critical sections the system's
// code uses; and its scoped holders.

#include <mutex>

class RecursiveLock {
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    bool TryLock() { return m_mutex.try_lock(); }
    // std::lock_guard / std::unique_lock compatibility.
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

using ScopedLock = std::lock_guard<RecursiveLock>;
