/*
 * Walks upward through camera addresses as a state machine driven by a one-shot timer. Step sets
 * up the driver for m_address, CheckLine polls until the line is ready or its deadline passes, and
 * Act starts a probe or a nudge; OnTimer picks up the result and Advance moves to the next address
 * or ends the run. The probe thread shares m_line with the owning thread, so it is joined before
 * the line is released or given a new driver.
 */
#include "server/options/addresssearch.h"

#include <algorithm>

#include "server/options/probeline.h"

AddressSearch::AddressSearch(IProbeLine& line, ISearchView& view, IClock& clock)
    : m_line(line), m_view(view), m_clock(clock)
{
}

AddressSearch::~AddressSearch()
{
    Shutdown();
}

bool AddressSearch::Running() const
{
    // Draining counts as not running: Finish has already reported the end by then, and just the
    // release of the line is outstanding.
    return m_state != State::Idle && m_state != State::Draining;
}

void AddressSearch::Start(const CCamConfig& settings, int startAddress)
{
    m_view.StopSearchTimer();
    if (m_state == State::Probing && m_probe.joinable())
        m_probe.join();
    // The time of the stop is recorded so that the Release in Step gets the drain still owed to
    // it.
    if (m_state == State::Nudging) {
        m_line.StopPan();
        m_stopSent = true;
        m_lastStopMs = m_clock.NowMs();
    }
    m_settings = settings;
    m_address = startAddress;
    m_lastTried = -1;
    Step();
}

void AddressSearch::Stop()
{
    m_view.StopSearchTimer();
    Shutdown();
}

void AddressSearch::Shutdown()
{
    if (m_probe.joinable())
        m_probe.join();
    if (m_state == State::Nudging) {
        m_line.StopPan();
        m_stopSent = true;
        m_lastStopMs = m_clock.NowMs();
    }
    m_line.Release(RemainingDrain());
    m_stopSent = false;
    m_state = State::Idle;
}

DWORD AddressSearch::RemainingDrain() const
{
    if (!m_stopSent)
        return 0;
    // A stop sent 200 ms ago leaves 300 ms; one sent 2000 ms ago gives -1500, which the clamp
    // turns into 0 before the cast to the unsigned DWORD.
    const std::int64_t left = static_cast<std::int64_t>(kDrainMs) - (m_clock.NowMs() - m_lastStopMs);
    return static_cast<DWORD>(std::clamp<std::int64_t>(left, 0, kDrainMs));
}

void AddressSearch::Step()
{
    m_view.StopSearchTimer();
    m_line.Release(RemainingDrain());
    m_stopSent = false;
    if (m_address < 0 || m_address > kLastAddress) {
        Finish(SearchEnd::Exhausted);
        return;
    }
    m_view.ShowSearchAddress(m_address);
    m_lastTried = m_address;
    m_settings.addr485 = m_address;
    if (!m_line.CreateDriver(m_settings)) {
        Finish(SearchEnd::NoDriver);
        return;
    }
    m_state = State::WaitLine;
    m_lineDeadline = m_clock.NowMs() + kLineWaitMs;
    CheckLine();
}

void AddressSearch::CheckLine()
{
    // A line that never opens (a missing port) still gets its step: the probe then finds
    // nothing and the nudge goes nowhere, as they would on a dead line.
    if (m_line.LineReady() || m_clock.NowMs() >= m_lineDeadline) {
        Act();
        return;
    }
    m_view.StartSearchTimer(kPollMs);
}

void AddressSearch::Act()
{
    if (m_line.CanProbeAddress()) {
        m_state = State::Probing;
        m_probeDone = false;
        m_probeAnswer = false;
        m_probe = std::jthread([this] {
            // The answer is stored before the done flag, so once OnTimer sees m_probeDone it reads
            // the finished result.
            m_probeAnswer = m_line.ProbeAddress();
            m_probeDone = true;
        });
        m_view.StartSearchTimer(kPollMs);
        return;
    }
    m_line.PanLeft(kNudgeSpeed);
    m_state = State::Nudging;
    m_view.StartSearchTimer(kNudgeMs);
}

void AddressSearch::OnTimer()
{
    switch (m_state) {
    case State::Idle:
        return;
    case State::WaitLine:
        CheckLine();
        return;
    case State::Probing:
        if (!m_probeDone) {
            m_view.StartSearchTimer(kPollMs);
            return;
        }
        m_probe.join();
        if (m_probeAnswer)
            Finish(SearchEnd::Found);
        else
            Advance(kProbeGapMs);
        return;
    case State::Nudging:
        m_line.StopPan();
        m_stopSent = true;
        m_lastStopMs = m_clock.NowMs();
        Advance(kNudgeGapMs);
        return;
    case State::Waiting:
        Step();
        return;
    case State::Draining:
        m_line.Release(RemainingDrain());
        m_stopSent = false;
        m_state = State::Idle;
        return;
    }
}

void AddressSearch::Advance(int gapMs)
{
    ++m_address;
    if (m_address > kLastAddress) {
        Finish(SearchEnd::Exhausted);
        return;
    }
    m_state = State::Waiting;
    m_view.StartSearchTimer(gapMs);
}

void AddressSearch::Finish(SearchEnd end)
{
    m_view.StopSearchTimer();
    if (const DWORD drain = RemainingDrain(); drain > 0) {
        m_state = State::Draining;
        m_view.StartSearchTimer(static_cast<int>(drain));
    } else {
        m_line.Release(0);
        m_state = State::Idle;
    }
    // Stepping past 254 leaves 255 in m_address; it goes back to 254, the last address tried. A
    // start at 300 tried nothing, so it stays 300.
    if (end == SearchEnd::Exhausted && m_address > kLastAddress && m_lastTried != -1)
        m_address = m_lastTried;
    // The report comes last, after the state has changed, so Running() is already false inside the
    // callback.
    m_view.SearchEnded(end, m_lastTried);
}
