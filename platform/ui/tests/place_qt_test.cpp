// CSamePlaceDlg: stored places, Ctrl held, places off every screen, places on the screen's
// work area; the fake tray.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "platform/ui/dialogplace.h"
#include "platform/ui/qt/sameplacedlg.h"
#include "testsupport/offscreen.h"
#include "platform/ui/qt/trayicon.h"

namespace {

const std::u16string kKey = u"Software\\Quorvel\\Veyra\\Client\\DlgPos\\VeskMonitorDlg";

class PlaceQtTest : public OffscreenTest {
protected:
    static QPoint ScreenCentre()
    {
        return QGuiApplication::primaryScreen()->availableGeometry().center();
    }
    static bool CentredOnScreen(const QWidget& dialog)
    {
        const QPoint offset = dialog.geometry().center() - ScreenCentre();
        // Two pixels of slack absorb the rounding of centres for odd and even sizes.
        return std::abs(offset.x()) <= 2 && std::abs(offset.y()) <= 2;
    }
};

TEST_F(PlaceQtTest, StoredPlaceIsRestoredAndClosingStoresTheNewOne)
{
    ASSERT_TRUE(SaveDialogPlace(kKey, 40, 30, 320, 200));
    {
        // The dialog lives in its own block, so the place is read back only once it has been
        // closed and destroyed.
        CSamePlaceDlg dialog(kKey, true);
        dialog.show();
        EXPECT_EQ(dialog.pos(), QPoint(40, 30));
        EXPECT_EQ(dialog.size(), QSize(320, 200));
        dialog.move(60, 70);
        dialog.resize(300, 180);
        dialog.accept();
    }
    EXPECT_EQ(LoadDialogPlace(kKey, true), (DialogPlace{60, 70, 300, 180}));

    // A fixed-size dialog takes only the position.
    CSamePlaceDlg fixed(kKey, false);
    // The store now holds 300x180, so keeping 150x90 shows that the stored size is ignored while
    // the position 60, 70 is used.
    fixed.resize(150, 90);
    fixed.show();
    EXPECT_EQ(fixed.pos(), QPoint(60, 70));
    EXPECT_EQ(fixed.size(), QSize(150, 90));
    fixed.reject();
}

TEST_F(PlaceQtTest, CtrlHeldOpensCentredYetSavesThePlace)
{
    ASSERT_TRUE(SaveDialogPlace(kKey, 40, 30, 320, 200));
    // Ctrl counts as held only while the dialog opens; the override is lifted before the move and
    // the close.
    SetKeyboardModifiersForTesting(Qt::ControlModifier);
    CSamePlaceDlg dialog(kKey, true);
    dialog.resize(300, 200);
    dialog.show();
    EXPECT_TRUE(CentredOnScreen(dialog)) << dialog.geometry().x() << "," << dialog.geometry().y();
    SetKeyboardModifiersForTesting(std::nullopt);
    dialog.move(10, 20);
    dialog.reject();
    // The saved size is the 300x200 set by hand, not the stored 320x200: with Ctrl held the old
    // place was not applied at all.
    EXPECT_EQ(LoadDialogPlace(kKey, true), (DialogPlace{10, 20, 300, 200}));
}

TEST_F(PlaceQtTest, PlaceOffEveryScreenOrDamagedOpensCentred)
{
    // A bad place is dropped as a whole. In the last case the position 10, 10 would be fine, but
    // the zero width makes the dialog open centred all the same.
    const struct {
        int x, y, w, h;
    } cases[] = {
        {50000, 50000, 320, 200},   // a monitor that is gone
        {-9000, 10, 320, 200},
        {10, 10, 0, 200},           // a size that cannot be
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(SaveDialogPlace(kKey, c.x, c.y, c.w, c.h));
        CSamePlaceDlg dialog(kKey, true);
        dialog.resize(300, 200);
        dialog.show();
        EXPECT_TRUE(CentredOnScreen(dialog)) << c.x;
        dialog.reject();
    }
    // Without any stored place too.
    CSamePlaceDlg fresh(u"Software\\Quorvel\\Veyra\\Client\\DlgPos\\Nothing", false);
    fresh.resize(200, 100);
    fresh.show();
    EXPECT_TRUE(CentredOnScreen(fresh));
    fresh.reject();
}

TEST_F(PlaceQtTest, MaximisedDialogStoresItsNormalPlace)
{
    CSamePlaceDlg dialog(kKey, true);
    dialog.show();
    dialog.setGeometry(30, 40, 310, 190);
    // Taken before maximising, since geometry() afterwards describes the maximised window.
    const QRect normal = dialog.geometry();
    dialog.showMaximized();
    dialog.reject();
    const auto place = LoadDialogPlace(kKey, true);
    ASSERT_TRUE(place);
    // Only the size is compared; it must be 310x190 and not that of the whole screen.
    EXPECT_EQ(QSize(*place->width, *place->height), normal.size());
}

// Two screens side by side, the primary with a panel at its bottom, the second lower.
const std::vector<QRect> kAreas = {QRect(0, 0, 1920, 1040), QRect(1920, 200, 1280, 1024)};

TEST(ScreenPlace, NearestWorkAreaByOverlapThenByDistance)
{
    // Overlap decides first: a frame at x 1800, 300 wide, has 120 columns on the first area and
    // 180 on the second, so the second wins; at 1700 it is 220 against 80 and the first wins. The
    // last three frames overlap neither area and go to the closer one.
    const struct {
        QRect frame;
        int expected;
    } cases[] = {
        {QRect(100, 100, 300, 200), 0},
        {QRect(1800, 300, 300, 200), 1},     // more of it on the second
        {QRect(1700, 300, 300, 200), 0},
        {QRect(2500, -900, 300, 200), 1},    // above the second, off both
        {QRect(-5000, 500, 300, 200), 0},
        {QRect(4000, 5000, 300, 200), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NearestWorkArea(c.frame, kAreas), c.expected) << c.frame.x() << "," << c.frame.y();
    // With no areas there is no index to give, so callers must expect -1.
    EXPECT_EQ(NearestWorkArea(QRect(0, 0, 10, 10), {}), -1);
}

TEST(ScreenPlace, ClampCentreAndTheTouchingRule)
{
    const QRect area(0, 0, 1920, 1040);
    // A frame is moved only as far as needed: the one at 1800, 950 goes to 1920 - 300 = 1620 and
    // 1040 - 200 = 840. One that cannot fit keeps its top left corner visible and runs over at the
    // right and bottom.
    const struct {
        QRect frame;
        QPoint clamped;
    } clamps[] = {
        {QRect(-37, -54, 300, 200), QPoint(0, 0)},         // centred over an owner in the corner
        {QRect(1800, 950, 300, 200), QPoint(1620, 840)},   // over the bottom-right edge
        {QRect(100, 100, 300, 200), QPoint(100, 100)},     // inside: unchanged
        {QRect(50, 50, 2500, 1500), QPoint(0, 0)},         // larger than the area: its corner stays on it
    };
    for (const auto& c : clamps)
        EXPECT_EQ(ClampIntoWorkArea(c.frame, area).topLeft(), c.clamped) << c.frame.x() << "," << c.frame.y();
    // The old position plays no part and the size is kept: (1920 - 301) / 2 and (1040 - 201) / 2
    // round down to 809 and 419.
    EXPECT_EQ(CentreOnWorkArea(QRect(5000, 5000, 301, 201), area), QRect(809, 419, 301, 201));
    // A frame at x -300, 300 wide, ends at column -1, right beside the area's column 0. It shares
    // no pixel with the area and still does not count as outside; one more pixel of distance, at
    // -301, makes the difference. The other edges follow the same rule, with 1920 touching and
    // 1921 apart.
    const struct {
        QRect frame;
        bool outside;
    } touches[] = {
        {QRect(-300, 10, 300, 200), false},    // its right edge touches the area's left
        {QRect(-301, 10, 300, 200), true},
        {QRect(1920, 10, 300, 200), false},
        {QRect(1921, 10, 300, 200), true},
        {QRect(10, -200, 300, 200), false},
        {QRect(10, 1041, 300, 200), true},
    };
    for (const auto& t : touches)
        EXPECT_EQ(WhollyOutsideWorkArea(t.frame, area), t.outside) << t.frame.x() << "," << t.frame.y();
}

TEST_F(PlaceQtTest, CentredOverAnOwnerInTheCornerOpensWhollyOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget owner;
    // The owner is much smaller than the dialog: centring 320x240 over 120x90 would start about
    // 100 pixels left of the screen and 75 above it, so the place has to be clamped to the corner.
    owner.setGeometry(screen.left(), screen.top(), 120, 90);
    owner.show();
    CSamePlaceDlg dialog(u"Software\\Quorvel\\Veyra\\Client\\DlgPos\\Corner", false, &owner);
    dialog.setWindowFlag(Qt::Window);
    dialog.resize(320, 240);
    dialog.show();
    EXPECT_EQ(dialog.frameGeometry().topLeft(), screen.topLeft());
    EXPECT_TRUE(screen.contains(dialog.frameGeometry()));
    dialog.reject();
}

TEST_F(PlaceQtTest, AStoredPlaceOverTheEdgeIsMovedOntoTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Only 101 columns and 51 rows of this place are on the screen: enough for it to be accepted,
    // but it must be shifted.
    ASSERT_TRUE(SaveDialogPlace(kKey, screen.right() - 100, screen.bottom() - 50, 320, 200));
    CSamePlaceDlg dialog(kKey, true);
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(320, 200));
    EXPECT_TRUE(screen.contains(dialog.frameGeometry())) << dialog.x() << "," << dialog.y();
    // The shift is the smallest that fits, so the bottom right corners meet.
    EXPECT_EQ(dialog.frameGeometry().bottomRight(), screen.bottomRight());
    const QRect frame = dialog.frameGeometry();
    dialog.reject();
    // The place stored at closing is the one on the screen.
    EXPECT_EQ(LoadDialogPlace(kKey, true), (DialogPlace{frame.x(), frame.y(), 320, 200}));
}

TEST_F(PlaceQtTest, MovedWhollyOffTheWorkAreaItIsCentredThereTouchingItStays)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // No other test here stores a place under this key, so the dialog opens centred and each later
    // position comes from a move below.
    CSamePlaceDlg dialog(u"Software\\Quorvel\\Veyra\\Client\\DlgPos\\Moved", false);
    dialog.resize(300, 200);
    dialog.show();
    QApplication::processEvents();
    const int frameWidth = dialog.frameGeometry().width();
    dialog.move(screen.left() - frameWidth, screen.top() + 10);   // touches the left edge
    // Events run after each move, so that a recentring done from the event loop has happened
    // before the checks.
    QApplication::processEvents();
    // Left where it was put (the offscreen platform may place the frame a margin off).
    EXPECT_LT(dialog.frameGeometry().left(), screen.left() - frameWidth + 4);
    EXPECT_FALSE(CentredOnScreen(dialog));
    // Here there is a gap between frame and screen, so this move is undone by centring, unlike the
    // touching one above.
    dialog.move(screen.right() + 500, screen.top() + 10);
    QApplication::processEvents();
    EXPECT_TRUE(CentredOnScreen(dialog)) << dialog.x() << "," << dialog.y();
    dialog.reject();
}

TEST_F(PlaceQtTest, FakeTrayRecordsAndClicks)
{
    CFakeTrayIcon fake;
    // The calls go through the interface, as in code that knows no fake; only the click and the
    // recorded state need the fake itself.
    ITrayIcon& tray = fake;
    std::vector<TrayClick> clicks;
    tray.SetClickHandler([&](TrayClick click) { clicks.push_back(click); });
    tray.SetToolTip(QStringLiteral("QVVeyra"));
    tray.Show();
    tray.ShowBalloon(QStringLiteral("Title"), QStringLiteral("Text"), 3000);
    fake.Click(TrayClick::Double);
    EXPECT_TRUE(fake.visible);
    EXPECT_EQ(fake.toolTip, "QVVeyra");
    ASSERT_EQ(fake.balloons.size(), 1U);
    // The handler ran exactly once, during Click, and got the kind of click unchanged.
    EXPECT_EQ(clicks, std::vector<TrayClick>{TrayClick::Double});
}

}   // namespace
