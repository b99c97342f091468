#pragma once
// CThread: the worker-thread base of the server's and the client's workers. A subclass
// supplies the body, either as EntryPoint (the server's workers) or as Run (the client's
// workers); the base starts it on an owned std::jthread and ends it through the stop
// event, a manual-reset Event that every body waits on together with its own objects.
//
// Owner's contract:
// - Start, Reset and the destructor are called by the owner, never by the body (a body
//   that calls Stop on itself only sets the stop event and gets FALSE).
// - A subclass whose body uses its own members must Stop(kThreadWaitForever) in its own
//   destructor: by the time the base destructor runs, the derived part is gone.
// - Stop neither resets the stop event nor forgets the thread's id; Start (through Reset)
//   prepares the object for another run.

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/base/wintypes.h"
#include "platform/sync/event.h"

inline constexpr DWORD kThreadWaitForever = 0xFFFFFFFF;

class CThread {
public:
    CThread();
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Sets the stop event and waits up to timeoutMs (kThreadWaitForever, or -1 as the
    // client passes it, waits without limit). TRUE when the body ended in time; FALSE when
    // no thread was started or it still runs. Safe to call more than once.
    virtual BOOL Stop(DWORD timeoutMs = kThreadWaitForever);

    // TRUE while a started body has begun and not yet returned.
    virtual BOOL IsRunning();

    // The server's spelling of the body. The base runs Run, so a subclass overrides one
    // of the two. Returns when the stop event is set.
    virtual void EntryPoint();

    // Runs on the worker after the body; empty in the base.
    virtual void OnExit();

    // Forgets a finished thread and resets the stop event. A body that is still running
    // is left alone (it is neither detached nor abandoned).
    virtual void Reset();

    // The client's spelling of the body; empty in the base.
    virtual DWORD Run();

    // Starts the body on a new thread without waiting for it to begin. FALSE when no
    // thread could be made or a body of this object is still running.
    BOOL Start();
    // The client's form. The stack size and security attributes do not apply here; any
    // creation flag other than 0 is refused (no worker is ever started suspended).
    BOOL Start(unsigned stackSize, void* securityAttributes, unsigned creationFlags);

    // True when the stop event is set (tested without waiting).
    bool IsStopRequested() const;

    // The id the body runs under; 0 before it began and after Reset.
    DWORD GetThreadId() const { return m_threadId.load(); }

    Event& GetStopEvent() { return m_stopEvent; }

protected:
    Event m_stopEvent{true, false};

private:
    void ThreadProc();

    std::atomic<DWORD> m_threadId{0};
    std::atomic<bool> m_bodyDone{false};
    Event m_finished{true, false};   // set after OnExit; Stop waits on it for its time limit
    std::mutex m_threadMutex;        // guards m_thread against Stop from two owners at once
    std::jthread m_thread;
    std::atomic<int> m_runCount{1};  // the server never suspends a worker; stays 1
};
