/*
 * Drives a PadButtonModel directly with mouse, key and property calls and compares the event text
 * it sends to its sink, plus the repaint requests it makes. The recurring rule is that a push is
 * paired with exactly one release, whatever ends it. Coordinates are pixels of a 120 x 120 pad
 * with its centre at (60, 60). The cell table is shared by the whole process, so the fixture puts
 * it back after each test.
 */
#include "ptzpad/padbuttons.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace padbuttons_test {

using ptzpad::PadButtonModel;
using ptzpad::PadKey;
using ptzpad::PadRect;

// Records every event as text ("push 3", "release 3", "ldrag 70,60", ...).
class RecordingSink : public ptzpad::PadEventSink {
public:
    std::vector<std::string> events;
    // Off by default, so an empty or exact event list in these tests says nothing about plain
    // moves.
    bool recordMoves = false;

    void OnBtnPushed(int code) override { events.push_back("push " + std::to_string(code)); }
    void OnBtnReleased(int code) override { events.push_back("release " + std::to_string(code)); }
    void OnMouseMove(int x, int y) override
    {
        if (recordMoves)
            events.push_back("move " + Pt(x, y));
    }
    void OnRButtonDown(int x, int y) override { events.push_back("rdown " + Pt(x, y)); }
    void OnRButtonUp(int x, int y) override { events.push_back("rup " + Pt(x, y)); }
    void OnRButtonDrag(int x, int y) override { events.push_back("rdrag " + Pt(x, y)); }
    void OnLButtonDrag(int x, int y) override { events.push_back("ldrag " + Pt(x, y)); }
    void OnSetFocus(bool focused) override { events.push_back(focused ? "focus 1" : "focus 0"); }

private:
    static std::string Pt(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
};

class RecordingRepaint : public ptzpad::PadRepaint {
public:
    std::vector<PadRect> areas;
    int all = 0;
    void InvalidateArea(const PadRect& area) override { areas.push_back(area); }
    void InvalidateAll() override { ++all; }
};

using Events = std::vector<std::string>;

class PadModel : public ::testing::Test {
protected:
    // KeyDown edits the global cell table; without this reset a nudged cell would shift the
    // geometry seen by later tests.
    ~PadModel() override { ptzpad::CellTable() = ptzpad::DefaultCellTable(); }

