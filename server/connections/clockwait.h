#pragma once
// Waits that run on an injected clock and still end at once on a stop request.

#include <cstdint>

#include "platform/base/clock.h"
#include "platform/sync/event.h"

// Waits until `ms` have passed on `clock` or `stop` is set; true when stop is set. On the
// system clock this is one wait on the event; any other clock (a test's ManualClock) is
// read again every few milliseconds, since it does not announce its own progress.
bool WaitStopOnClock(IClock& clock, Event& stop, std::int64_t ms);

// Waits until `clock` reads `deadlineMs` or later, or `stop` is set; true when stop is set.
// Taking the deadline rather than a duration keeps a wait from growing when the clock moves
// between the caller's reading and the start of the wait.
bool WaitStopUntil(IClock& clock, Event& stop, std::int64_t deadlineMs);
