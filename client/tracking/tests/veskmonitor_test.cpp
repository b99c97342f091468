// The status monitor offscreen on a manual clock: the tree it builds, the icons and the
// bold text of events, their deadlines, the detail key and hiding.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QPushButton>
#include <QTreeWidget>
#include <QTest>

#include "client/tracking/monitor/veskmonitordlg.h"
#include "platform/base/clock.h"
#include "platform/ui/dialogplace.h"
#include "testsupport/offscreen.h"

namespace veskmonitortest {

SControllingCamera Camera(const std::string& name, bool use, bool autoControl)
{
    SControllingCamera c;
    c.name = name;
    c.use = use;
    c.autoControl = autoControl;
    return c;
}

// The own camera is named after the device, so the dome "Gate" gets "Gate own".
SControlledCamera Dome(const std::string& device, bool control, bool follow, const std::string& mk,
                       std::vector<SControllingCamera> cameras)
{
    SControlledCamera d;
    d.device = device;
    d.cam = device + " own";
    d.mk = mk;
    d.control = control;
    d.followDetections = follow;
    d.controlling = std::move(cameras);
    return d;
}

// Direct children only, in tree order; an item without children gives an empty list.
std::vector<std::string> Texts(const QTreeWidgetItem* item)
{
    std::vector<std::string> texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts.push_back(item->child(i)->text(0).toStdString());
    return texts;
}

class VeskMonitorTest : public OffscreenTest {
protected:
    VeskMonitorTest()
    {
        // Covers the reasons for an item to be left out: a camera not in use, one without
        // autoControl, a dome without control, a dome with an empty mk. The order matters, as the
        // tests address items by these positions, such as 3 for Road.
        cams = {Dome("Gate", true, true, "mk", {Camera("Yard", true, true), Camera("Unused", false, true),
                                                Camera("Manual", true, false), Camera("Road", true, true)}),
                Dome("Off", false, true, "mk", {Camera("Lane", true, true)}),
                Dome("Hall", true, true, "", {Camera("Door", true, true)})};
        monitor.Rebuild(cams);
    }
    // Moves the manual clock and then runs the timers that are due, so the tests pass deadlines
    // without waiting in real time.
    void Tick(std::int64_t ms)
    {
        clock.Advance(ms);
        monitor.Timers().ProcessDue();
    }

    ManualClock clock;
    std::vector<SControlledCamera> cams;
    // Declared after clock, whose address it takes, so that it is destroyed first.
    CVeskMonitorDlg monitor{nullptr, &clock};
};

TEST_F(VeskMonitorTest, RebuildMakesBranchesOfControlledDomesOnly)
{
    QTreeWidget* tree = monitor.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(), "Gate");
    EXPECT_EQ(Texts(tree->topLevelItem(0)), (std::vector<std::string>{"Gate own", "Yard", "Road"}));
    // No own-camera item without a moniker.
    EXPECT_EQ(tree->topLevelItem(1)->text(0).toStdString(), "Hall");
    EXPECT_EQ(Texts(tree->topLevelItem(1)), std::vector<std::string>{"Door"});
    // Keys are positions in cams, not rows of the tree: Road is the third child of Gate but keeps
    // key 3, because the two skipped cameras still count. -2 is the dome's branch and -1 its own
    // camera.
    EXPECT_NE(monitor.Item(0, -2), nullptr);
    EXPECT_NE(monitor.Item(0, -1), nullptr);
    EXPECT_NE(monitor.Item(0, 3), nullptr);
    EXPECT_EQ(monitor.Item(0, 1), nullptr) << "not in use";
    EXPECT_EQ(monitor.Item(0, 2), nullptr) << "not auto";
    EXPECT_EQ(monitor.Item(1, -2), nullptr) << "dome without control";
    EXPECT_EQ(monitor.Item(2, -1), nullptr);
    EXPECT_EQ(monitor.IconOf(0, 0), 0);

    // Events of keys without an item are ignored; a rebuild starts from nothing.
    monitor.ShowEvent(1, 0, 3, true);
    monitor.ShowEvent(0, 1, 3, true);
    monitor.ShowEvent(7, 0, 3, true);
    cams[1].control = 1;
    // With control switched on, the dome Off gains a branch; the event sent to its key before left
    // nothing behind, so its icon is the idle 0.
    monitor.Rebuild(cams);
    EXPECT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(monitor.IconOf(1, 0), 0);
}

TEST_F(VeskMonitorTest, RejectionsShowYellowUntilDetailKey)
{
    monitor.show();
    // Code 9 is folded into the general icon 2 while the detail is off; with it on, the code is
    // its own icon number.
    monitor.ShowEvent(0, 0, 9, false);
    EXPECT_EQ(monitor.IconOf(0, 0), 2);
    // The 1 of the main keyboard toggles the detail; the keypad's does not.
    QTest::keyClick(&monitor, Qt::Key_1, Qt::KeypadModifier);
    EXPECT_FALSE(monitor.Detail());
    QTest::keyClick(&monitor, Qt::Key_1);
    EXPECT_TRUE(monitor.Detail());
    monitor.ShowEvent(0, 0, 9, false);
    EXPECT_EQ(monitor.IconOf(0, 0), 9);
    monitor.ShowEvent(0, 0, 1, false);
    EXPECT_EQ(monitor.IconOf(0, 0), 1) << "failure shows its own icon";
    QTest::keyClick(&monitor, Qt::Key_1);
    EXPECT_FALSE(monitor.Detail());
    // A second code, 12, folds into icon 2 as well once the detail is off again.
    monitor.ShowEvent(0, 0, 12, false);
    EXPECT_EQ(monitor.IconOf(0, 0), 2);
}

