#pragma once
// NSThreads::CThreadT: the thread record of the search component's worker classes (the
// per-host searcher, the searcher manager, the options exchanger). It owns one std::jthread
// at a time and a manual-reset stop event that Stop sets and the thread's waits watch.
//
// Only the owner joins: the thread itself never clears the record, so Stop cannot report a
// thread gone while it still runs. Stop(timeout) answers false when the thread did not end
// within the time-out; the thread is then still owned and the destructor joins it, after the
// owner has made sure (by Abort of its blocking work) that it can end.
//
// Threads: Start, Stop, IsRunning and the destructor may be called from any thread except
// the record's own (Stop from the own thread only sets the event).

#include <functional>
#include <mutex>
#include <thread>

#include "platform/base/wintypes.h"
#include "platform/sync/event.h"

namespace NSThreads {

using CCriticalSection = std::recursive_mutex;

template <class Owner>
class CThreadT {
public:
    // routine runs on the new thread with the owner; it should return soon after the stop
    // event is set.
    using Routine = void (Owner::*)();

    CThreadT(Owner& owner, Routine routine) : m_owner(owner), m_routine(routine) {}
    ~CThreadT()
    {
        m_stop.Set();
        JoinIfOther();
    }
    CThreadT(const CThreadT&) = delete;
    CThreadT& operator=(const CThreadT&) = delete;

    // Starts the thread and returns once it runs. False while a thread is still running or
    // when it cannot be created. A thread that ended is joined first; the stop event is reset.
    bool Start()
    {
        std::lock_guard lock(m_lock);
        if (m_thread.joinable()) {
            if (!m_finished.IsSet())
                return false;
            m_thread.join();
        }
        m_stop.Reset();
        m_finished.Reset();
        try {
            m_thread = std::jthread([this] { ThreadMain(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // True while the thread has started and not yet finished its routine.
    bool IsRunning() const
    {
        std::lock_guard lock(m_lock);
        return m_thread.joinable() && !m_finished.IsSet();
    }

    // Sets the stop event and waits up to timeoutMs (-1: no limit) for the thread to end.
    // True when it ended (it is then joined); false without a thread or on time-out.
    bool Stop(std::int64_t timeoutMs)
    {
        {
            std::lock_guard lock(m_lock);
            if (!m_thread.joinable())
                return false;
            m_stop.Set();
        }
        return JoinWithin(timeoutMs);
    }

    // Waits up to timeoutMs (-1: no limit) for the thread to end by itself, without asking it
    // to stop; true when it ended (it is then joined) or there is none.
    bool WaitForEnd(std::int64_t timeoutMs)
    {
        {
            std::lock_guard lock(m_lock);
            if (!m_thread.joinable())
                return true;
        }
        return JoinWithin(timeoutMs);
    }

    // The stop event; set by Stop and the destructor.
    Event& StopEvent() { return m_stop; }
    bool StopRequested() const { return m_stop.IsSet(); }
    // The running thread's id (0 before it recorded itself).
    std::thread::id ThreadId() const
    {
        std::lock_guard lock(m_idLock);
        return m_threadIdStd;
    }
    bool IsCurrentThread() const { return ThreadId() == std::this_thread::get_id(); }

private:
    // The wait runs without the lock, so IsRunning answers meanwhile; the thread itself
    // cannot wait for its own end.
    bool JoinWithin(std::int64_t timeoutMs)
    {
        if (IsCurrentThread() || !m_finished.Wait(timeoutMs))
            return false;
        std::lock_guard lock(m_lock);
        if (m_thread.joinable())
            m_thread.join();
        return true;
    }

    void ThreadMain()
    {
        {
            std::lock_guard lock(m_idLock);
            m_threadIdStd = std::this_thread::get_id();
        }
        (m_owner.*m_routine)();
        {
            std::lock_guard lock(m_idLock);
            m_threadIdStd = std::thread::id();
        }
        m_finished.Set();
    }

    // The owner is never destroyed by its own thread (its routine does not delete it).
    void JoinIfOther()
    {
        std::lock_guard lock(m_lock);
        if (m_thread.joinable())
            m_thread.join();
    }

    Owner& m_owner;
    Routine m_routine;
    mutable CCriticalSection m_lock;   // guards m_thread
    mutable std::mutex m_idLock;
    std::jthread m_thread;
    std::thread::id m_threadIdStd;
    Event m_stop{true, false};
    Event m_finished{true, false};
};

}   // namespace NSThreads
