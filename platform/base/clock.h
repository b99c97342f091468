#pragma once
// Time. Intervals, leases and time-outs use a monotonic clock behind IClock so tests can
// run on a ManualClock; wall-clock time only where a value is shown or sent.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/base/wintypes.h"

class IClock {
public:
    virtual ~IClock() = default;
    // Monotonic milliseconds since an arbitrary origin.
    virtual std::int64_t NowMs() const = 0;
};

class SystemClock final : public IClock {
public:
    std::int64_t NowMs() const override;
    static SystemClock& Instance();
};

// A clock that moves only when told; safe to read from any thread.
class ManualClock final : public IClock {
public:
    explicit ManualClock(std::int64_t startMs = 1'000'000) : m_now(startMs) {}
    std::int64_t NowMs() const override { return m_now.load(); }
    void Advance(std::int64_t ms) { m_now += ms; }
    void Set(std::int64_t ms) { m_now = ms; }

private:
    std::atomic<std::int64_t> m_now;
};

// Monotonic milliseconds, truncated to 32 bits as the tick counter callers expect.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// Wall-clock time as 100 ns intervals since 1601-01-01 UTC.
void GetSystemTimeAsFileTime(FILETIME* ft);
ULONGLONG FileTimeToU64(const FILETIME& ft);
FILETIME U64ToFileTime(ULONGLONG v);
