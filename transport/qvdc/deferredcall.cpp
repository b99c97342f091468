/*
 * Runs queued callables on one worker thread, with the queue, flags and results kept in a shared
 * state block under a single lock. Post and CallAndWait append items through Enqueue; WorkerLoop
 * takes them from the front, runs them through RunGuarded with the lock released, then stores the
 * result and wakes the waiters. Start must come first, and a stop is final because the stopping
 * flag is never cleared.
 */
#include "transport/qvdc/deferredcall.h"

#include <system_error>
#include <utility>

#include "trace/trace.h"

namespace qvdc {

CDeferedCall::~CDeferedCall() { Stop(); }

HRESULT CDeferedCall::Start()
{
    // Guards m_worker; Start and Stop both take it before the state lock.
    std::lock_guard threadGuard(m_threadLock);
    std::lock_guard guard(m_s->lock);
    if (m_s->started || m_s->stopping)
        return TRACE_FAILED_CHECK(!IsRunning(), E_UNEXPECTED);
    try {
        // The state lock is still held, so the new thread blocks at its first lock until workerId
        // and started are set.
        m_worker = std::thread(&CDeferedCall::WorkerLoop, m_s);
    } catch (const std::system_error& e) {
        return TRACE_FAILED_CHECK(_beginthreadex(), HRESULT_FROM_WIN32(e.code().value()));
    }
    m_s->workerId = m_worker.get_id();
    m_s->started = true;
    return S_OK;
}

// An exception leaving the worker's thread function would end the process, so each becomes a
// result; an empty callable gives E_POINTER.
HRESULT CDeferedCall::RunGuarded(const Callable& call) noexcept
{
    try {
        return call ? call() : E_POINTER;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// The caller holds s.lock.
HRESULT CDeferedCall::Enqueue(SShared& s, std::shared_ptr<SItem> item)
{
    if (s.stopping || !s.started)
        return CO_E_SERVER_STOPPING;
    s.pending.push_back(std::move(item));
    s.queueChanged.notify_one();
    return S_OK;
}

HRESULT CDeferedCall::Post(Callable call)
{
    auto item = std::make_shared<SItem>();
    item->call = std::move(call);
    std::lock_guard guard(m_s->lock);
    return Enqueue(*m_s, std::move(item));
}

HRESULT CDeferedCall::CallAndWait(Callable call)
{
    if (IsWorkerThread())
        return RunGuarded(call);
    auto item = std::make_shared<SItem>();
    item->call = std::move(call);
    std::unique_lock guard(m_s->lock);
    HRESULT hr = Enqueue(*m_s, item);
    if (FAILED(hr))
        return hr;
    // A stop completes every queued item and ends the wait for a running one.
    m_s->itemDone.wait(guard, [&] { return item->done || m_s->released; });
    // A finished item's own result wins even when RequestStop has set released.
    return item->done ? item->result : CO_E_SERVER_STOPPING;
}

bool CDeferedCall::IsWorkerThread() const
{
    std::lock_guard guard(m_s->lock);
    return m_s->started && std::this_thread::get_id() == m_s->workerId;
}

void CDeferedCall::WorkerLoop(std::shared_ptr<SShared> s)
{
    std::unique_lock guard(s->lock);
    for (;;) {
        s->queueChanged.wait(guard, [&] { return s->stopping || !s->pending.empty(); });
        // Tested before the queue, so items still pending are left for the stopping thread to
        // complete.
        if (s->stopping)
            return;
        std::shared_ptr<SItem> item = std::move(s->pending.front());
        s->pending.pop_front();
        guard.unlock();
        const HRESULT hr = RunGuarded(item->call);
        item->call = nullptr;  // bound arguments die on the worker, outside the lock
        guard.lock();
        item->result = hr;
        item->done = true;
        s->itemDone.notify_all();
    }
}

void CDeferedCall::RequestStop()
{
    // Declared before the guard, so dropped callables are destroyed after the lock is released.
    std::deque<std::shared_ptr<SItem>> dropped;
    std::lock_guard guard(m_s->lock);
    m_s->stopping = true;
    m_s->released = true;
    m_s->queueChanged.notify_all();
    dropped.swap(m_s->pending);
    for (auto& item : dropped) {
        item->result = CO_E_SERVER_STOPPING;
        item->done = true;
    }
    m_s->itemDone.notify_all();
}

void CDeferedCall::Stop()
{
    std::thread worker;
    {
        std::lock_guard threadGuard(m_threadLock);
        std::lock_guard guard(m_s->lock);
        m_s->stopping = true;
        m_s->queueChanged.notify_all();
        // Moved out so the join runs without locks, which the worker needs to finish; a repeated
        // Stop finds nothing to join.
        worker = std::move(m_worker);
    }
    // A Stop from inside a deferred call cannot wait for itself; the worker ends when that
    // call returns, on its own reference to the shared state.
    if (worker.joinable()) {
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
    std::deque<std::shared_ptr<SItem>> dropped;
    std::lock_guard guard(m_s->lock);
    dropped.swap(m_s->pending);
    for (auto& item : dropped) {
        item->result = CO_E_SERVER_STOPPING;
        item->done = true;
    }
    m_s->itemDone.notify_all();
}

}  // namespace qvdc
