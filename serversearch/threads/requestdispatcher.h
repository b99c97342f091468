#pragma once
// NSThreads::CSerialRequestDispatcherT: a worker thread with its own queue of requests,
// handled one at a time in queue order by the owner's handler. The searcher, the searcher
// manager and the options exchanger each own one.
//
// Requests carry a kind (-1 ends the loop; other values belong to the owner) and a payload
// the queue owns: a request that is never handled (ClearQueue, a stopped thread, the
// destructor) frees its payload with it. Each PostAndWait gets a completion of its own, so
// a late request can never release another wait.
//
// Loop: take the front request; when the queue is empty, call the idle hook (when given)
// and wait for a post, the stop event, or idleWaitMs. Kind -1 ends the loop after the
// requests queued before it (at the front: next). The handler returns a result and may
// clear `handled` for kinds it does not know; such a request is dropped, and its waiter is
// released only when the loop ends, without the handled flag. When the loop ends (kind -1 or
// Stop), every waiter still queued or dropped is released.
//
// Threads: Post, PostAndWait, ClearQueue, Start and Stop from any thread; the handler and the
// idle hook run on the dispatcher thread. The queue lock is never held while a handler runs
// or a poster waits. Posting before Start is allowed; the requests wait for the thread.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/wait.h"
#include "serversearch/threads/threadt.h"

namespace NSThreads {

inline constexpr int kEndLoopRequest = -1;

template <class Payload>
class CSerialRequestDispatcherT {
public:
    using Handler = std::function<LONG(int kind, Payload& payload, bool& handled)>;
    using IdleHook = std::function<void()>;

    // idleWaitMs: how long the empty loop waits before calling the idle hook again (-1: until
    // a post or stop; the searcher manager uses 10 ms for its time-out watch).
    explicit CSerialRequestDispatcherT(Handler handler, IdleHook idle = {}, std::int64_t idleWaitMs = -1)
        : m_handler(std::move(handler)), m_idle(std::move(idle)), m_idleWaitMs(idleWaitMs)
    {
    }
    // Stops the loop (the handler being run finishes first) and joins the thread; queued
    // requests are freed and their waiters released.
    ~CSerialRequestDispatcherT()
    {
        (void)m_thread.Stop(-1);
        ClearQueue();
    }
    CSerialRequestDispatcherT(const CSerialRequestDispatcherT&) = delete;
    CSerialRequestDispatcherT& operator=(const CSerialRequestDispatcherT&) = delete;

    bool Start() { return m_thread.Start(); }
    // Sets the stop event: the loop ends after the request being handled. True when the
    // thread ended within timeoutMs (and was joined).
    bool Stop(std::int64_t timeoutMs) { return m_thread.Stop(timeoutMs); }
    // Waits for the loop to end by itself (a posted kind -1); true when it did.
    bool WaitForEnd(std::int64_t timeoutMs) { return m_thread.WaitForEnd(timeoutMs); }
    bool IsRunning() const { return m_thread.IsRunning(); }
    bool IsDispatcherThread() const { return m_thread.IsCurrentThread(); }
    // Set while the dispatcher is asked to stop; handlers pass it to their waits.
    Event& StopEvent() { return m_thread.StopEvent(); }

    // Queues a request; its sequence number (never 0).
    std::uint64_t Post(int kind, Payload payload = Payload(), bool atFront = false)
    {
        return Insert(kind, std::move(payload), atFront, nullptr);
    }