    RecordingSink sink;
    RecordingRepaint repaint;
    PadButtonModel model{&sink, &repaint};
};

// A pixel of the right button (3) on the 120 x 120 pad.
constexpr int kRightX = 105, kRightY = 60;

TEST_F(PadModel, ReleaseOnTheButtonPairsThePush)
{
    EXPECT_TRUE(model.LButtonDown(kRightX, kRightY, false));
    EXPECT_EQ(model.PushedBtn(), 3);
    EXPECT_EQ(model.HighlightedBtn(), 3);
    model.LButtonUp();
    EXPECT_EQ(sink.events, (Events{"push 3", "release 3"}));
    EXPECT_EQ(model.PushedBtn(), 0);
    EXPECT_FALSE(model.LeftHeld());
}

TEST_F(PadModel, MovingOffWithinTheThresholdHidesTheHighlightButKeepsThePush)
{
    // The ring border lies 2 px from the press: the pointer leaves the button without
    // passing the drag threshold.
    model.LButtonDown(60 + 41, 60, false);   // right (3), just outside the inner ring
    // Offset 39 gives r^2 = 1521, below the ring border at 1600, so the hit test no longer answers
    // 3. The highlight goes, but PushedBtn must keep the code for the later release.
    model.MouseMove(60 + 39, 60);            // focus far (9), 2 px away
    EXPECT_EQ(model.PushedBtn(), 3);
    EXPECT_EQ(model.HighlightedBtn(), 0);
    model.MouseMove(60 + 42, 61);            // back over the button
    EXPECT_EQ(model.HighlightedBtn(), 3);
    // 3 px from the press still counts as within the threshold, so no ldrag appears in the list.
    model.MouseMove(60 + 38, 60);            // off again, then release away from it
    model.LButtonUp();
    EXPECT_EQ(sink.events, (Events{"push 3", "release 3"}));
}

TEST_F(PadModel, EveryEndOfTheHeldStateReleasesOnce)
{
    // Each entry ends a held press in a different way. The LButtonUp and CaptureLost that follow
    // must not release button 3 a second time. With "put other code" they have a job: 5 is now
    // pushed, and one of them must release it to keep the counts equal.
    const std::vector<std::pair<const char*, std::function<void(PadButtonModel&)>>> ends = {
        {"capture loss", [](PadButtonModel& m) { m.CaptureLost(); }},
        {"disable", [](PadButtonModel& m) { m.SetEnabled(false); }},
        {"put other code", [](PadButtonModel& m) { m.PutPushedBtn(5); }},
        {"put 0", [](PadButtonModel& m) { m.PutPushedBtn(0); }},
        {"put -1", [](PadButtonModel& m) { m.PutPushedBtn(-1); }},
    };
    for (const auto& [name, end] : ends) {
        RecordingSink local;
        // The model has to work without a repaint target.
        PadButtonModel m(&local, nullptr);
        m.LButtonDown(kRightX, kRightY, false);
        end(m);
        m.LButtonUp();
        m.CaptureLost();
        int pushes = 0, releases = 0;
        for (const auto& e : local.events) {
            // rfind with position 0 matches only at the start, so this is a prefix test whose bool
            // adds 0 or 1.
            pushes += e.rfind("push", 0) == 0;
            releases += e.rfind("release", 0) == 0;
        }
        EXPECT_EQ(pushes, releases) << name;
        // at() throws if the release is missing, which fails the test instead of reading past the
        // end.
        EXPECT_EQ(local.events.at(1), "release 3") << name;
        EXPECT_EQ(m.PushedBtn(), 0) << name;
    }
}

TEST_F(PadModel, BeyondTheThresholdDragFiresOnEachMoveAndTheHighlightStays)
{
    model.LButtonDown(kRightX, kRightY, false);
    // 4 px is the first distance here that drags, while 3 px does not. The next move is 45 px from
    // the press and fires again with its own position.
    model.MouseMove(kRightX + 4, kRightY);
    model.MouseMove(60, 60);   // over the centre: no hit-test past the threshold
    EXPECT_EQ(model.HighlightedBtn(), 3);
    model.LButtonUp();
    EXPECT_EQ(sink.events, (Events{"push 3", "ldrag 109,60", "ldrag 60,60", "release 3"}));
}

TEST_F(PadModel, WithBothButtonsHeldRightDragWins)
{
    model.RButtonDown(kRightX, kRightY);
    model.LButtonDown(kRightX, kRightY, false);
    // 3 px from both presses, so neither button drags. At 95 both are 10 px away, yet only rdrag
    // is sent. After the right button is up, the next move at 94 is 11 px from the left press and
    // becomes an ldrag.
    model.MouseMove(kRightX - 3, kRightY);   // within the threshold of both
    model.MouseMove(kRightX - 10, kRightY);
    model.RButtonUp(kRightX - 10, kRightY);
    model.MouseMove(kRightX - 11, kRightY);
    model.LButtonUp();
    EXPECT_EQ(sink.events, (Events{"rdown 105,60", "push 3", "rdrag 95,60", "rup 95,60",
                                   "ldrag 94,60", "release 3"}));
}

TEST_F(PadModel, ShiftClickAndClicksWhileDisabledDoNothing)
{
    EXPECT_FALSE(model.LButtonDown(kRightX, kRightY, true));
    model.LButtonUp();
    model.SetEnabled(false);
    EXPECT_FALSE(model.LButtonDown(kRightX, kRightY, false));
    // 10 px would be a drag if the refused press had left the button held.
    model.MouseMove(kRightX + 10, kRightY);
    model.LButtonUp();
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(PadModel, PressOutsideTheRingsPushesNothingButHolds)
{
    // (1, 1) is 59 px from the centre on both axes, so r^2 = 6962 lies outside the disc and the
    // code is 0. The press is still accepted and held, but with no push there is no release to
    // send.
    EXPECT_TRUE(model.LButtonDown(1, 1, false));
    EXPECT_TRUE(model.LeftHeld());
    model.LButtonUp();
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(PadModel, PutPushedBtnWrapsModulo15AndTreatsNegativesAsRelease)
{
    // 17 % 15 = 2 pushes button 2. Putting 2 or 32 again leaves the code unchanged and sends
    // nothing. The first -1 releases it; the later negatives and 15, which wraps to 0, find
    // nothing pushed.
    model.PutPushedBtn(17);
    EXPECT_EQ(model.PushedBtn(), 2);
    model.PutPushedBtn(2);
    model.PutPushedBtn(32);   // 32 % 15 == 2
    model.PutPushedBtn(-1);
    model.PutPushedBtn(-1);
    model.PutPushedBtn(-32768);
    model.PutPushedBtn(15);   // 0
    EXPECT_EQ(sink.events, (Events{"push 2", "release 2"}));
    model.PutPushedBtn(14);
    // Replacing one code with another releases the old one before pushing the new one.
    model.PutPushedBtn(13);
    EXPECT_EQ(sink.events, (Events{"push 2", "release 2", "push 14", "release 14", "push 13"}));
}

TEST_F(PadModel, ArrowKeysNudgeThePushedCellAndRepaintBeforeAndAfter)
{
    model.PutPushedBtn(11);
    // Drops the areas the push itself requested, so the count below covers the keys alone: 3 keys,
    // each repainting the old and the new place, make 6.
    repaint.areas.clear();
    const auto before = ptzpad::CellTable()[11];
    model.KeyDown(PadKey::Right);
    model.KeyDown(PadKey::Up);
    model.KeyDown(PadKey::Up);
    EXPECT_EQ(ptzpad::CellTable()[11], (ptzpad::PadPoint{before.x + 1, before.y - 2}));
    EXPECT_EQ(repaint.areas.size(), 6u);
    model.PutPushedBtn(0);
    model.KeyDown(PadKey::Left);   // nothing pushed: no change
    EXPECT_EQ(ptzpad::CellTable()[11], (ptzpad::PadPoint{before.x + 1, before.y - 2}));
}

TEST_F(PadModel, LampsAndFocusRepaint)
{
    // Any nonzero value counts as on, not just 1.
    model.PutLightOn(5);
    model.PutPowerOn(1);
    EXPECT_TRUE(model.LightOn());
    EXPECT_TRUE(model.PowerOn());
    // Fatal on purpose, because areas[0] is read next.
    ASSERT_EQ(repaint.areas.size(), 2u);
    EXPECT_EQ(repaint.areas[0], ptzpad::ButtonInvalidateRect(model.Bounds(), 13));
    model.FocusChanged(true);
    model.FocusChanged(false);
    EXPECT_EQ(sink.events, (Events{"focus 1", "focus 0"}));
    EXPECT_EQ(repaint.all, 2);
}

}  // namespace padbuttons_test
