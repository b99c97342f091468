// The pointing hook as a state machine: releases, area changes, timer 7's hide rules and
// a vanished target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/hostlink/mousehook.h"

namespace {

class RecordingHookHost final : public IPointingHookHost {
public:
    const IForeignWindows& Windows() const override { return windows; }
    void ShowCover(ForeignWindowId target, int zone) override
    {
        calls.push_back("cover " + std::to_string(target) + " " + std::to_string(zone));
    }
    void ShowPadButton(int code) override { calls.push_back("pad " + std::to_string(code)); }
    void SetMove(int code) override { calls.push_back("move " + std::to_string(code)); }
    void ClearProportional() override { calls.push_back("proportional off"); }
    bool HideWanted() const override { return hide; }
    bool IsOwnWindowAt(QPoint screen) const override { return own.contains(screen); }
    void StartPointingTimer() override { calls.push_back("timer7 start"); }
    void StopPointingTimer() override { calls.push_back("timer7 stop"); }
    void RemoveHookAndShowOpaque() override { calls.push_back("remove hook"); }

    SimForeignWindows windows;
    bool hide = true;
    QRect own;
    std::vector<std::string> calls;
};

class PointingHook : public ::testing::Test {
protected:
    PointingHook()
    {
        host.windows.Add(42, QRect(100, 100, 300, 300));
        state.installed = true;
        state.target = 42;
        state.active = true;
    }
    void Move(int x, int y) { MouseHookProc(state, PointerEvent{PointerEvent::Move, QPoint(x, y)}, host); }
    void Up(int x, int y) { MouseHookProc(state, PointerEvent{PointerEvent::ButtonUp, QPoint(x, y)}, host); }
    std::vector<std::string> Take() { return std::exchange(host.calls, {}); }

    RecordingHookHost host;
    SPointingHookState state;
};

using Calls = std::vector<std::string>;

TEST_F(PointingHook, ActiveMovesTurnTheMoveAndShowTheCoverOnlyOnAnAreaChange)
{
    Move(110, 250);   // left cell, x = 10 in the window
    EXPECT_EQ(Take(), (Calls{"cover 42 7", "pad 7", "move 7"}));
    EXPECT_EQ(state.lastArea, 7);
    EXPECT_EQ(state.panSpeed, 76);
    EXPECT_EQ(state.tiltSpeed, 50);
    Move(112, 250);   // same area: no new cover, the move is set again
    EXPECT_EQ(Take(), (Calls{"pad 7", "move 7"}));
    Move(395, 250);   // right cell
    EXPECT_EQ(Take(), (Calls{"cover 42 3", "pad 3", "move 3"}));
    EXPECT_EQ(state.panSpeed, 88);
    Move(250, 250);   // centre
    EXPECT_EQ(Take(), (Calls{"cover 42 0", "pad 0", "move 0"}));
    Move(-500, 250);  // far outside: held to the left edge
    EXPECT_EQ(Take(), (Calls{"cover 42 7", "pad 7", "move 7"}));
    EXPECT_EQ(state.panSpeed, 100);
}

TEST_F(PointingHook, AReleaseWhenActiveGivesPadZeroOnceAndKeepsTheHook)
{
    Move(390, 250);
    Take();
    Up(390, 250);
    EXPECT_EQ(Take(), (Calls{"proportional off", "pad 0", "move 0"}));
    EXPECT_FALSE(state.active);
    EXPECT_EQ(state.lastArea, -1);
    EXPECT_TRUE(state.installed);
    Up(390, 250);   // not active: nothing more
    EXPECT_EQ(Take(), Calls{});
}

TEST_F(PointingHook, InactiveMovesFollowTheHideRules)
{
    state.active = false;
    host.own = QRect(600, 600, 50, 50);
    const struct {
        bool hide;
        int x, y;
        const char* call;   // nullptr: nothing
    } cases[] = {
        {true, 250, 250, "timer7 stop"},    // inside the host window
        {true, 399, 399, "timer7 stop"},    // its last pixel
        {true, 400, 250, "timer7 start"},   // just outside
        {true, 610, 610, "timer7 stop"},    // over a window of our own
        {true, 10, 10, "timer7 start"},
        {false, 10, 10, nullptr},           // hide clear (or hidden, or calibrating)
    };
    for (const auto& c : cases) {
        host.hide = c.hide;
        Move(c.x, c.y);
        EXPECT_EQ(Take(), c.call ? Calls{c.call} : Calls{}) << c.x << "," << c.y;
    }
}

TEST_F(PointingHook, AVanishedTargetRemovesTheHook)
{
    state.active = false;
    host.windows.Remove(42);
    Move(250, 250);
    EXPECT_EQ(Take(), (Calls{"remove hook"}));
    // While a press is followed the target's loss only stops the turning: the area is
    // taken in an empty rectangle (no cells).
    state.active = true;
    Move(250, 250);
    EXPECT_EQ(Take(), (Calls{"cover 42 0", "pad 0", "move 0"}));
}

TEST_F(PointingHook, NothingHappensWithoutAHook)
{
    state.installed = false;
    Move(250, 250);
    Up(250, 250);
    EXPECT_EQ(Take(), Calls{});
}

}   // namespace
