// The anchor table: how each flag keeps a control when its window is resized.
#include <gtest/gtest.h>

#include "client/anchorlayout.h"
#include "testsupport/offscreen.h"

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

class AnchorLayoutTest : public OffscreenTest {};

TEST_F(AnchorLayoutTest, FlagsKeepControlsInPlace)
{
    // A 200 x 100 window grows to 300 x 160; the control starts at (50, 20), 60 x 30.
    const struct {
        UINT flags;
        QRect after;
    } cases[] = {
        {kAnchorLeft | kAnchorRight | kAnchorTop, QRect(50, 20, 160, 30)},     // stretches
        {kAnchorRight | kAnchorTop, QRect(150, 20, 60, 30)},                    // width and right distance
        {kAnchorLeft | kAnchorTop, QRect(50, 20, 60, 30)},                      // stays
        {kAnchorLeft | kAnchorTop | kAnchorBottom, QRect(50, 20, 60, 90)},      // stretches down
        {kAnchorLeft | kAnchorBottom, QRect(50, 80, 60, 30)},                   // bottom distance
        {kAnchorCentreH | kAnchorTop, QRect(100, 20, 60, 30)},                  // centre offset -20 kept
        {kAnchorLeft | kAnchorCentreV, QRect(50, 50, 60, 30)},                  // centre offset -15 kept
        {kAnchorCentreH | kAnchorCentreV, QRect(100, 50, 60, 30)},
    };
    for (const auto& c : cases) {
        QWidget window;
        window.resize(200, 100);
        auto* control = new QWidget(&window);
        control->setGeometry(50, 20, 60, 30);
        CAnchorLayout layout(&window);
        ASSERT_TRUE(layout.AddControl(control, c.flags));
        window.resize(300, 160);
        layout.Apply();
        EXPECT_EQ(control->geometry(), c.after) << "flags 0x" << std::hex << c.flags;
    }
}

TEST_F(AnchorLayoutTest, MissingChildAndDisabledLayoutDoNothing)
{
    QWidget window;
    window.resize(200, 100);
    auto* control = new QWidget(&window);
    control->setGeometry(50, 20, 60, 30);
    CAnchorLayout layout(&window);
    EXPECT_FALSE(layout.AddControl(nullptr, kAnchorLeft));
    ASSERT_TRUE(layout.AddControl(control, kAnchorRight | kAnchorBottom));
    layout.Enable(false);
    window.resize(300, 160);
    layout.Apply();
    EXPECT_EQ(control->geometry(), QRect(50, 20, 60, 30));
    layout.Enable(true);
    delete control;
    layout.Apply();   // a control that is gone is skipped
}

}   // namespace
