/*
 * Backs the Windows-style tick and file-time calls with std::chrono: tick counts come from the
 * steady clock through SystemClock, file times from the wall clock.
 */
#include "platform/base/clock.h"

namespace {

// Seconds between 1601-01-01 and 1970-01-01, the two epochs FILETIME and the Unix clock use.
constexpr std::int64_t kEpochDifferenceSeconds = 11'644'473'600LL;

}   // namespace

std::int64_t SystemClock::NowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

SystemClock& SystemClock::Instance()
{
    static SystemClock clock;
    return clock;
}

DWORD GetTickCount()
{
    // Wraps to 0 after 2^32 ms, about 49.7 days, so callers should compare ticks by unsigned
    // subtraction.
    return static_cast<DWORD>(GetTickCount64());
}

ULONGLONG GetTickCount64()
{
    return static_cast<ULONGLONG>(SystemClock::Instance().NowMs());
}

void GetSystemTimeAsFileTime(FILETIME* ft)
{
    if (!ft)
        return;
    using namespace std::chrono;
    const auto sinceUnix = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    // Dividing by 100 turns nanoseconds into 100 ns ticks; the Unix epoch itself becomes
    // 116444736000000000.
    const auto ticks = static_cast<ULONGLONG>(sinceUnix / 100 + kEpochDifferenceSeconds * 10'000'000LL);
    *ft = U64ToFileTime(ticks);
}

ULONGLONG FileTimeToU64(const FILETIME& ft)
{
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME U64ToFileTime(ULONGLONG v)
{
    return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}
