// The transport's pool on a manual clock: it grows one thread per item that finds none idle
// up to its maximum, and after a burst gives back every idle thread above its base size
// once the idle time has passed, never a busy one, whatever the burst and the base.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/sync/event.h"
#include "testsupport/waitfor.h"
#include "transport/qvdc/transportpool.h"
#include "transport/qvdc/workitems.h"

namespace {

using namespace qvdc;

// Starts `n` items that each hold their thread until `release` is set; true once all run.
bool HoldThreads(CTransportPool& pool, int n, Event& release, std::atomic<int>& running)
{
    for (int i = 0; i < n; ++i) {
        if (!pool.Submit([&] {
                ++running;
                (void)release.Wait(60000);
                --running;
            }))
            return false;
    }
    return WaitFor([&] { return running.load() == n; });
}

TEST(TransportPool, AfterABurstIdleThreadsAboveTheBaseEndOnceTheIdleTimeHasPassed)
{
    const struct {
        std::size_t base;
        int burst;
    } cases[] = {{0, 1}, {0, 6}, {2, 1}, {2, 2}, {2, 7}, {4, 12}};
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.base) + "/" + std::to_string(c.burst);
        ManualClock clock;
        CTransportPool pool(c.base, 64, 30000, clock);
        Event release(true, false);
        std::atomic<int> running{0};
        ASSERT_TRUE(HoldThreads(pool, c.burst, release, running)) << label;
        EXPECT_EQ(pool.ThreadCount(), std::size_t(c.burst)) << label;
        // Busy threads never end, however long they run.
        clock.Advance(60000);
        EXPECT_EQ(pool.ReleaseIdle(), 0u) << label;
        release.Set();
        ASSERT_TRUE(WaitFor([&] { return running.load() == 0 && pool.BusyCount() == 0; })) << label;
        // Idle, but not yet for the idle time.
        clock.Advance(29999);
        EXPECT_EQ(pool.ReleaseIdle(), 0u) << label;
        EXPECT_EQ(pool.ThreadCount(), std::size_t(c.burst)) << label;
        clock.Advance(1);
        const std::size_t kept = std::min(std::size_t(c.burst), c.base);
        EXPECT_EQ(pool.ReleaseIdle(), std::size_t(c.burst) - kept) << label;
        EXPECT_EQ(pool.ThreadCount(), kept) << label;
        // Work still runs, on a thread kept or a new one.
        Event ran(true, false);
        ASSERT_TRUE(pool.Submit([&] { ran.Set(); })) << label;
        EXPECT_TRUE(ran.Wait(60000)) << label;
        EXPECT_LE(pool.ThreadCount(), std::max<std::size_t>(kept, 1)) << label;
    }
}

// Past the maximum items wait for a thread; a lowered maximum holds from then on, and the
// threads above it end once idle.
TEST(TransportPool, GrowsToItsMaximumAndItemsWaitBeyondIt)
{
    ManualClock clock;
    CTransportPool pool(1, 3, 1000, clock);
    Event release(true, false);
    std::atomic<int> running{0};
    ASSERT_TRUE(HoldThreads(pool, 3, release, running));
    std::atomic<bool> fourth{false};
    ASSERT_TRUE(pool.Submit([&] { fourth = true; }));
    EXPECT_EQ(pool.ThreadCount(), 3u);
    EXPECT_FALSE(fourth.load());
    release.Set();
    EXPECT_TRUE(WaitFor([&] { return fourth.load(); }));
    pool.SetMaxThreads(2);
    EXPECT_EQ(pool.MaxThreads(), 2u);
    ASSERT_TRUE(WaitFor([&] { return pool.BusyCount() == 0; }));
    clock.Advance(1000);
    EXPECT_EQ(pool.ReleaseIdle(), 2u);
    EXPECT_EQ(pool.ThreadCount(), 1u);
    pool.Stop();
    EXPECT_FALSE(pool.Submit([] {}));
    EXPECT_FALSE(pool.Submit(nullptr));
}

TEST(TransportPool, TheProcessPoolStatesItsBaseAndIdleTime)
{
    EXPECT_EQ(TransportPool().BaseThreads(), kPoolBaseThreads);
    EXPECT_EQ(TransportPool().IdleMs(), kPoolIdleMs);
}

}   // namespace
