/*
 * Runs a worker body on an owned std::jthread, one run at a time. Start goes through Reset, which
 * joins a finished thread and clears the last run's state; ThreadProc then runs the body and
 * OnExit and sets m_finished last. Stop waits on m_finished before it joins, so its time limit
 * holds although join has none.
 */
#include "server/shared/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <exception>
#include <system_error>

#include "trace/trace.h"

CThread::CThread()
{
    m_stopEvent.Reset();
}

CThread::~CThread()
{
    std::lock_guard<std::mutex> guard(m_threadMutex);
    if (m_thread.joinable()) {
        m_stopEvent.Set();
        m_thread.join();
    }
}

BOOL CThread::Stop(DWORD timeoutMs)
{
    std::lock_guard<std::mutex> guard(m_threadMutex);
    // Nothing to join: TRUE when the last run has ended, as on a repeated Stop, FALSE before a
    // first run or after Reset.
    if (!m_thread.joinable())
        return m_bodyDone.load() ? TRUE : FALSE;
    m_stopEvent.Set();
    m_thread.request_stop();
    // m_finished is set after the body returns, so a body waiting for it here could not succeed.
    if (m_thread.get_id() == std::this_thread::get_id())
        return FALSE;
    const std::int64_t wait = timeoutMs == kThreadWaitForever ? -1 : static_cast<std::int64_t>(timeoutMs);
    if (!m_finished.Wait(wait))
        return FALSE;
    m_thread.join();   // the body has returned; only the thread's exit remains
    return TRUE;
}

BOOL CThread::IsRunning()
{
    return m_threadId.load() != 0 && !m_bodyDone.load() && m_runCount != 0 ? TRUE : FALSE;
}

void CThread::EntryPoint()
{
    Run();
}

void CThread::OnExit()
{
}

DWORD CThread::Run()
{
    return 0;
}

void CThread::Reset()
{
    std::lock_guard<std::mutex> guard(m_threadMutex);
    if (m_thread.joinable()) {
        // The thread stays joinable here, which is how Start learns that it must refuse.
        if (!m_finished.IsSet() || m_thread.get_id() == std::this_thread::get_id())
            return;
        m_thread.join();
    }
    m_stopEvent.Reset();
    m_finished.Reset();
    m_threadId = 0;
    m_bodyDone = false;
    m_runCount = 1;
}

BOOL CThread::Start()
{
    Reset();
    std::lock_guard<std::mutex> guard(m_threadMutex);
    if (m_thread.joinable())
        return FALSE;
    try {
        m_thread = std::jthread([this] { ThreadProc(); });
    } catch (const std::system_error&) {
        return FALSE;
    }
    return TRUE;
}

BOOL CThread::Start(unsigned /*stackSize*/, void* /*securityAttributes*/, unsigned creationFlags)
{
    if (creationFlags != 0)
        return FALSE;
    return Start();
}

bool CThread::IsStopRequested() const
{
    return m_stopEvent.IsSet();
}

void CThread::ThreadProc()
{
    m_threadId = static_cast<DWORD>(::syscall(SYS_gettid));
    // An exception must not take the whole program down from a worker; the body ends, and
    // the trace says why, since nothing else will.
    try {
        EntryPoint();
    } catch (const std::exception& e) {
        TRACE_MESSAGE("error", "worker thread %u ended by an exception: %s\n", static_cast<unsigned>(m_threadId.load()),
                      e.what());
    } catch (...) {
        TRACE_MESSAGE("error", "worker thread %u ended by an exception\n", static_cast<unsigned>(m_threadId.load()));
    }
    // A separate try, so OnExit runs even after the body threw, and the two completion marks below
    // are reached even when OnExit throws.
    try {
        OnExit();
    } catch (const std::exception& e) {
        TRACE_MESSAGE("error", "worker thread %u: exception after the body: %s\n",
                      static_cast<unsigned>(m_threadId.load()), e.what());
    } catch (...) {
        TRACE_MESSAGE("error", "worker thread %u: exception after the body\n", static_cast<unsigned>(m_threadId.load()));
    }
    // Set before m_finished, so an owner woken by Stop's wait already sees IsRunning as FALSE.
    m_bodyDone = true;
    m_finished.Set();
}
