// The forms' rules without widgets: the virtual joystick's pad codes, the menu rights and
// "More options" by camera type, the form selection and the pad-only geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "client/mainwnd/windowforms.h"
#include "client/settings/settingsmodel.h"

namespace windowformstest {

TEST(PadVectorToCode, OctantsDeadZoneAndRadius)
{
    const struct {
        int dx, dy;
        SPadVector expected;
    } cases[] = {
        {20, 0, {3, 3, 0}},            // 20 px right: (20 - 10) * 100 / 300
        {0, -20, {1, 0, 3}},           // up
        {20, -20, {2, 3, 3}},          // right and up
        {20, 20, {4, 3, 3}},           // right and down
        {0, 20, {5, 0, 3}},            // down
        {-20, 20, {6, 3, 3}},          // left and down
        {-20, 0, {7, 3, 0}},           // left
        {-20, -20, {8, 3, 3}},         // left and up
        {9, -9, {0, 0, 0}},            // inside the dead zone
        {0, 0, {0, 0, 0}},
        {10, 0, {3, 0, 0}},            // on its edge: a move at speed 0
        {-10, 9, {7, 0, 0}},
        {9, 12, {5, 0, 0}},            // only one axis leaves it
        {300, 0, {3, 96, 0}},          // the radius on each axis
        {-300, 0, {7, 96, 0}},
        {0, 300, {5, 0, 96}},
        {0, -300, {1, 0, 96}},
        {300, 300, {4, 96, 96}},
        {5000, -5000, {2, 96, 96}},    // beyond the radius: held to it
    };
    for (const auto& c : cases)
        EXPECT_EQ(PadVectorToCode(c.dx, c.dy, 10, 300), c.expected) << c.dx << "," << c.dy;
}

TEST(PadVectorToCode, SettingsOutsideThePageRangesAreHeld)
{
    // max 0 would divide by zero; min 0 makes every offset a move.
    EXPECT_EQ(PadVectorToCode(70, 0, 10, 0), (SPadVector{3, 83, 0}));     // max held to 60
    EXPECT_EQ(PadVectorToCode(61, 0, 10, -5), (SPadVector{3, 83, 0}));
    EXPECT_EQ(PadVectorToCode(1, 0, 0, 300), (SPadVector{3, 0, 0}));      // min held to 1
    EXPECT_EQ(PadVectorToCode(0, 0, 0, 300), (SPadVector{0, 0, 0}));
    EXPECT_EQ(PadVectorToCode(60, 0, 1000, 300), (SPadVector{3, 3, 0}));  // min held to 50
    EXPECT_EQ(PadVectorToCode(600, 0, 10, 100000), (SPadVector{3, 98, 0})); // max held to 500
    EXPECT_EQ(ClampVjMin(0), 1);
    EXPECT_EQ(ClampVjMax(0), 60);
}

std::int32_t TypeCapability(int type)
{
    return (type + 1) * 256 + 3;
}

TEST(MenuRights, ByCameraTypeCode)
{
    const SMenuRights all{true, true, true, true, true};
    const SMenuRights none{};
    const struct {
        std::int32_t capability;
        SMenuRights expected;
    } cases[] = {
        {TypeCapability(7), all},
        {TypeCapability(9), all},
        {TypeCapability(10), {false, false, true, false, false}},   // camera menu only
        {TypeCapability(0), {true, false, true, true, true}},
        {TypeCapability(41), {true, false, true, true, true}},
        {TypeCapability(12), {true, false, false, true, true}},
        {TypeCapability(47), {true, false, false, true, true}},
        {TypeCapability(27), {true, false, true, false, true}},
        {TypeCapability(40), {true, false, false, false, true}},
        {TypeCapability(48), {false, false, true, false, true}},
        {TypeCapability(44), {true, false, false, false, false}},
        {TypeCapability(2), none},
        {TypeCapability(43), none},
        {TypeCapability(49), none},                 // above the table
        {TypeCapability(-1), none},                 // type code -1
        {-1, none},                                 // announced by an i reply
        {static_cast<std::int32_t>(0xFFFFFF03u), none},   // type code -2: below the table
        {static_cast<std::int32_t>(0x80000003u), none},
        {256 + 4, {true, false, false, false, true}},     // low byte 4, rest 1
        {2 * 256 + 4, none},                              // low byte 4, rest 2
        {TypeCapability(7) - 1, none},                    // low byte 2
    };
    for (const auto& c : cases)
        EXPECT_EQ(MenuRightsOf(c.capability), c.expected) << std::hex << c.capability;
}

TEST(MenuRights, MoreOptionsItemsPerType)
{
    const struct {
        UINT command;
        int type;
        bool enabled;
    } cases[] = {
        {32807, 0, true},   {32807, 13, false}, {32807, 41, true},
        {32809, 44, true},  {32809, 4, false},
        {33000, 29, true},  {33000, 7, false},
        {32827, 7, true},   {32827, 15, false},
        {32828, 14, true},  {32828, 7, false},
        {32810, 27, true},  {32810, 4, false},
        {33003, 28, true},  {33004, 21, false},
        {33011, 31, true},  {33011, 5, false},
        {32823, 7, true},   {32824, 7, false},
        {32831, 7, true},   {32832, 9, false},
        {32992, 48, true},  {32992, 7, false},
        {33024, 37, true},  {33025, 14, false},
        {33027, 13, true},  {33028, 48, false},
        {33061, 48, true},  {33061, 13, false},
        {32791, 2, true},   // not in the table: follows the popup
        {32807, -1, false}, {32807, 49, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MoreOptionEnabled(c.command, c.type), c.enabled) << c.command << " type " << c.type;
    EXPECT_EQ(MoreOptionCommands().size(), 21u);
}

TEST(WindowForms, FormSelectionOverTheEightCombinations)
{
    for (int bits = 0; bits < 8; ++bits) {
        const bool caption = (bits & 1) != 0;
        const bool combo = (bits & 2) != 0;
        const bool toolbar = (bits & 4) != 0;
        // Only caption and combo off leave the choice to the toolbar and round.
        EXPECT_TRUE(UseFullForm(caption, combo, toolbar, false) == (caption || combo || toolbar)) << bits;
        EXPECT_TRUE(UseFullForm(caption, combo, toolbar, true) == (caption || combo)) << bits;
    }
}

TEST(WindowForms, PadOnlyGeometryOfA120PixelPad)
{
    const SPadOnlyGeometry g = PadOnlyGeometry(QRect(500, 300, 120, 120));
    EXPECT_EQ(g.radius, 77);
    EXPECT_EQ(g.centre, QPoint(560, 360));
    EXPECT_EQ(g.window, QRect(468, 268, 184, 184));
    // Every 30 degrees clockwise from straight above, on the circle of radius 77 around the
    // window's centre (92, 92).
    EXPECT_EQ(g.buttons[0], QPoint(92, 15));
    EXPECT_EQ(g.buttons[3], QPoint(169, 92));
    EXPECT_EQ(g.buttons[9], QPoint(15, 92));
    for (int j = 0; j < 12; ++j) {
        const double a = 2.0 * j * 3.1415926 / 12.0 - 1.5707963;
        EXPECT_EQ(g.buttons[static_cast<std::size_t>(j)],
                  QPoint(static_cast<int>(92 + std::cos(a) * 77), static_cast<int>(92 + std::sin(a) * 77)))
            << j;
    }
    EXPECT_EQ(RoundButtonEllipse(QPoint(92, 15)), QRect(77, 0, 31, 31));
}

TEST(WindowForms, AlphaIsHeldToAByte)
{
    EXPECT_EQ(ClampAlpha(255), 255);
    EXPECT_EQ(ClampAlpha(140), 140);
    EXPECT_EQ(ClampAlpha(256), 255);
    EXPECT_EQ(ClampAlpha(511), 255);   // a cut to a byte would give 255 here, 0 at 256
    EXPECT_EQ(ClampAlpha(-1), 0);
    EXPECT_EQ(ClampAlpha(0), 0);
}

TEST(WindowForms, PresetTextsAndTrackableDomes)
{
    EXPECT_EQ(PresetItemText(2, "Gate"), "Preset &2 (Gate)");
    EXPECT_EQ(PresetItemText(0, ""), "Preset &0");
    const std::vector<SPresetName> names = {{"Cam by PC", 2, "Gate"}, {"Other by PC", 3, "Yard"}};
    EXPECT_EQ(FindPresetName(names, "Cam by PC", 2), "Gate");
    EXPECT_EQ(FindPresetName(names, "Cam by PC", 3), "");

    STrackingSettings tracking;
    tracking.cams.resize(4);
    tracking.cams[1].followDetections = 1;
    tracking.cams[2].controlling.resize(1);
    tracking.cams[2].controlling[0].use = 1;   // not calibrated: not trackable
    tracking.cams[3].controlling.resize(2);
    tracking.cams[3].controlling[1].use = 1;
    tracking.cams[3].controlling[1].calibrationDone = 1;
    EXPECT_EQ(TrackableDomes(tracking), (std::vector<int>{1, 3}));
}

}  // namespace windowformstest
