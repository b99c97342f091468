#pragma once
// PeriodicSchedule: when the server's 50 ms step is due, on the injected clock. The steps
// keep their rhythm (each due time is the previous one plus the period); a loop that fell
// more than one period behind does not run the missed steps in a burst but starts again
// from now.
//
// Threads: one thread at a time.

#include <cstdint>

#include "platform/base/clock.h"

class PeriodicSchedule {
public:
    // The first step is due one period from now.
    PeriodicSchedule(IClock& clock, std::int64_t periodMs);

    // Milliseconds until the next step; 0 when it is due.
    std::int64_t MsUntilDue() const;
    // True when a step is due, moving the schedule to the next one.
    bool TakeDue();

private:
    IClock& m_clock;
    std::int64_t m_period;
    std::int64_t m_due;
};
