#pragma once
// CDeferedCall: a queue of callables run one at a time, in order, on an owned worker thread,
// for work that must not run on the caller's thread (the channel manager's worker).
//
// - Post queues a callable and returns at once; CallAndWait queues it and waits for its
//   result. A CallAndWait issued on the worker itself runs the callable inline, since
//   queueing it behind the running call would wait for ever.
// - Stop (and the destructor) ends the worker after the running call returns, and completes
//   every callable still queued with CO_E_SERVER_STOPPING without running it, so no waiter
//   stays blocked. After Stop, Post and CallAndWait answer CO_E_SERVER_STOPPING.
// - RequestStop does the same without waiting for the worker, and also ends the wait of a
//   CallAndWait whose callable is running (CO_E_SERVER_STOPPING): a callable that hangs
//   keeps no waiter. Such a callable still runs to its end on the worker, so a callable
//   given to CallAndWait must own what it writes (no references into the waiter's frame).

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/hresult.h"

namespace qvdc {

inline constexpr HRESULT CO_E_SERVER_STOPPING = HR(0x80080008);

class CDeferedCall {
public:
    using Callable = std::function<HRESULT()>;

    CDeferedCall() = default;
    ~CDeferedCall();
    CDeferedCall(const CDeferedCall&) = delete;
    CDeferedCall& operator=(const CDeferedCall&) = delete;

    // Starts the worker. E_UNEXPECTED when it is already running or has been stopped.
    HRESULT Start();
    HRESULT Post(Callable call);
    HRESULT CallAndWait(Callable call);
    void Stop();
    void RequestStop();
    bool IsWorkerThread() const;

private:
    struct SItem {
        Callable call;
        bool done = false;
        HRESULT result = S_OK;
    };

    // Shared with the worker, so a Stop issued from a deferred call (the worker is then
    // left to end on its own) never leaves the worker on freed state.
    struct SShared {
        std::mutex lock;
        std::condition_variable queueChanged;  // new item or stop, for the worker
        std::condition_variable itemDone;      // an item completed, for the waiters
        std::deque<std::shared_ptr<SItem>> pending;
        bool started = false;
        bool stopping = false;
        bool released = false;  // RequestStop: waiters of a running call leave too
        std::thread::id workerId;
    };

    static void WorkerLoop(std::shared_ptr<SShared> s);
    static HRESULT Enqueue(SShared& s, std::shared_ptr<SItem> item);
    static HRESULT RunGuarded(const Callable& call) noexcept;

    std::shared_ptr<SShared> m_s = std::make_shared<SShared>();
    std::mutex m_threadLock;
    std::thread m_worker;
};

}  // namespace qvdc
