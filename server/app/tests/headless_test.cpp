/*
 * Checks what the server needs to run without a window: a periodic schedule, a loop that ticks
 * until an event or a signal descriptor ends it, and the test for a display in the environment.
 * The schedule is driven by a manual clock, so its steps need no waiting and are exact. The loop
 * runs on the system clock and reports how it ended: 0 for the event, the signal number for a
 * signal.
 */
#include "server/app/headless.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "server/app/timerschedule.h"
#include "testsupport/scopedenv.h"
#include "testsupport/waitfor.h"

namespace {

TEST(PeriodicSchedule, KeepsItsRhythmAndSkipsMissedSteps)
{
    ManualClock clock(0);
    PeriodicSchedule schedule(clock, 50);
    EXPECT_EQ(schedule.MsUntilDue(), 50);
    EXPECT_FALSE(schedule.TakeDue());

    clock.Advance(49);
    EXPECT_EQ(schedule.MsUntilDue(), 1);
    EXPECT_FALSE(schedule.TakeDue());
    clock.Advance(3);   // 52: due, and the next step stays at 100
    EXPECT_EQ(schedule.MsUntilDue(), 0);
    EXPECT_TRUE(schedule.TakeDue());
    EXPECT_FALSE(schedule.TakeDue());
    EXPECT_EQ(schedule.MsUntilDue(), 48);

    // The step due at 100 is 452 ms late here. The schedule neither catches up nor returns to the
    // multiples of 50: the next step is counted from now, at 602.
    clock.Advance(500);   // 552: ten steps missed; one runs, the next is a period away
    EXPECT_TRUE(schedule.TakeDue());
    EXPECT_FALSE(schedule.TakeDue());
    EXPECT_EQ(schedule.MsUntilDue(), 50);
}

TEST(ServerLoop, TicksUntilTheStopEvent)
{
    Event stop;
    std::atomic<int> ticks{0};
    int result = -1;
    // The loop thread writes result, so it may be read only after the join below.
    std::jthread loop([&] { result = RunServerLoop([&] { ++ticks; }, -1, &stop, SystemClock::Instance(), 5); });
    EXPECT_TRUE(WaitFor([&] { return ticks.load() >= 3; }));
    stop.Set();
    loop.join();
    EXPECT_EQ(result, 0);
}

TEST(ServerLoop, EndsOnATerminationSignal)
{
    // Must exist before the raise: an unblocked SIGTERM would end the test process by its default
    // action.
    TerminationSignals signals;
    ASSERT_GE(signals.Fd(), 0);
    // Blocked in this thread: the signal waits in the descriptor.
    std::raise(SIGTERM);
    std::atomic<int> ticks{0};
    EXPECT_EQ(RunServerLoop([&] { ++ticks; }, signals.Fd(), nullptr, SystemClock::Instance(), 50), SIGTERM);
    EXPECT_EQ(signals.Take(), 0) << "the signal was taken";

    std::raise(SIGINT);
    EXPECT_EQ(signals.Take(), SIGINT);
}

TEST(Display, PresentWhenEitherVariableIsSet)
{
    const struct {
        const char* display;
        const char* wayland;
        bool present;
    } cases[] = {
        {nullptr, nullptr, false},
        {"", "", false},
        {":0", nullptr, true},
        {nullptr, "wayland-0", true},
    };
    for (const auto& c : cases) {
        ScopedEnv display("DISPLAY", c.display ? std::optional<std::string>(c.display) : std::nullopt);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland ? std::optional<std::string>(c.wayland) : std::nullopt);
        EXPECT_EQ(DisplayPresent(), c.present) << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-");
    }
}

}   // namespace
