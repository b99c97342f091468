// The movement state machine of the driver base: Move, StartMove, Stop, MoveVector and
// the camera-menu navigation, on a recording driver.

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "server/devices/deviceservices.h"
#include "server/devices/ptzbits.h"
#include "server/devices/tests/devicetesting.h"

namespace {

using Calls = std::vector<std::string>;

CCamConfig Record(const char* name)
{
    CCamConfig r;
    r.name = name;
    r.camType = kCamPelcoDVeyra;
    return r;
}

// Members are built in the order written and destroyed in reverse, so the clock and the services
// outlive the device made from them. The null connection leaves the device without a journal, so
// its calls are read from its own list.
class CamMove : public ::testing::Test {
protected:
    // Reads and empties the list together, so an expectation covers just the calls made since the
    // previous Take. Tests also use it to discard the calls of their setup.
    Calls Take()
    {
        Calls calls = dev.Calls();
        dev.ClearCalls();
        return calls;
    }

    ManualClock clock;
    DeviceServices services{clock, ""};
    CRecordingDevice dev{Record("Gate"), nullptr, services};
};

TEST_F(CamMove, RunningMovementAtSameSpeedIsNotSentAgain)
{
    dev.Move(PTZ_RIGHT, 50, 0);
    EXPECT_EQ(Take(), (Calls{"PanRight(50)"}));
    dev.Move(PTZ_RIGHT, 50, 0);
    EXPECT_EQ(Take(), Calls{});
    EXPECT_EQ(dev.GetActiveBits(), PTZ_RIGHT);
}

TEST_F(CamMove, ChangedSpeedOnEitherAxisRestartsTheMovement)
{
    dev.Move(PTZ_RIGHT, 50, 0);
    Take();
    dev.Move(PTZ_RIGHT, 60, 0);
    EXPECT_EQ(Take(), (Calls{"PanRight(60)"}));
    // Protocols that carry both speeds in one command need a pure pan re-sent when the
    // tilt speed changes.
    dev.Move(PTZ_RIGHT, 60, 20);
    EXPECT_EQ(Take(), (Calls{"PanRight(60)"}));
    // Both speeds equal those of the frame before, so TiltUp(20) goes out because the tilt was not
    // yet running, not because a speed changed.
    dev.Move(PTZ_UP, 60, 20);
    EXPECT_EQ(Take(), (Calls{"TiltUp(20)"}));
    dev.Move(PTZ_UP, 60, 25);
    EXPECT_EQ(Take(), (Calls{"TiltUp(25)"}));
}

// Right and down are positive, left and up negative: up and right with speeds 40 and 30 become
// MoveDiagonal(40,-30). No separate pan or tilt call may follow it.
TEST_F(CamMove, DiagonalsReachTheDriverAsOneSignedCall)
{
    const struct {
        int bits;
        const char* call;
    } cases[] = {
        {PTZ_UP | PTZ_RIGHT, "MoveDiagonal(40,-30)"},
        {PTZ_RIGHT | PTZ_DOWN, "MoveDiagonal(40,30)"},
        {PTZ_UP | PTZ_LEFT, "MoveDiagonal(-40,-30)"},
        {PTZ_DOWN | PTZ_LEFT, "MoveDiagonal(-40,30)"},
    };
    for (const auto& c : cases) {
        dev.Stop(0);
        Take();
        dev.Move(c.bits, 40, 30);
        EXPECT_EQ(Take(), Calls{c.call}) << "bits " << c.bits;
        EXPECT_EQ(dev.GetActiveBits(), c.bits);
    }
}

TEST_F(CamMove, StopOfBothAxesAlsoStopsEachAxis)
{
    dev.Move(PTZ_UP | PTZ_RIGHT, 40, 30);
    Take();
    dev.Stop(0);
    EXPECT_EQ(Take(), (Calls{"StopPanTilt()", "StopPan()", "StopTilt()"}));
    EXPECT_EQ(dev.GetActiveBits(), 0);
}

TEST_F(CamMove, StoppingOneAxisKeepsTheOther)
{
    dev.Move(PTZ_UP | PTZ_RIGHT, 40, 30);
    Take();
    dev.Stop(PTZ_RIGHT);
    EXPECT_EQ(Take(), (Calls{"StopPan()"}));
    EXPECT_EQ(dev.GetActiveBits(), PTZ_UP);
    // The tilt still runs: the same tilt frame sends nothing.
    dev.Move(PTZ_UP, 40, 30);
    EXPECT_EQ(Take(), Calls{});
}

// Two sets of bits are told apart here. The active bits decide whether a frame must be sent again;
// the moving bits hold what was started and not yet stopped, so a stop still reaches an axis that
// the restart test has dropped.
TEST_F(CamMove, AxisLeftOutOfAFrameStaysActiveUntilStopped)
{
    dev.Move(PTZ_RIGHT, 50, 0);
    Take();
    // A tilt frame with another pan speed restarts the tilt only; the pan keeps running
    // and so must stay known, or the automatic stop would leave it turning.
    dev.Move(PTZ_UP, 0, 30);
    EXPECT_EQ(Take(), (Calls{"TiltUp(30)"}));
    EXPECT_EQ(dev.GetMovingBits(), PTZ_UP | PTZ_RIGHT);
    dev.Stop(0);
    EXPECT_EQ(Take(), (Calls{"StopPanTilt()", "StopPan()", "StopTilt()"}));
    EXPECT_EQ(dev.GetMovingBits(), 0);
}

TEST_F(CamMove, AxisLeftOutOfAFrameIsStoppedByTheSweep)
{
    dev.Move(PTZ_RIGHT, 50, 0);
    dev.Move(PTZ_UP, 0, 30);
    Take();
    // The clock has not advanced since the device was built, so this time lies 1000 ms after the
    // last movement as well, which is past the default off time.
    EXPECT_TRUE(dev.AutoStop(clock.NowMs() + 1000));
    EXPECT_EQ(Take(), (Calls{"StopPanTilt()", "StopPan()", "StopTilt()"}));
    EXPECT_EQ(dev.GetActiveBits(), 0);
    EXPECT_EQ(dev.GetMovingBits(), 0);
}

// A frame that changes one axis's speed while leaving that axis out forgets the axis,
// so the next frame naming it again restarts it with the new speed instead of leaving
// the camera on the stale one.
TEST_F(CamMove, AxisLeftOutWhileItsSpeedChangedIsRestartedWhenNamedAgain)
{
    struct Frame {
        int bits, pan, tilt;
        Calls calls;
    };
    // In the first case the tilt speed falls from 30 to 20 while only right is named: the pan is
    // sent again and up is forgotten. Frame three names up again, and both axes go out as
    // MoveDiagonal(40,-20) although PanRight(40) was just sent. In the last case no speed changes,
    // so leaving an axis out forgets nothing.
    const struct {
        const char* name;
        std::vector<Frame> frames;
    } cases[] = {
        {"tilt speed changes under a pure pan",
         {{PTZ_UP | PTZ_RIGHT, 40, 30, {"MoveDiagonal(40,-30)"}},
          {PTZ_RIGHT, 40, 20, {"PanRight(40)"}},
          {PTZ_UP | PTZ_RIGHT, 40, 20, {"MoveDiagonal(40,-20)"}},
          {PTZ_UP | PTZ_RIGHT, 40, 20, {}}}},
        {"pan speed changes under a pure tilt",
         {{PTZ_DOWN | PTZ_LEFT, 40, 30, {"MoveDiagonal(-40,30)"}},
          {PTZ_DOWN, 10, 30, {"TiltDown(30)"}},
          {PTZ_DOWN | PTZ_LEFT, 10, 30, {"MoveDiagonal(-10,30)"}}}},
        {"same speeds keep both axes",
         {{PTZ_UP | PTZ_RIGHT, 40, 30, {"MoveDiagonal(40,-30)"}},
          {PTZ_RIGHT, 40, 30, {}},
          {PTZ_UP | PTZ_RIGHT, 40, 30, {}}}},
    };
    for (const auto& c : cases) {
        dev.Stop(0);
        Take();
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            const Frame& f = c.frames[i];
            dev.Move(f.bits, f.pan, f.tilt);
            EXPECT_EQ(Take(), f.calls) << c.name << ", frame " << i + 1;
        }
        // Whatever the restart test forgot, a stop reaches both axes.
        dev.Stop(0);
        EXPECT_EQ(Take(), (Calls{"StopPanTilt()", "StopPan()", "StopTilt()"})) << c.name;
    }
}

