/*
 * Both waits sleep on the stop event, so setting it ends them early; only the way they follow the
 * clock differs.
 */
#include "server/connections/clockwait.h"

#include <algorithm>

namespace {

constexpr std::int64_t kClockSliceMs = 10;

}   // namespace

bool WaitStopOnClock(IClock& clock, Event& stop, std::int64_t ms)
{
    if (&clock == &SystemClock::Instance())
        return ms <= 0 ? stop.IsSet() : stop.Wait(ms);
    return WaitStopUntil(clock, stop, clock.NowMs() + ms);
}

bool WaitStopUntil(IClock& clock, Event& stop, std::int64_t deadline)
{
    if (&clock == &SystemClock::Instance()) {
        const std::int64_t left = deadline - clock.NowMs();
        return left <= 0 ? stop.IsSet() : stop.Wait(left);
    }
    for (;;) {
        const std::int64_t left = deadline - clock.NowMs();
        if (left <= 0)
            return stop.IsSet();
        // With 25 ms left on a clock that stands still, this repeats 10 ms waits until the clock
        // moves or stop is set.
        if (stop.Wait(std::min(left, kClockSliceMs)))
            return true;
    }
}
