/*
 * Checks the hand-driven clock, the system clock with its tick-count functions, and the FILETIME
 * conversions. The manual clock gives exact expected values; the real clocks can only be tested
 * for order and for closeness to another reading.
 */
#include "platform/base/clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

namespace {

TEST(ManualClock, MovesOnlyWhenTold)
{
    ManualClock clock;
    const IClock& asInterface = clock;
    const auto start = asInterface.NowMs();
    EXPECT_EQ(start, 1'000'000);
    EXPECT_EQ(asInterface.NowMs(), start);
    clock.Advance(250);
    EXPECT_EQ(asInterface.NowMs(), start + 250);
    clock.Set(5);
    EXPECT_EQ(asInterface.NowMs(), 5);
    EXPECT_EQ(ManualClock(42).NowMs(), 42);
}

TEST(ManualClock, AdvancesFromSeveralThreadsAddUp)
{
    ManualClock clock(0);
    {
        // Each jthread joins when the block ends, so the read below comes after all additions:
        // 10000 * 1 + 10000 * 2 = 30000. A lost update would make it smaller.
        std::jthread a([&] { for (int i = 0; i < 10000; ++i) clock.Advance(1); });
        std::jthread b([&] { for (int i = 0; i < 10000; ++i) clock.Advance(2); });
    }
    EXPECT_EQ(clock.NowMs(), 30000);
}

TEST(SystemClock, NeverGoesBackwards)
{
    auto& clock = SystemClock::Instance();
    auto last = clock.NowMs();
    for (int i = 0; i < 1000; ++i) {
        const auto now = clock.NowMs();
        EXPECT_GE(now, last);
        last = now;
    }
    const ULONGLONG t1 = GetTickCount64();
    EXPECT_GE(GetTickCount64(), t1);
    const DWORD low = static_cast<DWORD>(GetTickCount64());
    // The unsigned difference stays small even if the 32-bit counter wraps between the two reads:
    // 5 - 0xFFFFFFFE is 7.
    EXPECT_LE(DWORD(GetTickCount() - low), 1000u);   // the low 32 bits of the same counter
}

TEST(FileTime, SplitsAndJoinsSixtyFourBits)
{
    const ULONGLONG values[] = {0, 1, 0xFFFFFFFFull, 0x100000000ull, 0x01D9A1B2C3D4E5F6ull, ~0ull};
    for (ULONGLONG v : values) {
        const FILETIME ft = U64ToFileTime(v);
        EXPECT_EQ(ft.dwLowDateTime, static_cast<DWORD>(v));
        EXPECT_EQ(ft.dwHighDateTime, static_cast<DWORD>(v >> 32));
        EXPECT_EQ(FileTimeToU64(ft), v);
    }
}

TEST(FileTime, SystemTimeCountsFrom1601)
{
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    // FILETIME counts 100 ns units, so 10,000,000 make a second; 11,644,473,600 seconds lie
    // between 1601 and 1970.
    const auto unixSeconds = static_cast<long long>(FileTimeToU64(ft) / 10'000'000ull) - 11'644'473'600LL;
    EXPECT_LE(std::llabs(unixSeconds - static_cast<long long>(std::time(nullptr))), 5);
    GetSystemTimeAsFileTime(nullptr);   // tolerated
}

}   // namespace
