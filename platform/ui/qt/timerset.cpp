/*
 * Runs any number of timers on one single-shot QTimer, with due times read from the given clock.
 * Each change to the set re-arms the wake-up for the earliest due time, and ProcessDue calls the
 * handler for what is due and re-arms again.
 */
#include "platform/ui/qt/timerset.h"

#include <QTimer>
#include <algorithm>
#include <vector>

#include "platform/base/clock.h"

// With an owner, Qt deletes the QTimer along with it, so this set must be destroyed first: its
// destructor still uses m_wake.
CTimerSet::CTimerSet(IClock& clock, Handler onTimer, QObject* owner)
    : m_clock(clock), m_onTimer(std::move(onTimer)), m_wake(new QTimer(owner)), m_ownsWake(owner == nullptr)
{
    m_wake->setSingleShot(true);
    m_wake->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_wake, &QTimer::timeout, m_wake, [this] { ProcessDue(); });
}

CTimerSet::~CTimerSet()
{
    m_wake->stop();
    QObject::disconnect(m_wake, nullptr, nullptr, nullptr);
    if (m_ownsWake)
        delete m_wake;
}

UINT_PTR CTimerSet::SetTimer(UINT_PTR id, UINT elapseMs)
{
    const std::int64_t period = std::clamp<std::int64_t>(elapseMs, kMinPeriodMs, kMaxPeriodMs);
    // Setting an existing id restarts it, and the new generation makes a tick already collected by
    // ProcessDue stale.
    m_timers[id] = Timer{period, m_clock.NowMs() + period, ++m_generation};
    Rearm();
    return id;
}

BOOL CTimerSet::KillTimer(UINT_PTR id)
{
    const bool erased = m_timers.erase(id) != 0;
    Rearm();
    return erased ? TRUE : FALSE;
}

void CTimerSet::KillAll()
{
    m_timers.clear();
    Rearm();
}

std::optional<std::int64_t> CTimerSet::PeriodMs(UINT_PTR id) const
{
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return std::nullopt;
    return it->second.period;
}

std::optional<std::int64_t> CTimerSet::NextDueMs() const
{
    std::optional<std::int64_t> next;
    for (const auto& [id, timer] : m_timers)
        next = next ? std::min(*next, timer.due) : timer.due;
    return next;
}

int CTimerSet::ProcessDue()
{
    const std::int64_t now = m_clock.NowMs();
    struct DueTick {
        std::int64_t due;
        UINT_PTR id;
        std::uint64_t generation;
    };
    // Due timers are collected first because a handler may change m_timers, which could break a
    // running iteration.
    std::vector<DueTick> ticks;
    for (const auto& [id, timer] : m_timers) {
        if (timer.due <= now)
            ticks.push_back({timer.due, id, timer.generation});
    }
    std::sort(ticks.begin(), ticks.end(),
              [](const DueTick& a, const DueTick& b) { return a.due != b.due ? a.due < b.due : a.id < b.id; });
    int ticked = 0;
    for (const DueTick& tick : ticks) {
        const auto it = m_timers.find(tick.id);
        // Killed, or set again, by an earlier handler of this round.
        if (it == m_timers.end() || it->second.generation != tick.generation)
            continue;
        Timer& timer = it->second;
        // With period 100 and due 1000, a call at 1030 sets 1100 and keeps the rhythm; a call at
        // 1250 sets 1350 and drops the missed ticks. This precedes the handler, which may erase
        // the timer and leave the reference dangling.
        timer.due += timer.period;
        if (timer.due <= now)
            timer.due = now + timer.period;
        ++ticked;
        if (m_onTimer)
            m_onTimer(tick.id);
    }
    Rearm();
    return ticked;
}

void CTimerSet::Rearm()
{
    const auto next = NextDueMs();
    if (!next) {
        m_wake->stop();
        return;
    }
    // An overdue timer gives a wait of 0, and the upper bound fits an int.
    const std::int64_t wait = std::clamp<std::int64_t>(*next - m_clock.NowMs(), 0, 0x7FFFFFFF);
    m_wake->start(static_cast<int>(wait));
}
