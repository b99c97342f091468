/*
 * Exercises a queue that runs callables one at a time on its own worker thread, covering order,
 * calls made from the worker itself, and what stopping does to running and queued work. Post hands
 * a callable over without waiting for it, while CallAndWait blocks until there is a result to
 * return. The tests pin the worker inside a callable with an event, act from other threads, then
 * set the event. Short timed waits that must time out show that something is still blocked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/sync/event.h"
#include "transport/qvdc/deferredcall.h"

namespace qvdc_deferred_tests {

using qvdc::CDeferedCall;
using qvdc::CO_E_SERVER_STOPPING;

TEST(DeferedCall, CallsRunInOrderAndNeverTogether)
{
    CDeferedCall queue;
    ASSERT_EQ(S_OK, queue.Start());
    Event releaseA;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::string order;
    // fetch_add returns the count before the increment, so a callable entering while another has
    // yet to subtract sees 1 and records the overlap. The plain string needs no lock as long as
    // the callables run serially.
    auto enter = [&] {
        if (running.fetch_add(1) != 0)
            overlapped = true;
    };
    ASSERT_EQ(S_OK, queue.Post([&] {
        enter();
        releaseA.Wait(5000);
        order += 'A';
        running.fetch_sub(1);
        return S_OK;
    }));
    std::future<HRESULT> b = std::async(std::launch::async, [&] {
        return queue.CallAndWait([&] {
            enter();
            order += 'B';
            running.fetch_sub(1);
            // A success code other than S_OK shows that the callable's own value comes back
            // unchanged.
            return HRESULT(0x00000007);
        });
    });
    // B cannot finish while A holds the worker.
    EXPECT_EQ(std::future_status::timeout, b.wait_for(std::chrono::milliseconds(20)));
    releaseA.Set();
    EXPECT_EQ(HRESULT(7), b.get());
    EXPECT_EQ("AB", order);
    EXPECT_FALSE(overlapped);
}

TEST(DeferedCall, CallAndWaitOnTheWorkerRunsInline)
{
    CDeferedCall queue;
    ASSERT_EQ(S_OK, queue.Start());
    HRESULT inner = E_FAIL;
    EXPECT_EQ(S_FALSE, queue.CallAndWait([&] {
        // Queued behind the outer call, this one would wait for a worker that is itself waiting
        // here. The two calls return different codes so that their results cannot be confused.
        inner = queue.CallAndWait([&] { return queue.IsWorkerThread() ? S_OK : E_FAIL; });
        return S_FALSE;
    }));
    EXPECT_EQ(S_OK, inner);
    EXPECT_FALSE(queue.IsWorkerThread());
    // Exceptions stay on the worker.
    EXPECT_EQ(E_UNEXPECTED, queue.CallAndWait([]() -> HRESULT { throw 1; }));
    EXPECT_EQ(E_POINTER, queue.CallAndWait(nullptr));
}

TEST(DeferedCall, StopWaitsForTheRunningCallAndCompletesTheQueued)
{
    auto queue = std::make_unique<CDeferedCall>();
    ASSERT_EQ(S_OK, queue->Start());
    Event started, release;
    std::atomic<bool> finished{false};
    std::atomic<bool> queuedRan{false};
    ASSERT_EQ(S_OK, queue->Post([&] {
        started.Set();
        release.Wait(5000);
        finished = true;
        return S_OK;
    }));
    // Without this wait the stop could arrive before the first call has begun, and `finished`
    // might stay false.
    ASSERT_TRUE(started.Wait(5000));
    std::future<HRESULT> waiter = std::async(std::launch::async, [&] {
        return queue->CallAndWait([&] {
            queuedRan = true;
            return S_OK;
        });
    });
    // Queued for certain behind the running call; it must never run.
    ASSERT_EQ(S_OK, queue->Post([&] {
        queuedRan = true;
        return S_OK;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Stopped rather than destroyed here: the waiter may reach the queue only after the stop.
    std::future<void> stopped = std::async(std::launch::async, [&] { queue->Stop(); });
    EXPECT_EQ(std::future_status::timeout, stopped.wait_for(std::chrono::milliseconds(20)));
    release.Set();
    stopped.get();
    EXPECT_TRUE(finished);
    // The waiter's thread uses the queue until this returns, so the queue is destroyed only
    // afterwards.
    const HRESULT hr = waiter.get();
    queue.reset();
    // The waiter either queued before the stop (completed unrun) or was refused by it.
    EXPECT_EQ(CO_E_SERVER_STOPPING, hr);
    EXPECT_FALSE(queuedRan);
}

TEST(DeferedCall, RequestStopEndsTheWaitForACallThatHangs)
{
    CDeferedCall queue;
    ASSERT_EQ(S_OK, queue.Start());
    // The callable shares ownership of its state because it runs on after the CallAndWait that
    // passed it has returned.
    auto started = std::make_shared<Event>();
    auto release = std::make_shared<Event>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::future<HRESULT> waiter = std::async(std::launch::async, [&] {
        return queue.CallAndWait([started, release, finished] {
            started->Set();
            release->Wait(20000);
            *finished = true;
            return S_OK;
        });
    });
    ASSERT_TRUE(started->Wait(20000));
    queue.RequestStop();
    // The waiter leaves while the callable still runs on the worker.
    EXPECT_EQ(CO_E_SERVER_STOPPING, waiter.get());
    EXPECT_FALSE(*finished);
    EXPECT_EQ(CO_E_SERVER_STOPPING, queue.CallAndWait([] { return S_OK; }));
    release->Set();
    // Stop, unlike RequestStop, returns only once the running call is over, so `finished` can be
    // checked straight after it.
    queue.Stop();
    EXPECT_TRUE(*finished);
}

TEST(DeferedCall, RefusesWorkBeforeStartAndAfterStop)
{
    CDeferedCall queue;
    EXPECT_EQ(CO_E_SERVER_STOPPING, queue.Post([] { return S_OK; }));
    ASSERT_EQ(S_OK, queue.Start());
    EXPECT_EQ(E_UNEXPECTED, queue.Start());
    queue.Stop();
    EXPECT_EQ(CO_E_SERVER_STOPPING, queue.CallAndWait([] { return S_OK; }));
    // A stopped queue cannot be started again.
    EXPECT_EQ(E_UNEXPECTED, queue.Start());
}

TEST(DeferedCall, StopFromInsideADeferredCallDoesNotDeadlock)
{
    auto queue = std::make_unique<CDeferedCall>();
    ASSERT_EQ(S_OK, queue->Start());
    Event done;
    CDeferedCall* raw = queue.get();
    EXPECT_EQ(S_OK, raw->CallAndWait([&] {
        // On the worker, Stop cannot wait for the running call, which is its own caller. That call
        // still delivers its S_OK instead of CO_E_SERVER_STOPPING.
        raw->Stop();
        return S_OK;
    }));
    queue.reset();
}

}  // namespace qvdc_deferred_tests
