/*
 * Checks that the owning thread can take the lock repeatedly while another thread cannot, until
 * each take has its unlock.
 */
#include "platform/sync/lock.h"

#include <gtest/gtest.h>

#include <thread>

TEST(RecursiveLock, OwnerReentersOthersCannotTake)
{
    RecursiveLock lock;
    ScopedLock outer(lock);
    {
        ScopedLock inner(lock);
        EXPECT_TRUE(lock.TryLock());
        lock.Unlock();
    }
    bool otherGotIt = true;
    // Tried on another thread because the owner would succeed; join comes before the result is
    // read.
    std::jthread([&] { otherGotIt = lock.TryLock(); }).join();
    EXPECT_FALSE(otherGotIt);
}

TEST(RecursiveLock, FreeAfterLastUnlock)
{
    RecursiveLock lock;
    lock.Lock();
    lock.Lock();
    lock.Unlock();
    lock.Unlock();
    bool otherGotIt = false;
    std::jthread([&] {
        otherGotIt = lock.TryLock();
        if (otherGotIt)
            lock.Unlock();
    }).join();
    EXPECT_TRUE(otherGotIt);
}
