// The GUI-thread dispatcher and the timers by id on a manual clock.
#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "platform/base/clock.h"
#include "platform/sync/event.h"
#include "platform/ipc/localchannel.h"
#include "platform/ui/qt/dispatcher.h"
#include "platform/ui/qt/endpointnotifier.h"
#include "platform/ui/qt/timerset.h"
#include "testsupport/offscreen.h"
#include "testsupport/waitfor.h"

namespace {

class DispatchQtTest : public OffscreenTest {};

TEST_F(DispatchQtTest, PostedCallsRunOnTheGuiThreadInOrder)
{
    // A plain vector is enough: the worker only posts, and the calls that append run on the thread
    // that reads it.
    std::vector<int> order;
    // Starts true and is combined with each call's answer, so a single call on the wrong thread
    // leaves it false.
    std::atomic<bool> onGui{true};
    std::jthread worker([&] {
        for (int i = 0; i < 3; ++i)
            GuiDispatcher::Post([&, i] {
                // The loop variable is captured by value, since the loop has ended by the time the
                // calls run.
                onGui = onGui && GuiDispatcher::IsGuiThread();
                order.push_back(i);
            });
    });
    // Joined before events are processed, so all three calls are already queued when the list is
    // checked to be empty.
    worker.join();
    EXPECT_TRUE(order.empty()) << "nothing runs before the event loop does";
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return order.size() == 3;
    }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(onGui);
}

TEST_F(DispatchQtTest, SendWaitsForTheCallAndEndsOnTheStopEvent)
{
    Event stop;
    int value = 0;
    // -1 means Send has not returned yet; afterwards it holds 1 for a call that ran and 0 for one
    // given up.
    std::atomic<int> sent{-1};
    std::jthread worker([&] { sent = GuiDispatcher::Send([&] { value = 42; }, &stop) ? 1 : 0; });
    // The worker blocks inside Send until this thread processes events, so joining it here instead
    // would wait for ever.
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return sent.load() != -1;
    }));
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(value, 42);

    // The GUI thread does not pump: the stop event ends the wait, and the call, queued but
    // not started, never runs afterwards.
    sent = -1;
    std::jthread stopped([&] {
        // Lives on the worker's stack and is gone once the thread ends, so running the queued call
        // later would write to dead memory.
        int local = 0;
        sent = GuiDispatcher::Send([&local] { local = 1; }, &stop) ? 1 : 0;
    });
    stop.Set();
    stopped.join();
    EXPECT_EQ(sent, 0);
    QCoreApplication::processEvents();   // the abandoned call is dropped, not run on a dead frame

    // Queuing and waiting here would block the one thread able to run the call.
    EXPECT_TRUE(GuiDispatcher::Send([&] { value = 7; }, nullptr)) << "on the GUI thread it runs at once";
    EXPECT_EQ(value, 7);
}

TEST_F(DispatchQtTest, EndpointMessagesReachTheGuiThreadBySocketNotifier)
{
    std::atomic<bool> onGui{false};
    // The handler echoes the message, so a matching reply proves the whole way there and back.
    auto endpoint = LocalEndpoint::Create("GuiLink", [&](const LocalBytes& message) {
        onGui = GuiDispatcher::IsGuiThread();
        return message;
    });
    ASSERT_TRUE(endpoint);
    LocalEndpointNotifier notifier(*endpoint);
    std::optional<LocalBytes> reply;
    std::atomic<bool> done{false};
    std::jthread sender([&] {
        reply = RequestPath(endpoint->Path(), LocalBytes{'h', 'i'}, 5000);
        // Set after the reply is stored, so the waiting loop cannot end before there is a result
        // to read.
        done = true;
    });
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return done.load();
    }));
    sender.join();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (LocalBytes{'h', 'i'}));
    EXPECT_TRUE(onGui);
    EXPECT_EQ(notifier.Handled(), 1);
}

// Timers on a clock moved by hand. The clock and the tick list are declared before the set,
// because it keeps a reference to the first and its handler writes to the second.
struct TimerFixture {
    ManualClock clock{0};
    std::vector<UINT_PTR> ticks;
    CTimerSet timers{clock, [this](UINT_PTR id) { ticks.push_back(id); }};

    std::vector<UINT_PTR> Advance(std::int64_t ms)
    {
        // Moves the clock, then runs the set directly, so no event loop or real waiting is
        // involved. The list is cleared in between, so the result holds the ticks of this step
        // alone.
        clock.Advance(ms);
        ticks.clear();
        timers.ProcessDue();
        return ticks;
    }
};

