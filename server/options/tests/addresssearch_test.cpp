// The address search's steps on a scripted line: which addresses it tries, that it ends
// after 254 (and at once when started above it), that the nudge and the probe are timer
// steps the caller never waits in, restarts and stops, and the drain of the last stop.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "server/options/addresssearch.h"
#include "server/options/probeline.h"
#include "testsupport/waitfor.h"

namespace {

// Knobs: answerAt (the address a camera answers at, -1 none), canProbe, makesDriver,
// readyAfter (LineReady answers true from that call on; -1 never), holdProbe (the probe
// waits until Unhold).
class ScriptedLine final : public IProbeLine {
public:
    int answerAt = -1;
    bool canProbe = false;
    bool makesDriver = true;
    int readyAfter = 0;
    bool holdProbe = false;

    bool CreateDriver(const CCamConfig& record) override
    {
        m_address = record.addr485;
        m_readyCalls = 0;
        Log("create " + std::to_string(record.addr485));
        return makesDriver;
    }
    bool LineReady() override
    {
        ++m_readyCalls;
        return readyAfter >= 0 && m_readyCalls > readyAfter;
    }
    bool CanProbeAddress() override { return canProbe; }
    bool ProbeAddress() override
    {
        std::unique_lock hold(m_lock);
        m_calls.push_back("probe " + std::to_string(m_address));
        m_probing = true;
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return !holdProbe; });
        m_probing = false;
        return m_address == answerAt;
    }
    void PanLeft(int speed) override { Log("panleft " + std::to_string(speed)); }
    void StopPan() override { Log("stoppan"); }
    void Release(DWORD drainMs) override { Log("release " + std::to_string(drainMs)); }

    void Unhold()
    {
        std::lock_guard hold(m_lock);
        holdProbe = false;
        m_changed.notify_all();
    }
    bool Probing()
    {
        std::lock_guard hold(m_lock);
        return m_probing;
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard hold(m_lock);
        return m_calls;
    }
    void ClearCalls()
    {
        std::lock_guard hold(m_lock);
        m_calls.clear();
    }

private:
    void Log(std::string call)
    {
        std::lock_guard hold(m_lock);
        m_calls.push_back(std::move(call));
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    bool m_probing = false;
    int m_address = -1;
    int m_readyCalls = 0;
};

// The view's timer is fired by the test, moving the manual clock by its length.
class ManualView final : public ISearchView {
public:
    explicit ManualView(ManualClock& clock) : m_clock(clock) {}

    void ShowSearchAddress(int address) override { shown.push_back(address); }
    void StartSearchTimer(int ms) override
    {
        timer = ms;
        timers.push_back(ms);
    }
    void StopSearchTimer() override { timer.reset(); }
    void SearchEnded(SearchEnd e, int address) override
    {
        end = e;
        endAddress = address;
    }

    // Lets the armed timer fire; false when none is armed.
    bool Fire(AddressSearch& search)
    {
        if (!timer)
            return false;
        const int ms = *timer;
        timer.reset();
        m_clock.Advance(ms);
        search.OnTimer();
        return true;
    }

    std::vector<int> shown;
    std::optional<int> timer;
    std::vector<int> timers;
    std::optional<SearchEnd> end;
    int endAddress = -2;

private:
    ManualClock& m_clock;
};

class SearchTest : public ::testing::Test {
protected:
    // Fires timers until none is armed (the search has ended and released its line). A
    // probe runs on the search's own thread, so this may take a little real time.
    void RunOut()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (view.timer && std::chrono::steady_clock::now() < deadline)
            view.Fire(search);
        ASSERT_FALSE(view.timer) << "the search did not end";
    }

    ManualClock clock;
    ScriptedLine line;
    ManualView view{clock};
    AddressSearch search{line, view, clock};
};

TEST_F(SearchTest, NudgesEachAddressFrom250To254ThenEnds)
{
    search.Start(CCamConfig{}, 250);
    // Start returns with the camera moving and the stop half a second away on the timer.
    EXPECT_EQ(line.Calls(), (std::vector<std::string>{"release 0", "create 250", "panleft 100"}));
    ASSERT_EQ(view.timer, std::optional<int>(500));
    EXPECT_TRUE(search.Running());

    ASSERT_TRUE(view.Fire(search));
    EXPECT_EQ(line.Calls().back(), "stoppan");
    EXPECT_EQ(view.timer, std::optional<int>(2000));

    RunOut();
    EXPECT_EQ(view.shown, (std::vector<int>{250, 251, 252, 253, 254}));
    EXPECT_EQ(view.end, SearchEnd::Exhausted);
    EXPECT_EQ(view.endAddress, 254);
    EXPECT_EQ(search.Address(), 254) << "the box keeps the last address tried";
    EXPECT_FALSE(search.Running());

    const std::vector<std::string> calls = line.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "panleft 100"), 5);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "stoppan"), 5);
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "create 255"), calls.end());
    // The last stop gets its half second on the line before the connections close.
    EXPECT_EQ(calls[calls.size() - 2], "stoppan");
    EXPECT_EQ(calls.back(), "release 0");
    EXPECT_EQ(view.timers.back(), 500);
}

