/*
 * Checks the pool's growth limit, queueing, thread reuse and stopping, using items that block in a
 * Gate so the number running is known. Tests submit items, wait until the Gate's counters show
 * them started, then release or stop them and compare the counts.
 */
#include "platform/sync/threadpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "testsupport/waitfor.h"

namespace {

// Items that run until released one at a time or until their stop token fires, and
// record what ended them.
class Gate {
public:
    ThreadPool::Item MakeItem()
    {
        // The item keeps a pointer to the Gate, so the Gate must outlive the pool; the tests
        // declare it first.
        return [this](std::stop_token st) {
            ++m_started;
            std::unique_lock lock(m_mutex);
            // Returns the predicate's value, so a release still pending counts as released even
            // when stop was requested as well.
            const bool released = m_cv.wait(lock, st, [this] { return m_releases > 0; });
            if (released) {
                --m_releases;
                ++m_released;
            } else {
                ++m_stopped;
            }
        };
    }
    void ReleaseOne()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_releases;
        }
        // Wakes every waiter, but the first to get the mutex uses up the release and the others
        // wait again.
        m_cv.notify_all();
    }
    int Started() const { return m_started; }
    int Released() const { return m_released; }
    int Stopped() const { return m_stopped; }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_cv;
    int m_releases = 0;
    std::atomic<int> m_started{0};
    std::atomic<int> m_released{0};
    std::atomic<int> m_stopped{0};
};

}   // namespace

TEST(ThreadPool, GrowsToMaximumQueuesBeyondAndStopsThroughTokens)
{
    Gate gate;
    ThreadPool pool(3);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(pool.Submit(gate.MakeItem()));

    ASSERT_TRUE(WaitFor([&] { return gate.Started() == 3; }));
    EXPECT_EQ(pool.ThreadCount(), 3u);
    EXPECT_EQ(pool.BusyCount(), 3u);

    // A finished item frees its thread for the next queued one; the pool does not grow.
    gate.ReleaseOne();
    ASSERT_TRUE(WaitFor([&] { return gate.Started() == 4; }));
    EXPECT_EQ(gate.Released(), 1);
    EXPECT_EQ(pool.ThreadCount(), 3u);

    pool.Stop();
    // Four started less one released leaves three; the exact count relies on Stop returning only
    // after running items end.
    EXPECT_EQ(gate.Stopped(), 3);
    EXPECT_EQ(gate.Started(), 4);   // the fifth item was still queued and is dropped
    EXPECT_EQ(pool.ThreadCount(), 0u);
    EXPECT_FALSE(pool.Submit(gate.MakeItem()));
}

TEST(ThreadPool, DestructorStopsRunningItems)
{
    Gate gate;
    {
        ThreadPool pool(4);
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(pool.Submit(gate.MakeItem()));
        ASSERT_TRUE(WaitFor([&] { return gate.Started() == 4; }));
    }
    EXPECT_EQ(gate.Stopped(), 4);
}

TEST(ThreadPool, IdleThreadTakesTheNextItem)
{
    ThreadPool pool(4);
    std::atomic<int> done{0};
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(pool.Submit([&](std::stop_token) { ++done; }));
        // done rises while the item still runs, so BusyCount must also reach 0 before the next
        // Submit can find an idle thread.
        ASSERT_TRUE(WaitFor([&] { return done == i && pool.BusyCount() == 0; }));
    }
    EXPECT_EQ(pool.ThreadCount(), 1u);
}

TEST(ThreadPool, ThrowingItemLeavesThePoolWorking)
{
    ThreadPool pool(1);
    std::atomic<bool> ran{false};
    ASSERT_TRUE(pool.Submit([](std::stop_token) { throw std::runtime_error("item failed"); }));
    // With a maximum of one thread, this runs only if the exception did not cost the pool its
    // ability to run items.
    ASSERT_TRUE(pool.Submit([&](std::stop_token) { ran = true; }));
    EXPECT_TRUE(WaitFor([&] { return ran.load(); }));
    EXPECT_FALSE(pool.Submit(ThreadPool::Item{}));
}

TEST(ThreadPool, ItemMayStopItsOwnPool)
{
    Gate gate;
    ThreadPool pool(2);
    ASSERT_TRUE(pool.Submit(gate.MakeItem()));
    ASSERT_TRUE(WaitFor([&] { return gate.Started() == 1; }));
    std::atomic<bool> stopped{false};
    ASSERT_TRUE(pool.Submit([&](std::stop_token st) {
        pool.Stop();
        // Set after Stop returns, so the check below also shows that Stop waited for the Gate item
        // without waiting for its own caller.
        stopped = st.stop_requested();
    }));
    EXPECT_TRUE(WaitFor([&] { return stopped.load(); }));
    EXPECT_EQ(gate.Stopped(), 1);
    EXPECT_FALSE(pool.Submit(gate.MakeItem()));
}
