// The command table of the `c` verb and the camera-menu mode it switches.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "server/devices/deviceservices.h"
#include "server/devices/ptzbits.h"
#include "server/devices/tests/devicetesting.h"

namespace {

using Calls = std::vector<std::string>;

// Sends command codes to a recording device, which keeps each operation it is asked for as a text.
// `dev` is declared last because it is built with the services, and those with the clock.
class CamCommand : public ::testing::Test {
protected:
    static CCamConfig Record()
    {
        CCamConfig r;
        r.name = "Gate";
        return r;
    }
    // Emptying the log after the copy lets each check see just the calls made since the last one.
    Calls Take()
    {
        Calls calls = dev.Calls();
        dev.ClearCalls();
        return calls;
    }

    ManualClock clock;
    DeviceServices services{clock, ""};
    CRecordingDevice dev{Record(), nullptr, services};
};

TEST_F(CamCommand, EveryRowReachesItsOperation)
{
    // A pattern step packs three numbers into its argument, lowest byte first: 0x030201 gives 1,
    // 2, 3. In 0x7FFFFFFF the three low bytes are 255 each and the top byte 0x7F is dropped.
    // Operations without a parameter ignore the argument, as StopScan does with 7.
    const struct {
        int code, arg;
        const char* call;
    } cases[] = {
        {CMD_MENU_ON, 0, "MenuOn()"},
        {CMD_MENU_OFF, 0, "MenuOff()"},
        {CMD_SCAN_START, 7, "StartScan(7)"},
        {CMD_SCAN_STOP, 7, "StopScan()"},
        {CMD_MENU_ENTER, 0, "MenuEnter()"},
        {CMD_PRESET_GOTO, 5, "GotoPreset(5)"},
        {CMD_AUTOPAN_START, 40, "StartAutoPan(40)"},
        {CMD_AUTOPAN_STOP, 0, "StopAutoPan()"},
        {CMD_PATTERN_RUN, 3, "RunPattern(3)"},
        {CMD_PATTERN_STOP, 3, "StopPattern(3)"},
        {CMD_PRESET_SET, 12, "SetPreset(12)"},
        {CMD_SCAN_RANDOM, 0, "RandomScan()"},
        {CMD_SCAN_FRAME, 0, "FrameScan()"},
        {CMD_RESET, 0, "ResetCamera()"},
        {CMD_SET_POSITION_A, 9, "SetPositionA(9)"},
        {CMD_SET_POSITION_B, 9, "SetPositionB(9)"},
        {CMD_PATTERN_BEGIN, 2, "BeginPatternRecord(2)"},
        {CMD_PATTERN_ADD_PRESET, 4, "AddPatternPreset(4)"},
        {CMD_PATTERN_END, 0, "EndPatternRecord()"},
        {CMD_PATTERN_STEP, 0x030201, "SetPatternStep(1,2,3)"},
        {CMD_PATTERN_STEP, 0x7FFFFFFF, "SetPatternStep(255,255,255)"},
        {CMD_AUX1_ON, 0, "AuxOn()"},
        {CMD_AUX1_OFF, 0, "AuxOff()"},
        {CMD_AUX2_ON, 0, "Aux2On()"},
        {CMD_AUX2_OFF, 0, "Aux2Off()"},
        {CMD_EXTRA, 0, "ExtraCommand()"},
    };
    for (const auto& c : cases) {
        dev.Command(c.code, c.arg);
        EXPECT_EQ(Take(), Calls{c.call}) << "code " << c.code;
    }
}

TEST_F(CamCommand, CodesWithoutARowDoNothing)
{
    // The client's menu keys and other codes it sends, and the edges of the table.
    for (int code : {0, 5, 16, 20, 25, 31, 34, 41, 50, 51, 52, 92, 93, 95, 112, 118, 255, -1, 1 << 20}) {
        // Command takes the code whole and does not cut it to a byte; the argument 1 would show up
        // in a call made by mistake.
        dev.Command(code, 1);
        EXPECT_EQ(Take(), Calls{}) << "code " << code;
    }
    EXPECT_FALSE(dev.GetMenuMode());
}

TEST_F(CamCommand, FrameValueCarriesCodeInLowByteAndArgumentAbove)
{
    // 38 + 256 * 5 is 1318: its low byte is 38, the preset call, and 1318 >> 8 is 5.
    dev.CommandFrame(CMD_PRESET_GOTO + 256 * 5);
    EXPECT_EQ(Take(), (Calls{"GotoPreset(5)"}));
    // The shift is of the unsigned value: the argument never turns negative.
    dev.CommandFrame(0xFFFFFF00u | CMD_PRESET_SET);
    // 0xFFFFFF31 shifted right by 8 is 0xFFFFFF, or 16777215; a signed shift would have given -1.
    EXPECT_EQ(Take(), (Calls{"SetPreset(16777215)"}));
}

TEST_F(CamCommand, OnlyMenuOnAndMenuOffSwitchMenuMode)
{
    dev.Command(CMD_MENU_ON, 0);
    EXPECT_TRUE(dev.GetMenuMode());
    dev.Command(CMD_MENU_ENTER, 0);
    EXPECT_TRUE(dev.GetMenuMode());
    dev.Command(CMD_MENU_OFF, 0);
    EXPECT_FALSE(dev.GetMenuMode());
    dev.Command(CMD_MENU_ENTER, 0);
    EXPECT_FALSE(dev.GetMenuMode());
    // The base Enter opens the menu on the camera but does not enter menu mode.
    dev.SetForwardToBase(true);
    // Throws away the calls recorded so far, so that the next check sees Enter alone.
    Take();
    dev.Command(CMD_MENU_ENTER, 0);
    EXPECT_EQ(Take(), (Calls{"MenuEnter()", "MenuOn()"}));
    // MenuOn() was called here by the base Enter and not through its command code, and the mode
    // follows the code.
    EXPECT_FALSE(dev.GetMenuMode());
}

}   // namespace