TEST_F(SearchTest, AStartOutside0To254EndsAtOnce)
{
    for (int start : {255, 300, 100000, -1}) {
        line.ClearCalls();
        view.shown.clear();
        view.end.reset();
        search.Start(CCamConfig{}, start);
        EXPECT_EQ(view.end, SearchEnd::Exhausted) << start;
        EXPECT_EQ(view.endAddress, -1) << start;
        EXPECT_TRUE(view.shown.empty()) << start;
        EXPECT_FALSE(view.timer) << start;
        EXPECT_FALSE(search.Running()) << start;
        for (const std::string& call : line.Calls())
            EXPECT_EQ(call.rfind("create", 0), std::string::npos) << start << ": " << call;
    }
}

TEST_F(SearchTest, AProbeThatAnswersEndsTheSearchAtItsAddress)
{
    line.canProbe = true;
    line.answerAt = 7;
    CCamConfig settings;
    settings.name = "Dome";
    search.Start(settings, 5);
    RunOut();
    EXPECT_EQ(view.shown, (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(view.end, SearchEnd::Found);
    EXPECT_EQ(view.endAddress, 7);
    EXPECT_EQ(search.Address(), 7);
    const std::vector<std::string> calls = line.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("probe 7")), 1);
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "panleft 100"), calls.end()) << "a prober is not nudged";
    EXPECT_EQ(std::count(view.timers.begin(), view.timers.end(), 1000), 2) << "one second between probes";
    EXPECT_EQ(calls.back(), "release 0");
}

TEST_F(SearchTest, AProbeAt254ThatFindsNothingEndsTheSearch)
{
    line.canProbe = true;
    search.Start(CCamConfig{}, 253);
    RunOut();
    EXPECT_EQ(view.shown, (std::vector<int>{253, 254}));
    EXPECT_EQ(view.end, SearchEnd::Exhausted);
}

TEST_F(SearchTest, NoDriverEndsTheSearch)
{
    line.makesDriver = false;
    search.Start(CCamConfig{}, 3);
    EXPECT_EQ(view.end, SearchEnd::NoDriver);
    EXPECT_EQ(view.shown, (std::vector<int>{3}));
    EXPECT_FALSE(view.timer);
}

TEST_F(SearchTest, TheProbeRunsOffTheCallingThread)
{
    line.canProbe = true;
    line.answerAt = 9;
    line.holdProbe = true;
    search.Start(CCamConfig{}, 9);
    ASSERT_TRUE(WaitFor([&] { return line.Probing(); }));
    // While the probe waits for its answer the caller's timer steps come and go.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(view.timer, std::optional<int>(AddressSearch::kPollMs));
        ASSERT_TRUE(view.Fire(search));
        EXPECT_FALSE(view.end);
    }
    line.Unhold();
    ASSERT_TRUE(WaitFor([&] {
        view.Fire(search);
        return view.end.has_value();
    }));
    EXPECT_EQ(view.end, SearchEnd::Found);
    EXPECT_EQ(view.endAddress, 9);
}

TEST_F(SearchTest, WaitsForTheLineUntilItIsReadyOrItsTimeIsUp)
{
    line.readyAfter = 3;
    search.Start(CCamConfig{}, 1);
    EXPECT_EQ(view.timer, std::optional<int>(AddressSearch::kPollMs));
    EXPECT_EQ(line.Calls().back(), "create 1");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(view.Fire(search));
    EXPECT_EQ(line.Calls().back(), "panleft 100") << "nudged once the line was ready";
    search.Stop();

    line.readyAfter = -1;
    line.ClearCalls();
    search.Start(CCamConfig{}, 1);
    int polls = 0;
    while (view.timer == std::optional<int>(AddressSearch::kPollMs) && polls < 1000) {
        ++polls;
        view.Fire(search);
    }
    EXPECT_EQ(polls, AddressSearch::kLineWaitMs / AddressSearch::kPollMs);
    EXPECT_EQ(line.Calls().back(), "panleft 100") << "a line that never opens still gets its step";
}

TEST_F(SearchTest, RestartWhileNudgingStopsTheCameraFirst)
{
    search.Start(CCamConfig{}, 10);
    ASSERT_EQ(view.timer, std::optional<int>(500));
    line.ClearCalls();
    search.Start(CCamConfig{}, 20);
    EXPECT_EQ(line.Calls(), (std::vector<std::string>{"stoppan", "release 500", "create 20", "panleft 100"}));
    EXPECT_EQ(view.shown.back(), 20);
}

TEST_F(SearchTest, StopEndsWithoutAReportAndLetsTheStopOut)
{
    search.Start(CCamConfig{}, 10);
    line.ClearCalls();
    search.Stop();
    EXPECT_EQ(line.Calls(), (std::vector<std::string>{"stoppan", "release 500"}));
    EXPECT_FALSE(view.end);
    EXPECT_FALSE(view.timer);
    EXPECT_FALSE(search.Running());

    // Long after a stop nothing is left to drain.
    search.Start(CCamConfig{}, 10);
    view.Fire(search);   // stop
    clock.Advance(600);
    line.ClearCalls();
    search.Stop();
    EXPECT_EQ(line.Calls(), (std::vector<std::string>{"release 0"}));
}

}   // namespace