TEST_F(CamMove, LensLightAndPowerAreNeverSentAgainWhileActive)
{
    dev.Move(PTZ_ZOOM_IN, 70, 0);
    EXPECT_EQ(Take(), (Calls{"ZoomIn(70)"}));
    // Zoom runs at 70 and the request for 20 is ignored, because changed speeds restart only pan
    // and tilt. Adding focus below then sends focus alone.
    dev.Move(PTZ_ZOOM_IN, 20, 10);
    EXPECT_EQ(Take(), Calls{});
    dev.Move(PTZ_ZOOM_IN | PTZ_FOCUS_FAR, 20, 10);
    EXPECT_EQ(Take(), (Calls{"FocusFar(20)"}));
    EXPECT_EQ(dev.GetActiveBits(), PTZ_ZOOM_IN | PTZ_FOCUS_FAR);
}

TEST_F(CamMove, StartMoveOrderAndLensOperationsTakeThePanSpeed)
{
    // 0xFF0 sets the eight bits above the four directions: two each for zoom, focus and iris, then
    // power and light. The lens calls show the pan argument, 10, as their speed.
    dev.StartMove(PTZ_UP | PTZ_DOWN | PTZ_RIGHT | PTZ_LEFT | 0xFF0, 10, 20);
    // Up+right is one diagonal; the remaining down+left is another.
    EXPECT_EQ(Take(), (Calls{"MoveDiagonal(10,-20)", "MoveDiagonal(-10,20)", "ZoomIn(10)", "ZoomOut(10)",
                             "FocusFar(10)", "FocusNear(10)", "IrisOpen(10)", "IrisClose(10)", "PowerOn()",
                             "LightOn()"}));
    // Up and down were already started above at the same speed, yet both are sent again: StartMove
    // does not compare with what is running, as Move does.
    dev.StartMove(PTZ_UP | PTZ_DOWN, 10, 20);
    EXPECT_EQ(Take(), (Calls{"TiltUp(20)", "TiltDown(20)"}));
}

