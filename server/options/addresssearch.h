#pragma once
// AddressSearch: the Basic page's RS-485 address search. Starting from an address it makes
// a driver for the camera at each address in turn and either asks the driver whether a
// camera answers there (a driver that can probe) or nudges the camera so the operator can
// see which address moves it (pan left, stop half a second later).
//
// Every wait runs on the view's one-shot timer, so the thread that runs the search (the
// GUI thread) never waits for a camera: the nudge's half second is a timer step, and a
// driver's probe, which blocks while it waits for the answer, runs on a worker of the
// search's own while the timer polls for its result.
//
// One step, at address a:
//   release the previous driver; a above 254 (or below 0): the search ends; show a in the
//   address box; make the driver (none: the search ends); wait for its line (up to
//   kLineWaitMs); then
//   - a driver that can probe: probe; an answer ends the search at a, silence goes on to
//     a + 1 after kProbeGapMs;
//   - any other: PanLeft(100), StopPan kNudgeMs later, on to a + 1 after kNudgeGapMs.
//   After 254 the search ends, so a search started above 254 ends at once.
// When the search ends its driver and connections are released, kDrainMs after the last
// stop at the earliest so that the stop reaches the camera.
//
// Threads: every method on the one thread that owns the view (the GUI thread).

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/base/clock.h"
#include "server/config/camconfig.h"

class IProbeLine;

enum class SearchEnd {
    Found,       // a camera answered at the address
    Exhausted,   // past 254 (or a start outside 0..254)
    NoDriver,    // the factory made no driver for the settings
};

class ISearchView {
public:
    // The address being tried goes into the address box.
    virtual void ShowSearchAddress(int address) = 0;
    // One-shot: OnTimer after ms; replaces a timer that runs.
    virtual void StartSearchTimer(int ms) = 0;
    virtual void StopSearchTimer() = 0;
    // address: the last address tried; -1 when none was.
    virtual void SearchEnded(SearchEnd end, int address) = 0;

protected:
    ~ISearchView() = default;
};

class AddressSearch {
public:
    static constexpr int kLastAddress = 254;
    static constexpr int kProbeGapMs = 1000;
    static constexpr int kNudgeMs = 500;
    static constexpr int kNudgeGapMs = 2000;
    static constexpr int kNudgeSpeed = 100;
    static constexpr int kPollMs = 50;
    static constexpr int kLineWaitMs = 2000;
    static constexpr DWORD kDrainMs = 500;

    // line, view and clock must outlive the search.
    AddressSearch(IProbeLine& line, ISearchView& view, IClock& clock);
    // Stops without telling the view.
    ~AddressSearch();
    AddressSearch(const AddressSearch&) = delete;
    AddressSearch& operator=(const AddressSearch&) = delete;

    // Starts (or restarts) at startAddress with the page's settings. A search in progress
    // is stopped first: a nudged camera gets its stop, and a probe under way is waited for
    // (at most the driver's own probe time).
    void Start(const CCamConfig& settings, int startAddress);
    // The view's timer fired.
    void OnTimer();
    // Ends a search in progress without a report and releases the line: waits for a
    // running probe, stops a nudged camera and lets that stop go out (up to kDrainMs).
    void Stop();

    // True from Start until the search ends.
    bool Running() const;
    // The address being tried (or last tried).
    int Address() const { return m_address; }

private:
    enum class State { Idle, WaitLine, Probing, Nudging, Waiting, Draining };

    void Step();
    void CheckLine();
    void Act();
    void Advance(int gapMs);
    void Finish(SearchEnd end);
    void Shutdown();
    DWORD RemainingDrain() const;

    IProbeLine& m_line;
    ISearchView& m_view;
    IClock& m_clock;

    State m_state = State::Idle;
    CCamConfig m_settings;
    int m_address = 0;
    int m_lastTried = -1;
    std::int64_t m_lineDeadline = 0;
    bool m_stopSent = false;
    std::int64_t m_lastStopMs = 0;

    std::jthread m_probe;   // runs ProbeAddress; joined before the line is touched again
    std::atomic<bool> m_probeDone{false};
    std::atomic<bool> m_probeAnswer{false};
};
