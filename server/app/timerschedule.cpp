/*
 * Keeps the next due time as a clock reading, which only TakeDue moves on.
 */
#include "server/app/timerschedule.h"

PeriodicSchedule::PeriodicSchedule(IClock& clock, std::int64_t periodMs)
    : m_clock(clock), m_period(periodMs > 0 ? periodMs : 1), m_due(clock.NowMs() + m_period)
{
}

std::int64_t PeriodicSchedule::MsUntilDue() const
{
    const std::int64_t left = m_due - m_clock.NowMs();
    return left > 0 ? left : 0;
}

bool PeriodicSchedule::TakeDue()
{
    const std::int64_t now = m_clock.NowMs();
    if (now < m_due)
        return false;
    m_due += m_period;
    // Period 50, due 100, now 170: 150 has passed too, so the next is 220.
    if (m_due <= now)
        m_due = now + m_period;
    return true;
}