TEST_F(CamMove, StopTestsEachGroupOfTheRequestedBits)
{
    dev.Move(0xFF0, 10, 0);
    Take();
    // Opposite directions share one stop: zoom in and zoom out both run, but StopZoom() appears
    // once. Power and light are switched off instead.
    dev.Stop(0);
    EXPECT_EQ(Take(), (Calls{"StopZoom()", "StopFocus()", "StopIris()", "PowerOff()", "LightOff()"}));
    EXPECT_EQ(dev.GetActiveBits(), 0);
    // Bits that do not run are stopped all the same when asked for.
    dev.Stop(PTZ_ZOOM_OUT);
    EXPECT_EQ(Take(), (Calls{"StopZoom()"}));
}

TEST_F(CamMove, MoveVectorSignsAndSpeeds)
{
    // Positive x pans right and positive y tilts down, and magnitudes above 100 are cut to 100.
    // INT_MIN has to be limited before its sign is dropped, since its magnitude does not fit in an
    // int.
    const struct {
        int x, y;
        Calls calls;
        int active;
    } cases[] = {
        {50, 0, {"PanRight(50)"}, PTZ_RIGHT},
        {-30, 0, {"PanLeft(30)"}, PTZ_LEFT},
        {0, 40, {"TiltDown(40)"}, PTZ_DOWN},
        {0, -40, {"TiltUp(40)"}, PTZ_UP},
        {20, -70, {"MoveDiagonal(20,-70)"}, PTZ_UP | PTZ_RIGHT},
        {-20, 70, {"MoveDiagonal(-20,70)"}, PTZ_DOWN | PTZ_LEFT},
        {INT_MIN, INT_MAX, {"MoveDiagonal(-100,100)"}, PTZ_DOWN | PTZ_LEFT},
        {1000, -1000, {"MoveDiagonal(100,-100)"}, PTZ_UP | PTZ_RIGHT},
    };
    for (const auto& c : cases) {
        dev.Stop(0);
        Take();
        dev.MoveVector(c.x, c.y);
        EXPECT_EQ(Take(), c.calls) << c.x << "," << c.y;
        EXPECT_EQ(dev.GetActiveBits(), c.active) << c.x << "," << c.y;
    }
}

TEST_F(CamMove, MoveVectorZeroStopsEverythingLensIncluded)
{
    dev.Move(PTZ_RIGHT | PTZ_ZOOM_IN | PTZ_FOCUS_NEAR, 30, 0);
    Take();
    // A zero vector acts as a stop of everything that runs. The tilt was not running, so StopPan()
    // comes alone, without StopPanTilt().
    dev.MoveVector(0, 0);
    EXPECT_EQ(Take(), (Calls{"StopPan()", "StopZoom()", "StopFocus()"}));
    EXPECT_EQ(dev.GetActiveBits(), 0);
}

TEST_F(CamMove, MovementFramesStampTheLastMoveTimeOthersDoNot)
{
    const std::int64_t start = dev.GetLastMoveTime();
    EXPECT_EQ(start, clock.NowMs());
    // Construction gives the first stamp, so time must advance before each frame for a new stamp
    // to show. At 300 ms the value still has to be the one from 200.
    clock.Advance(100);
    dev.MoveFrame(PTZ_RIGHT, 10, 0);
    EXPECT_EQ(dev.GetLastMoveTime(), start + 100);
    clock.Advance(100);
    dev.VectorFrame(0, 5);
    EXPECT_EQ(dev.GetLastMoveTime(), start + 200);
    clock.Advance(100);
    dev.StopFrame(0);
    dev.CommandFrame(CMD_PRESET_GOTO + 256 * 2);
    dev.VectorFrame(0, 0);   // a stop, not a movement
    EXPECT_EQ(dev.GetLastMoveTime(), start + 200);
}

