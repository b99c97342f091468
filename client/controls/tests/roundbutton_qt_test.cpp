// The round button's shape and fills, and the virtual joystick's overlay with and without
// layered windows.
#include <QApplication>
#include <QEnterEvent>

#include <gtest/gtest.h>

#include "client/controls/roundbutton.h"
#include "client/controls/vjwnd.h"
#include "testsupport/offscreen.h"

namespace roundbutton_qt_test {

class DrawnControls : public OffscreenTest {};

// One button goes through normal, hovered, pressed and disabled, and pressed and hovered are
// undone before it is disabled, so each fill read belongs to the state under test.
TEST_F(DrawnControls, RoundButtonIsADiscFilledByState)
{
    QWidget parent;
    parent.resize(100, 100);
    auto* button = new CRoundButton;
    ASSERT_TRUE(button->Create(&parent, 50, 40, 12, 33001));
    // 50 - 12 = 38 and 40 - 12 = 28; the side 2 * 12 + 1 = 25 is odd, so pixel (12, 12) is the
    // exact centre.
    EXPECT_EQ(button->geometry(), QRect(38, 28, 25, 25));
    EXPECT_FALSE(button->isVisible());
    EXPECT_EQ(button->ControlId(), 33001);
    EXPECT_TRUE(button->mask().contains(QPoint(12, 12)));
    EXPECT_FALSE(button->mask().contains(QPoint(0, 0)));
    // This failed call must not disturb the button: the click at the end still expects id 33001.
    EXPECT_FALSE(button->Create(nullptr, 0, 0, 5, 1));

    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(QColor(200, 0, 0));
    button->SetIcon(icon);
    parent.show();
    button->show();

    // Each probe grabs the widget afresh and so sees its present state. The 16 x 16 icon starts at
    // (25 - 16) / 2 = 4, so (12, 12) lies on it, (12, 2) on the bare fill above it and (12, 0) on
    // the frame.
    const auto centre = [&] { return QColor(button->grab().toImage().pixel(12, 12)); };
    const auto fill = [&] { return QColor(button->grab().toImage().pixel(12, 2)); };
    const auto frame = [&] { return QColor(button->grab().toImage().pixel(12, 0)); };
    EXPECT_EQ(fill(), QColor(191, 255, 191));
    EXPECT_EQ(frame(), QColor(128, 255, 128));
    EXPECT_EQ(centre(), QColor(200, 0, 0));

    QEnterEvent enter(QPointF(12, 12), QPointF(12, 12), QPointF(button->mapToGlobal(QPoint(12, 12))));
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->IsHovered());
    EXPECT_EQ(fill(), QColor(128, 255, 128));
    button->setDown(true);   // pressed beats hovered
    EXPECT_EQ(fill(), QColor(32, 192, 32));
    button->setDown(false);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->IsHovered());

    button->setEnabled(false);
    EXPECT_EQ(fill(), QColor(255, 255, 255));
    // Red is (200 + 128) / 2 = 164; green and blue are (0 + 128) / 2 = 64.
    EXPECT_EQ(centre(), QColor(164, 64, 64));   // half-way to grey
    GrabToFile(&parent, "roundbutton");

    int clicked = 0;
    // click() does nothing on a disabled button, so it is enabled again first.
    button->setEnabled(true);
    button->OnCommand = [&](int id) { clicked = id; };
    button->click();
    EXPECT_EQ(clicked, 33001);
}

bool NoLayeredWindows()
{
    return false;
}
bool LayeredWindows()
{
    return true;
}

TEST_F(DrawnControls, VirtualJoystickWindowIsShapedByItsColourKey)
{
    QWidget owner;
    owner.resize(200, 200);
    owner.show();

    // The probe is set on the class, not on a window, so it has to be in place before Create is
    // called.
    CVJWnd::SetLayeredWindowsProbe(&NoLayeredWindows);
    {
        CVJWnd failing;
        EXPECT_FALSE(failing.Create(&owner, QRect(10, 10, 100, 100)));
        EXPECT_FALSE(failing.isVisible());
    }
    CVJWnd::SetLayeredWindowsProbe(&LayeredWindows);
    CVJWnd vj;
    ASSERT_TRUE(vj.Create(&owner, QRect(10, 10, 101, 101)));
    EXPECT_TRUE(vj.isVisible());
    EXPECT_TRUE(vj.testAttribute(Qt::WA_TransparentForMouseEvents));
    // The offset's y grows downwards: -20 puts the ball at y 30, above the stick's root at y 50.
    vj.SetKnob(30, -20);
    const QImage picture = vj.Render();
    EXPECT_EQ(QColor(picture.pixel(50, 50)), QColor(0, 0, 255));        // the stick's root
    EXPECT_EQ(QColor(picture.pixel(77, 34)), QColor(0, 0, 255));        // the ball at (82, 30)
    EXPECT_EQ(QColor(picture.pixel(80, 28)), QColor(255, 255, 255));    // its highlight
    // This background pixel is black here and missing from the mask below, while the root and the
    // ball are in it.
    EXPECT_EQ(QColor(picture.pixel(5, 95)), QColor(0, 0, 0));
    EXPECT_EQ(vj.size(), QSize(101, 101));
    EXPECT_TRUE(vj.mask().contains(QPoint(50, 50)));
    EXPECT_TRUE(vj.mask().contains(QPoint(82, 30)));
    EXPECT_FALSE(vj.mask().contains(QPoint(5, 95)));
    EXPECT_EQ(vj.Knob(), QPoint(30, -20));
    GrabToFile(&vj, "vjwnd");
    // Takes LayeredWindows out of the class-wide setting, which would otherwise outlive this test.
    CVJWnd::SetLayeredWindowsProbe(nullptr);
}

}  // namespace roundbutton_qt_test