TEST_F(VeskMonitorTest, PointingBoldsOnlyTheCameraAndDeadlinesRunOnTheClock)
{
    // The last argument asks for the bold text: true for the camera pointed at, false for the
    // dome's branch.
    monitor.ShowEvent(0, 3, 3, true);
    monitor.ShowEvent(0, -2, 3, false);
    EXPECT_TRUE(monitor.IsBold(0, 3));
    EXPECT_FALSE(monitor.IsBold(0, 0));
    EXPECT_FALSE(monitor.IsBold(0, -2)) << "the branch lights green without bold";
    EXPECT_EQ(monitor.IconOf(0, -2), 3);
    // Another camera of the branch takes the bold.
    monitor.ShowEvent(0, 0, 3, true);
    EXPECT_TRUE(monitor.IsBold(0, 0));
    EXPECT_FALSE(monitor.IsBold(0, 3));

    // The times add up from the events: 900 ms still shows the icon, 1000 ms ends it, and 2000 ms
    // ends the bold text.
    Tick(900);
    EXPECT_EQ(monitor.IconOf(0, 0), 3);
    Tick(100);
    EXPECT_EQ(monitor.IconOf(0, 0), 0) << "icon back to idle after 1 s";
    EXPECT_EQ(monitor.IconOf(0, -2), 0);
    EXPECT_TRUE(monitor.IsBold(0, 0));
    Tick(1000);
    EXPECT_FALSE(monitor.IsBold(0, 0)) << "bold ends after 2 s";
}

TEST_F(VeskMonitorTest, HiddenMonitorKeepsTakingEvents)
{
    monitor.ShowMonitor();
    EXPECT_TRUE(monitor.isVisible());
    // Close, Escape and the close box hide it.
    auto* close = monitor.findChild<QPushButton*>();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text().toStdString(), "Close");
    close->click();
    EXPECT_FALSE(monitor.isVisible());
    monitor.ShowMonitor();
    QTest::keyClick(&monitor, Qt::Key_Escape);
    EXPECT_FALSE(monitor.isVisible());
    monitor.ShowMonitor();
    monitor.close();
    EXPECT_FALSE(monitor.isVisible());

    monitor.ShowEvent(0, 0, 3, true);
    EXPECT_EQ(monitor.IconOf(0, 0), 3);
    EXPECT_TRUE(monitor.IsBold(0, 0));
    // One step over both deadlines, the icon's 1 s and the bold text's 2 s, while the window is
    // hidden.
    Tick(2000);
    EXPECT_EQ(monitor.IconOf(0, 0), 0);
    EXPECT_FALSE(monitor.IsBold(0, 0));
}

TEST_F(VeskMonitorTest, IconStripHoldsSeventeenTransparentIcons)
{
    const std::vector<QPixmap>& icons = CVeskMonitorDlg::Icons();
    ASSERT_EQ(icons.size(), 17u);
    for (const QPixmap& icon : icons)
        EXPECT_EQ(icon.size(), QSize(16, 16));
    const QImage idle = icons[0].toImage();
    EXPECT_EQ(qAlpha(idle.pixel(0, 0)), 0) << "magenta corner is transparent";
    EXPECT_EQ(qAlpha(idle.pixel(8, 8)), 255);
    EXPECT_GT(qGreen(icons[3].toImage().pixel(7, 7)), qRed(icons[3].toImage().pixel(7, 7)));

    // The rest asserts nothing: it lights a camera, the branch and a rejection for the picture
    // that is grabbed.
    monitor.resize(300, 360);
    monitor.show();
    monitor.ShowEvent(0, 0, 3, true);
    monitor.ShowEvent(0, -2, 3, false);
    monitor.ShowEvent(0, 3, 9, false);
    GrabToFile(&monitor, "veskmonitor");
}

// The client in the screen's top-left corner: centred over it the monitor would hang off
// the screen's top and left; it opens wholly on the screen instead, and that place is the
// one it stores.
TEST_F(VeskMonitorTest, OpenedFromAWindowInTheTopLeftCornerItStaysOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget client;
    client.setWindowTitle(QStringLiteral("QVVeyra"));
    client.setGeometry(screen.left(), screen.top(), 420, 200);
    client.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&client));
    {
        // The inner block destroys this dialog before its stored place is read below.
        CVeskMonitorDlg opened(&client, &clock);
        opened.Rebuild(cams);
        opened.ShowMonitor();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&opened));
        const QRect frame = opened.frameGeometry();
        EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y();
        EXPECT_EQ(frame.top(), screen.top());   // taller than the client: moved down onto the screen
        // One pixel is allowed, as the centres of an odd and an even width cannot meet exactly.
        EXPECT_LE(std::abs(frame.center().x() - client.frameGeometry().center().x()), 1);
        // The picture is saved only when the environment names a folder for it.
        if (const char* dir = std::getenv("PTZ_SCREENSHOT_DIR"))
            QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(dir) + "/vesk_monitor_corner.png");
        opened.reject();
    }
    // The stored place is the one on the screen: the next opening comes back to it.
    const auto stored = LoadDialogPlace(u"Software\\Quorvel\\Veyra\\Client\\DlgPos\\VeskMonitorDlg", true);
    // Ends the test here when nothing was stored, since the lines below dereference the result.
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->y, screen.top());
    CVeskMonitorDlg again(&client, &clock);
    // A new dialog without any cameras: its place comes from the store, not from the first
    // dialog's state.
    again.ShowMonitor();
    EXPECT_EQ(again.frameGeometry().topLeft(), QPoint(stored->x, stored->y));
    again.reject();
}

}   // namespace veskmonitortest