TEST_F(CamMove, FrameNumbersAreBoundedBeforeTheDriverSeesThem)
{
    dev.MoveFrame(static_cast<int>(0xFFFFF000u | PTZ_RIGHT), 500, -3);
    EXPECT_EQ(Take(), (Calls{"PanRight(100)"}));
    EXPECT_EQ(dev.GetActiveBits(), PTZ_RIGHT);
    dev.Stop(0);
    Take();
    dev.MoveFrame(PTZ_DOWN, INT_MIN, INT_MIN);
    EXPECT_EQ(Take(), (Calls{"TiltDown(0)"}));
    // Bits beyond the twelve defined ones stop nothing.
    dev.StopFrame(0x1000);
    // Cut down to the twelve defined bits, 0x1000 becomes 0, and a plain Stop(0) would halt
    // everything. The frame must keep the two cases apart, so the tilt goes on.
    EXPECT_EQ(Take(), Calls{});
    EXPECT_EQ(dev.GetActiveBits(), PTZ_DOWN);
}

TEST_F(CamMove, MenuModeDiagonalIsOneMenuStepOnly)
{
    dev.Command(CMD_MENU_ON, 0);
    Take();
    const struct {
        int bits;
        const char* call;
    } cases[] = {
        {PTZ_UP | PTZ_RIGHT, "MenuUpRight()"},
        {PTZ_RIGHT | PTZ_DOWN, "MenuDownRight()"},
        {PTZ_DOWN | PTZ_LEFT, "MenuDownLeft()"},
        {PTZ_UP | PTZ_LEFT, "MenuUpLeft()"},
    };
    for (const auto& c : cases) {
        // The menu step replaces the movement, so the speeds go unused and no axis becomes active
        // that would later need a stop.
        dev.Move(c.bits, 50, 50);
        EXPECT_EQ(Take(), Calls{c.call}) << "bits " << c.bits;
    }
    EXPECT_EQ(dev.GetActiveBits(), 0);
}

TEST_F(CamMove, MenuModeSingleStepsGoOnThroughTheMovementPath)
{
    dev.Command(CMD_MENU_ON, 0);
    Take();
    dev.Move(PTZ_UP, 50, 40);
    EXPECT_EQ(Take(), (Calls{"MenuUp()", "TiltUp(40)"}));
    dev.Stop(0);
    Take();
    dev.Move(PTZ_LIGHT, 0, 0);
    EXPECT_EQ(Take(), (Calls{"MenuEnter()", "LightOn()"}));
    // Menu mode changes nothing once it is off again.
    dev.Stop(0);
    dev.Command(CMD_MENU_OFF, 0);
    Take();
    dev.Move(PTZ_UP | PTZ_LEFT, 50, 40);
    EXPECT_EQ(Take(), (Calls{"MoveDiagonal(-50,-40)"}));
}

TEST_F(CamMove, BaseMenuStepsAndDiagonalsBuildOnTheAxisOperations)
{
    dev.SetForwardToBase(true);
    dev.Command(CMD_MENU_ON, 0);
    Take();
    dev.Move(PTZ_DOWN | PTZ_LEFT, 0, 0);
    EXPECT_EQ(Take(), (Calls{"MenuDownLeft()", "PanLeft(100)", "TiltDown(100)"}));
    // One frame gives two pans: the base menu step uses a fixed speed of 100, then the movement
    // path sends the speed of the frame itself, 0.
    dev.Move(PTZ_RIGHT, 0, 0);
    EXPECT_EQ(Take(), (Calls{"MenuRight()", "PanRight(100)", "PanRight(0)"}));
    dev.Command(CMD_MENU_OFF, 0);
    dev.Stop(0);
    Take();
    dev.Move(PTZ_UP | PTZ_RIGHT, 40, 30);
    EXPECT_EQ(Take(), (Calls{"MoveDiagonal(40,-30)", "PanRight(40)", "TiltUp(30)"}));
    dev.Stop(0);
    // The first StopPan() and StopTilt() come from the base StopPanTilt(), the second pair from
    // Stop itself.
    EXPECT_EQ(Take(), (Calls{"StopPanTilt()", "StopPan()", "StopTilt()", "StopPan()", "StopTilt()"}));
}

}   // namespace
