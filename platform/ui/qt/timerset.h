#pragma once
// CTimerSet: a window's timers by id, on the injected clock.
//
// The rules of window timers:
// - SetTimer with an id that is set already replaces it: the new period counts from now.
// - A period is held to 10 ms .. 0x7FFFFFFF ms (a shorter one ticks every 10 ms).
// - At most one tick per id is pending: a timer whose loop stalled for several periods
//   ticks once, then counts its next period from that tick, so there is no burst.
// - Ticks of timers due at once come in order of due time, then id.
// - A handler may set or kill any timer, its own included; a timer killed by an earlier
//   handler of the same round does not tick.
//
// One single-shot Qt timer wakes the set at the next due time. Tests drive the set on a
// ManualClock: advance the clock, then call ProcessDue.
//
// Threads: the GUI thread (the thread that made the set).

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "platform/base/wintypes.h"

class IClock;
class QTimer;

class CTimerSet {
public:
    using Handler = std::function<void(UINT_PTR id)>;

    static constexpr std::int64_t kMinPeriodMs = 10;
    static constexpr std::int64_t kMaxPeriodMs = 0x7FFFFFFF;

    // onTimer is called for each tick (the window's OnTimer). The wake timer is a child of
    // owner when given.
    CTimerSet(IClock& clock, Handler onTimer, QObject* owner = nullptr);
    ~CTimerSet();
    CTimerSet(const CTimerSet&) = delete;
    CTimerSet& operator=(const CTimerSet&) = delete;

    // Returns id.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs);
    // FALSE when the id is not set.
    BOOL KillTimer(UINT_PTR id);
    void KillAll();

    bool IsSet(UINT_PTR id) const { return m_timers.count(id) != 0; }
    // The period in effect (after clamping); nothing when the id is not set.
    std::optional<std::int64_t> PeriodMs(UINT_PTR id) const;
    // The clock time of the next tick of any timer; nothing when none is set.
    std::optional<std::int64_t> NextDueMs() const;

    // Ticks every timer that is due now; returns how many ticked.
    int ProcessDue();

private:
    struct Timer {
        std::int64_t period;
        std::int64_t due;
        std::uint64_t generation;   // changes when the id is set again
    };

    void Rearm();

    IClock& m_clock;
    Handler m_onTimer;
    std::map<UINT_PTR, Timer> m_timers;
    std::uint64_t m_generation = 0;
    QTimer* m_wake;
    bool m_ownsWake;
};
