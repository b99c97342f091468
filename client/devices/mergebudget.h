#pragma once
// SMergeBudget: the token bucket that datagram senders without a listed device share. Each
// of their announcements that reaches the device list takes a token; tokens come back at
// perSecond, at most `burst` wait. Whatever the number of senders (a flood that changes its
// source address with every datagram is as many senders), the list takes that many merges
// a second from them.
//
// Listed datagram senders are paced per host outside the bucket; while more than
// kPacedHostsAtFullPace hosts are listed, each host's pace stretches in proportion, so
// the listed hosts together merge at most kPacedHostsAtFullPace times per pace.
//
// Threads: the main window's thread; time from the caller's monotonic clock.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

inline constexpr int kNewSenderMergesPerSecond = 8;
inline constexpr int kNewSenderBurst = 16;
inline constexpr std::size_t kPacedHostsAtFullPace = 4;

struct SMergeBudget {
    SMergeBudget() = default;
    SMergeBudget(int mergesPerSecond, int burstSize) : perSecond(mergesPerSecond), burst(burstSize) {}

    int perSecond = kNewSenderMergesPerSecond;   // 0 or less: no bound
    int burst = kNewSenderBurst;

    // A token now; false when none is left.
    bool Take(std::int64_t nowMs)
    {
        if (perSecond <= 0)
            return true;
        const std::int64_t full = std::int64_t{std::max(burst, 1)} * kMilli;
        if (m_lastMs == kNever) {
            m_milliTokens = full;
        } else if (nowMs > m_lastMs) {
            // Elapsed time is bounded before it is multiplied, so a long quiet spell cannot
            // overflow the sum.
            const std::int64_t elapsed = std::min<std::int64_t>(nowMs - m_lastMs, full);
            m_milliTokens = std::min(full, m_milliTokens + elapsed * perSecond);
        }
        m_lastMs = std::max(m_lastMs, nowMs);
        if (m_milliTokens < kMilli)
            return false;
        m_milliTokens -= kMilli;
        return true;
    }

private:
    static constexpr std::int64_t kMilli = 1000;   // a token in thousandths: perSecond per ms
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();
    std::int64_t m_milliTokens = 0;
    std::int64_t m_lastMs = kNever;
};
