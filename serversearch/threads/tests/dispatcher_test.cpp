// The serial request dispatcher: order, numbering, waits that time out or are released,
// owned payloads, and stopping a thread whose handler is blocked.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "serversearch/threads/requestdispatcher.h"
#include "testsupport/waitfor.h"

namespace {

using namespace std::chrono_literals;
using NSThreads::CSerialRequestDispatcherT;
using NSThreads::kEndLoopRequest;

// A payload that counts its live copies, so a lost one shows.
struct CountedPayload {
    // The tag's reference count follows the copies of the payload, so a weak_ptr to it expires
    // when the last copy is destroyed.
    std::shared_ptr<int> tag = std::make_shared<int>(0);
};

// Records kinds in handling order. Knobs: gate (kind 7 waits for it or for stop),
// unknownKind (answered as not handled).
class Recorder {
public:
    static constexpr int kBlockingKind = 7;
    static constexpr int kUnknownKind = 99;

    // The handler touches members declared after the dispatcher: end its thread first.
    ~Recorder()
    {
        // Stop(-1) waits without limit, so the gate is opened first. The answer is dropped because
        // Stop also says false when no thread was started.
        gate.Set();
        (void)dispatcher.Stop(-1);
    }

    CSerialRequestDispatcherT<CountedPayload> dispatcher{
        [this](int kind, CountedPayload&, bool& handled) { return Handle(kind, handled); }};
    // Manual reset and initially unset: once a test opens the gate it stays open, and a later
    // blocking request would pass straight through.
    Event gate{true, false};
    // Written by the dispatcher thread and polled by the test thread, hence atomic. While it is
    // true, nothing behind the blocking request can be taken from the queue.
    std::atomic<bool> blocked{false};