TEST_F(DispatchQtTest, TimersReplaceKillClampAndDoNotBurst)
{
    using Ticks = std::vector<UINT_PTR>;
    {
        TimerFixture f;
        f.timers.SetTimer(1, 100);
        EXPECT_EQ(f.Advance(99), Ticks{});
        EXPECT_EQ(f.Advance(1), Ticks{1});
        // Set at time 100, so it is due at 150: nothing at 149, one tick at 150.
        f.timers.SetTimer(1, 50);   // setting again replaces: the period counts from now
        EXPECT_EQ(f.Advance(49), Ticks{});
        EXPECT_EQ(f.Advance(1), Ticks{1});
        EXPECT_TRUE(f.timers.KillTimer(1));
        EXPECT_FALSE(f.timers.KillTimer(1));
        EXPECT_EQ(f.Advance(1000), Ticks{});
        EXPECT_FALSE(f.timers.NextDueMs());
    }
    {
        TimerFixture f;   // periods held to 10 .. 0x7FFFFFFF ms
        f.timers.SetTimer(2, 0);
        f.timers.SetTimer(3, 0xFFFFFFFF);
        EXPECT_EQ(f.timers.PeriodMs(2), 10);
        EXPECT_EQ(f.timers.PeriodMs(3), 0x7FFFFFFF);
        EXPECT_EQ(f.Advance(10), Ticks{2});
    }
    {
        // Due at 100 but run at 1000, it ticks once and is next due at 1100.
        TimerFixture f;   // a stall of ten periods gives one tick, then the rhythm from it
        f.timers.SetTimer(4, 100);
        EXPECT_EQ(f.Advance(1000), Ticks{4});
        EXPECT_EQ(f.Advance(0), Ticks{});
        EXPECT_EQ(f.Advance(99), Ticks{});
        EXPECT_EQ(f.Advance(1), Ticks{4});
        // Run at 1250 for a tick due at 1200. The lateness is under one period, so the next due
        // time is 1300, counted from the due time and not from the late run.
        EXPECT_EQ(f.Advance(150), Ticks{4});   // late by 50: the next one stays on the beat
        EXPECT_EQ(f.Advance(50), Ticks{4});
    }
    {
        TimerFixture f;   // due together: by due time, then id; a killed timer does not tick
        f.timers.SetTimer(9, 30);
        f.timers.SetTimer(5, 30);
        f.timers.SetTimer(7, 20);
        // Timer 7 was due at 20 and goes first; 5 and 9 share 30 and go by id, although 9 was set
        // first.
        EXPECT_EQ(f.Advance(30), (Ticks{7, 5, 9}));
        CTimerSet* set = &f.timers;
        // A second set on the same clock, so the kill comes from outside the round of the set it
        // affects.
        CTimerSet killer(f.clock, [set](UINT_PTR) { set->KillTimer(9); });
        killer.SetTimer(1, 10);
        f.clock.Advance(30);
        f.ticks.clear();
        // Has to run before the other set: at time 60 timer 9 is due too, and it stays silent
        // because it was removed first.
        killer.ProcessDue();
        f.timers.ProcessDue();
        EXPECT_EQ(f.ticks, (Ticks{7, 5}));
    }
}

TEST_F(DispatchQtTest, HandlerMaySetAndKillDuringItsTick)
{
    ManualClock clock{0};
    std::vector<UINT_PTR> ticks;
    CTimerSet* self = nullptr;
    CTimerSet timers(clock, [&](UINT_PTR id) {
        ticks.push_back(id);
        if (id == 1) {
            self->KillTimer(2);       // due in the same round: it does not tick
            self->SetTimer(1, 500);   // its own: replaced
        }
    });
    // Filled in after construction; the handler runs no earlier than ProcessDue below, so it does
    // not meet the null.
    self = &timers;
    timers.SetTimer(1, 100);
    timers.SetTimer(2, 100);
    clock.Advance(100);
    // Both are due at 100 and id 1 goes first, so its handler removes 2 before its turn and one
    // tick is counted.
    EXPECT_EQ(timers.ProcessDue(), 1);
    EXPECT_EQ(ticks, std::vector<UINT_PTR>{1});
    // The handler set timer 1 at time 100 with period 500. A result of 200 would mean that the
    // round had overwritten the handler's new setting with the old period.
    EXPECT_EQ(timers.NextDueMs(), 600);
}

TEST_F(DispatchQtTest, WakeTimerRunsTheSetOnTheSystemClock)
{
    std::vector<UINT_PTR> ticks;
    // ProcessDue is not called here: the set's own Qt timer has to wake it. The tick list is
    // declared first, so it outlives the set whose handler writes to it.
    CTimerSet timers(SystemClock::Instance(), [&](UINT_PTR id) { ticks.push_back(id); });
    timers.SetTimer(11, 10);
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        // Two ticks are needed, because the second shows that the wake timer was armed again after
        // the first.
        return ticks.size() >= 2;
    }));
    timers.KillAll();
}

}   // namespace
