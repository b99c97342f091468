#include "platform/sync/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/sync/wait.h"
#include "testsupport/waitfor.h"

TEST(Event, ManualResetStaysSetUntilReset)
{
    Event e(true, false);
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.TryConsume());
    EXPECT_TRUE(e.IsSet());
    e.Reset();   // one Reset clears however many Sets came before
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, AutoResetIsConsumedByOneWait)
{
    Event e(false, false);
    e.Set();
    e.Set();   // a second Set on a set event does not queue a second signal
    EXPECT_TRUE(e.IsSet());
    EXPECT_TRUE(e.IsSet());   // looking does not consume
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(e.Wait(0));

    e.Set();
    EXPECT_TRUE(e.TryConsume());
    EXPECT_FALSE(e.TryConsume());

    e.Set();
    e.Reset();
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, InitialState)
{
    const struct { bool manual, initial; } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& c : cases) {
        Event e(c.manual, c.initial);
        EXPECT_EQ(e.IsManualReset(), c.manual);
        EXPECT_EQ(e.IsSet(), c.initial) << "manual " << c.manual;
        EXPECT_EQ(e.Wait(0), c.initial) << "manual " << c.manual;
        EXPECT_EQ(e.IsSet(), c.initial && c.manual) << "manual " << c.manual;
    }
}

TEST(Event, WaitIsWokenBySetFromAnotherThread)
{
    Event e(false);
    std::atomic<bool> woke{false};
    std::jthread waiter([&] { woke = e.Wait(-1); });
    e.Set();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_FALSE(e.IsSet());
}

TEST(Event, OneSetWakesExactlyOneOfSeveralAutoResetWaiters)
{
    constexpr int kWaiters = 4;
    constexpr int kSets = 200;
    Event stop(true);
    Event work(false);
    std::atomic<int> wakes{0};
    std::vector<std::jthread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            const WaitItem items[] = {WaitItem::ForEvent(stop), WaitItem::ForEvent(work)};
            while (WaitAny(items, -1) == 1)
                ++wakes;
        });
    }
    // Declared after the waiters so it runs first, even when an assertion leaves early.
    struct StopOnExit {
        Event& e;
        ~StopOnExit() { e.Set(); }
    } stopOnExit{stop};
    for (int i = 1; i <= kSets; ++i) {
        work.Set();
        ASSERT_TRUE(WaitFor([&] { return wakes.load() >= i; })) << "set " << i;
        // A signal handed to two waiters would show here as more wakes than Sets.
        ASSERT_EQ(wakes.load(), i) << "set " << i;
    }
    stop.Set();
    waiters.clear();
    EXPECT_EQ(wakes.load(), kSets);
    EXPECT_FALSE(work.IsSet());
}