    // Returns a copy made under the lock, because the dispatcher thread may be appending while a
    // test looks.
    std::vector<int> Kinds()
    {
        std::lock_guard lock(m_lock);
        return m_kinds;
    }

private:
    // Runs on the dispatcher thread. The result is ten times the kind, so a poster can tell whose
    // answer it got: kind 4 gives 40.
    LONG Handle(int kind, bool& handled)
    {
        // Leaves before the recording below, so an unknown kind never shows up in Kinds().
        if (kind == kUnknownKind) {
            handled = false;
            return 0;
        }
        if (kind == kBlockingKind) {
            blocked = true;
            const WaitItem items[] = {WaitItem::ForEvent(dispatcher.StopEvent()), WaitItem::ForEvent(gate)};
            (void)WaitAny(items, 30000);
            blocked = false;
        }
        std::lock_guard lock(m_lock);
        m_kinds.push_back(kind);
        return kind * 10;
    }
    std::mutex m_lock;
    std::vector<int> m_kinds;
};

// The first three requests are posted before Start, so the queue is complete when handling begins.
// Posting 1, 2 and then 3 at the front leaves 3, 1, 2; request 4 joins at the back, and its wait
// ends after all of them ran.
TEST(SearchDispatcher, HandlesInPostingOrderWithAtFrontOvertakingQueuedRequests)
{
    Recorder r;
    EXPECT_EQ(r.dispatcher.Post(1), 1u);   // first number after construction
    EXPECT_EQ(r.dispatcher.Post(2), 2u);
    EXPECT_EQ(r.dispatcher.Post(3, {}, true), 3u);
    ASSERT_TRUE(r.dispatcher.Start());
    LONG result = 0;
    EXPECT_EQ(r.dispatcher.PostAndWait(4, {}, false, 10000, &result), 4u);
    EXPECT_EQ(result, 40);
    EXPECT_EQ(r.Kinds(), (std::vector<int>{3, 1, 2, 4}));

    r.dispatcher.ClearQueue();
    EXPECT_EQ(r.dispatcher.Post(5), 1u);   // numbering starts again
}

// The zero time-out expires while kind 7 holds the thread. PostAndWait then answers 0 instead of a
// number, yet kind 5 stays queued and is recorded once the gate opens.
TEST(SearchDispatcher, AWaitThatTimesOutLeavesTheRequestQueuedAndItStillRuns)
{
    Recorder r;
    ASSERT_TRUE(r.dispatcher.Start());
    r.dispatcher.Post(Recorder::kBlockingKind);
    ASSERT_TRUE(WaitFor([&] { return r.blocked.load(); }));
    EXPECT_EQ(r.dispatcher.PostAndWait(5, {}, false, 0), 0u);
    r.gate.Set();
    ASSERT_TRUE(WaitFor([&] { return r.Kinds().size() == 2; }));
    EXPECT_EQ(r.Kinds(), (std::vector<int>{Recorder::kBlockingKind, 5}));
}

// The queue behind the blocked handler becomes 99, end of loop, 6. When the gate opens, 99 is
// answered as not handled, the loop ends, and 6 is never handled. Both posters still get their
// request number, with the handled flag set to false.
TEST(SearchDispatcher, EndOfLoopReleasesEveryWaiterIncludingDroppedAndQueuedOnes)
{
    Recorder r;
    ASSERT_TRUE(r.dispatcher.Start());
    r.dispatcher.Post(Recorder::kBlockingKind);
    ASSERT_TRUE(WaitFor([&] { return r.blocked.load(); }));
    // Both start as true, so a false at the end proves that the dispatcher wrote it.
    bool handledUnknown = true, handledQueued = true;
    auto unknown = std::async(std::launch::async, [&] {
        return r.dispatcher.PostAndWait(Recorder::kUnknownKind, {}, false, 30000, nullptr, &handledUnknown);
    });
    // Waiting for the count fixes the order: the async poster must have queued 99 before the
    // end-of-loop request goes in behind it.
    ASSERT_TRUE(WaitFor([&] { return r.dispatcher.QueuedCount() == 1; }));
    r.dispatcher.Post(kEndLoopRequest);
    auto queued = std::async(std::launch::async, [&] {
        return r.dispatcher.PostAndWait(6, {}, false, 30000, nullptr, &handledQueued);
    });
    ASSERT_TRUE(WaitFor([&] { return r.dispatcher.QueuedCount() == 3; }));
    EXPECT_EQ(unknown.wait_for(50ms), std::future_status::timeout);
    r.gate.Set();
    ASSERT_EQ(unknown.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(queued.wait_for(10s), std::future_status::ready);
    EXPECT_NE(unknown.get(), 0u);   // released by the loop's end...
    EXPECT_NE(queued.get(), 0u);
    EXPECT_FALSE(handledUnknown);   // ...and told it was not handled
    EXPECT_FALSE(handledQueued);
    EXPECT_EQ(r.Kinds(), (std::vector<int>{Recorder::kBlockingKind}));
    // The waiters may be released shortly before the thread is finished, and Start refuses while
    // it runs, so this is polled first.
    EXPECT_TRUE(WaitFor([&] { return !r.dispatcher.IsRunning(); }));
    ASSERT_TRUE(r.dispatcher.Start());   // the record can start again
    EXPECT_NE(r.dispatcher.PostAndWait(8, {}, false, 10000), 0u);
}

TEST(SearchDispatcher, EachWaitHasItsOwnCompletion)
{
    // A poster that timed out must not be released by its old request when it waits again.
    Recorder r;
    ASSERT_TRUE(r.dispatcher.Start());
    r.dispatcher.Post(Recorder::kBlockingKind);
    ASSERT_TRUE(WaitFor([&] { return r.blocked.load(); }));
    EXPECT_EQ(r.dispatcher.PostAndWait(1, {}, false, 0), 0u);   // stays queued
    auto second = std::async(std::launch::async, [&] { return r.dispatcher.PostAndWait(2, {}, false, 30000); });
    ASSERT_TRUE(WaitFor([&] { return r.dispatcher.QueuedCount() == 2; }));
    r.gate.Set();
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    // Kind 7 took number 1 and the timed-out request number 2, which leaves 3 for this one.
    EXPECT_EQ(second.get(), 3u);
    EXPECT_EQ(r.Kinds(), (std::vector<int>{Recorder::kBlockingKind, 1, 2}));
}

// A handler waiting for a request on its own queue would wait for itself. The inner call must
// answer 0 at once and leave kind 2 unqueued, so just one request is handled.
TEST(SearchDispatcher, PostAndWaitFromTheDispatcherThreadQueuesNothing)
{
    // Any start value but 0 will do: the 0 checked below must come from the inner call.
    std::uint64_t inner = 99;
    CSerialRequestDispatcherT<int>* self = nullptr;
    std::atomic<int> handled{0};
    CSerialRequestDispatcherT<int> d([&](int kind, int&, bool&) {
        if (kind == 1)
            inner = self->PostAndWait(2, 0, false, 10000);
        ++handled;
        return 0;
    });
    self = &d;
    ASSERT_TRUE(d.Start());
    EXPECT_NE(d.PostAndWait(1, 0, false, 10000), 0u);
    EXPECT_EQ(inner, 0u);
    EXPECT_EQ(handled.load(), 1);
    EXPECT_EQ(d.QueuedCount(), 0u);
}

TEST(SearchDispatcher, ClearQueueFreesPayloadsAndReleasesWaiters)
{
    Recorder r;
    ASSERT_TRUE(r.dispatcher.Start());
    r.dispatcher.Post(Recorder::kBlockingKind);
    ASSERT_TRUE(WaitFor([&] { return r.blocked.load(); }));
    CountedPayload payload;
    // Taken before the move, which empties payload.tag and leaves the queued request as the owner
    // of the tag.
    std::weak_ptr<int> watch = payload.tag;
    r.dispatcher.Post(3, std::move(payload));
    bool handled = true;
    auto waiter = std::async(std::launch::async,
                             [&] { return r.dispatcher.PostAndWait(4, {}, false, 30000, nullptr, &handled); });
    ASSERT_TRUE(WaitFor([&] { return r.dispatcher.QueuedCount() == 2; }));
    r.dispatcher.ClearQueue();
    // The handler is still blocked here, so the payload was freed by ClearQueue itself and not by
    // being handled.
    EXPECT_TRUE(watch.expired());
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(handled);
    r.gate.Set();
}

TEST(SearchDispatcher, StopReportsAThreadThatDidNotEndAndTheOwnerJoinsItLater)
{
    // This flag and the event below are declared before the dispatcher, so they outlive the thread
    // that uses them.
    std::atomic<bool> inHandler{false};
    Event release{true, false};
    auto d = std::make_unique<CSerialRequestDispatcherT<int>>([&](int, int&, bool&) {
        inHandler = true;
        release.Wait(30000);   // ignores the stop event: blocking work of its own
        return 0;
    });
    EXPECT_FALSE(d->Stop(0));   // no thread
    ASSERT_TRUE(d->Start());
    EXPECT_FALSE(d->Start());   // already running
    d->Post(1);
    ASSERT_TRUE(WaitFor([&] { return inHandler.load(); }));
    // 50 ms is too short for a handler that waits up to 30 s, so Stop gives up and the thread
    // stays owned. The second Stop, after the release, can join it.
    EXPECT_FALSE(d->Stop(50));
    EXPECT_TRUE(d->IsRunning());
    release.Set();   // the owner's abort
    EXPECT_TRUE(d->Stop(10000));
    EXPECT_FALSE(d->IsRunning());
    d.reset();
}

// Four threads post 200 requests of value 1 each, which makes 800. Every tenth one, 20 per thread,
// also waits for its completion, so waiting and plain posts are mixed.
TEST(SearchDispatcher, ManyPostersFromManyThreads)
{
    std::atomic<int> sum{0};
    CSerialRequestDispatcherT<int> d([&](int, int& v, bool&) {
        sum += v;
        return 0;
    });
    ASSERT_TRUE(d.Start());
    std::vector<std::jthread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                (void)(i % 10 == 0 ? d.PostAndWait(1, 1, false, 30000) : d.Post(1, 1));
        });
    // Destroying the jthreads joins them, so all 800 requests are posted before the last one
    // below. That one adds 0 and is handled behind them, which makes the sum final when its wait
    // returns.
    posters.clear();
    EXPECT_NE(d.PostAndWait(2, 0, false, 30000), 0u);
    EXPECT_EQ(sum.load(), 800);
}

}   // namespace