    // Queues a request and waits up to timeoutMs (-1: no limit) for it to be handled. The
    // sequence when it was handled or released by the loop's end, 0 on time-out (the request
    // stays queued and still runs) and at once from the dispatcher's own thread (nothing is
    // queued: it would wait on itself). handled (optional) tells the two released cases apart;
    // result (optional) gets the handler's result.
    std::uint64_t PostAndWait(int kind, Payload payload, bool atFront, std::int64_t timeoutMs, LONG* result = nullptr,
                              bool* handled = nullptr)
    {
        if (handled)
            *handled = false;
        if (IsDispatcherThread())
            return 0;
        auto completion = std::make_shared<SCompletion>();
        const std::uint64_t sequence = Insert(kind, std::move(payload), atFront, completion);
        if (!completion->done.Wait(timeoutMs))
            return 0;
        std::lock_guard lock(m_queueLock);
        if (result)
            *result = completion->result;
        if (handled)
            *handled = completion->handled;
        return sequence;
    }

    // Frees every queued request, releases their waiters and starts numbering again at 1.
    void ClearQueue()
    {
        std::list<SRequest> dropped;
        {
            std::lock_guard lock(m_queueLock);
            dropped.swap(m_requests);
            m_sequence = 0;
        }
        for (SRequest& r : dropped)
            Release(r.completion);
    }

    std::size_t QueuedCount() const
    {
        std::lock_guard lock(m_queueLock);
        return m_requests.size();
    }

private:
    struct SCompletion {
        Event done{true, false};
        LONG result = 0;      // under the queue lock
        bool handled = false; // under the queue lock
    };
    struct SRequest {
        std::uint64_t sequence = 0;
        int kind = 0;
        Payload payload;
        std::shared_ptr<SCompletion> completion;   // null when nobody waits
    };

    std::uint64_t Insert(int kind, Payload payload, bool atFront, std::shared_ptr<SCompletion> completion)
    {
        std::lock_guard lock(m_queueLock);
        if (++m_sequence == 0)
            m_sequence = 1;
        SRequest r{m_sequence, kind, std::move(payload), std::move(completion)};
        if (atFront)
            m_requests.push_front(std::move(r));
        else
            m_requests.push_back(std::move(r));
        m_wake.Set();
        return m_sequence;
    }

    static void Release(const std::shared_ptr<SCompletion>& completion)
    {
        if (completion)
            completion->done.Set();
    }

    void Run()
    {
        std::vector<std::shared_ptr<SCompletion>> unhandled;
        Event& stop = m_thread.StopEvent();
        while (!stop.IsSet()) {
            std::list<SRequest> taken;
            {
                std::lock_guard lock(m_queueLock);
                if (!m_requests.empty())
                    taken.splice(taken.begin(), m_requests, m_requests.begin());
            }
            if (taken.empty()) {
                if (m_idle)
                    m_idle();
                const WaitItem items[] = {WaitItem::ForEvent(stop), WaitItem::ForEvent(m_wake)};
                (void)WaitAny(items, m_idle ? m_idleWaitMs : -1);
                continue;
            }
            SRequest& request = taken.front();
            if (request.kind == kEndLoopRequest) {
                unhandled.push_back(request.completion);
                break;
            }
            bool handled = true;
            const LONG result = m_handler(request.kind, request.payload, handled);
            if (handled && request.completion) {
                {
                    std::lock_guard lock(m_queueLock);
                    request.completion->result = result;
                    request.completion->handled = true;
                }
                Release(request.completion);
            } else if (!handled) {
                unhandled.push_back(request.completion);
            }
        }
        // No poster stays blocked: the dropped ones, the end request and every queued one.
        for (const auto& c : unhandled)
            Release(c);
        std::lock_guard lock(m_queueLock);
        for (SRequest& r : m_requests)
            Release(r.completion);
    }

    Handler m_handler;
    IdleHook m_idle;
    std::int64_t m_idleWaitMs;
    mutable std::mutex m_queueLock;   // guards everything below
    std::uint64_t m_sequence = 0;
    std::list<SRequest> m_requests;
    Event m_wake{false, false};
    // Last, so it is destroyed (and joined) first.
    CThreadT<CSerialRequestDispatcherT> m_thread{*this, &CSerialRequestDispatcherT::Run};
};

}   // namespace NSThreads
