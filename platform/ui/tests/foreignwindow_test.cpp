// Foreign windows and the pointer follower: the simulator's geometry, and the X11 backend
// under a private Xvfb with windows made and the pointer moved through XTest.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/foreignwindow.h"
#include "testsupport/offscreen.h"

// Xlib's macros would break Qt's headers: it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "testsupport/xvfb.h"

namespace {

TEST(SimForeignWindows, GeometryCoveringChildrenAndRemoval)
{
    SimForeignWindows sim;
    sim.SetScreen(QRect(0, 0, 1000, 800));
    sim.Add(1, QRect(100, 100, 300, 200));
    sim.Add(2, QRect(10, 10, 50, 40), 1);        // a child of 1
    // Corner rects use exclusive sizes: window 1 spans x 100 to 399 and y 100 to 299, so 3 shares
    // x 350 to 399 and y 250 to 299 with it.
    sim.Add(3, QRect(350, 250, 200, 200));       // above 1, covering its lower right corner
    // A child's rect is given relative to its parent, while ClientRect answers in screen
    // coordinates: 100 + 10 = 110 on both axes.
    EXPECT_EQ(sim.ClientRect(2), QRect(110, 110, 50, 40));
    EXPECT_EQ(sim.WindowAt(QPoint(120, 120)), 2U);
    // This point lies in both 1 and 3; the window added later is the higher one and wins.
    EXPECT_EQ(sim.WindowAt(QPoint(390, 290)), 3U);
    EXPECT_EQ(sim.WindowAt(QPoint(5, 5)), 0U);
    // Visible regions are in the window's own coordinates, so 3 starts at 350 - 100 = 250 and 250
    // - 100 = 150. Child 2 lies inside 1 and yet takes nothing away from its region.
    QRegion expected(QRect(0, 0, 300, 200));
    expected -= QRect(250, 150, 50, 50);
    EXPECT_EQ(sim.VisibleRegion(1), expected);
    sim.Raise(1);
    EXPECT_EQ(sim.VisibleRegion(1), QRegion(QRect(0, 0, 300, 200)));
    ASSERT_EQ(sim.Children(1).size(), 1U);
    EXPECT_EQ(sim.Children(1)[0].rect, QRect(10, 10, 50, 40));
    // Removing a parent takes its children along, and asking for the rect of a removed window
    // gives an empty one.
    sim.Remove(1);
    EXPECT_FALSE(sim.Exists(1));
    EXPECT_FALSE(sim.Exists(2));
    EXPECT_TRUE(sim.ClientRect(2).isEmpty());
    // Off the screen's edge.
    sim.Add(4, QRect(900, 700, 200, 200));
    // Only what is on the screen counts: 1000 - 900 = 100 wide and 800 - 700 = 100 high.
    EXPECT_EQ(sim.VisibleRegion(4), QRegion(QRect(0, 0, 100, 100)));
}

TEST(NullForeignWindows, KnowsNoWindowAndFollowsNothing)
{
    NullForeignWindows windows;
    EXPECT_FALSE(windows.Exists(1));
    EXPECT_EQ(windows.WindowAt(QPoint(1, 1)), 0U);
    NullPointerFollower follower;
    // Start refuses even a usable callback, so a caller must check its result before relying on
    // events.
    EXPECT_FALSE(follower.Start([](const PointerEvent&) {}));
    EXPECT_FALSE(follower.Following());
}

// A private X server on a display number it picks itself.
class X11ForeignTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApplication(); }

    void SetUp() override
    {
        m_xvfb = std::make_unique<XvfbServer>("640x480x24");
        m_name = m_xvfb->Display();
        // A fatal failure here skips the test body, but TearDown still runs, possibly with no
        // connection open.
        ASSERT_FALSE(m_name.empty()) << "Xvfb did not start";
        m_x = XOpenDisplay(m_name.c_str());
        ASSERT_NE(m_x, nullptr);
    }

    void TearDown() override
    {
        // The connection must close before the server goes away: Xlib ends the process when it
        // finds its server gone.
        if (m_x)
            XCloseDisplay(m_x);
        m_xvfb.reset();
    }

    Window Make(Window parent, int x, int y, int w, int h)
    {
        const Window window = XCreateSimpleWindow(m_x, parent, x, y, static_cast<unsigned>(w),
                                                  static_cast<unsigned>(h), 0, 0, 0);
        XMapWindow(m_x, window);
        // The backend asks over a connection of its own, so the server must have handled these
        // requests before the window's id is handed out.
        XSync(m_x, False);
        return window;
    }

    // Runs the event loop until the predicate holds, since the follower's timer fires only from
    // there. Gives up with false after ten seconds, so a missing event fails the test instead of
    // hanging it.
    template <typename P>
    static bool PumpUntil(P pred)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // Runs the event loop for a while (the follower samples on a timer).
    static void Pump(std::chrono::milliseconds span)
    {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    std::unique_ptr<XvfbServer> m_xvfb;
    std::string m_name;
    // The test's own connection, used to make windows and fake input; the objects under test open
    // theirs from m_name.
    Display* m_x = nullptr;
};

TEST_F(X11ForeignTest, WindowsTheirRegionsChildrenAndDisappearance)
{
    auto windows = CreateX11ForeignWindows(m_name);
    ASSERT_TRUE(windows);
    const Window root = DefaultRootWindow(m_x);
    const Window host = Make(root, 100, 100, 300, 200);
    const Window child = Make(host, 10, 20, 50, 40);
    // This window is never mapped: it must be listed among the children, but as not visible.
    const Window hidden = XCreateSimpleWindow(m_x, host, 70, 20, 30, 30, 0, 0, 0);
    XSync(m_x, False);
    EXPECT_TRUE(windows->Exists(host));
    EXPECT_EQ(windows->ClientRect(host), QRect(100, 100, 300, 200));
    EXPECT_EQ(windows->ClientRect(child), QRect(110, 120, 50, 40));
    const auto children = windows->Children(host);
    ASSERT_EQ(children.size(), 2U);
    EXPECT_EQ(children[0].id, child);
    EXPECT_EQ(children[0].rect, QRect(10, 20, 50, 40));
    EXPECT_TRUE(children[0].visible);
    EXPECT_EQ(children[1].id, hidden);
    EXPECT_FALSE(children[1].visible);
    // The child covers x 110 to 159 and y 120 to 159 on the screen, so the deepest window at this
    // point is the child, not its host.
    EXPECT_EQ(windows->WindowAt(QPoint(115, 125)), child);
    EXPECT_EQ(windows->WindowAt(QPoint(300, 250)), host);
    EXPECT_EQ(windows->VisibleRegion(host), QRegion(QRect(0, 0, 300, 200)));

    // A window above covers a corner; one partly off the screen is cut to it.
    const Window above = Make(root, 350, 250, 100, 100);
    QRegion expected(QRect(0, 0, 300, 200));
    expected -= QRect(250, 150, 50, 50);
    EXPECT_EQ(windows->VisibleRegion(host), expected);
    EXPECT_EQ(windows->WindowAt(QPoint(390, 290)), above);
    const Window edge = Make(root, 600, 400, 100, 100);
    // The screen is 640x480, which leaves 640 - 600 = 40 columns and 480 - 400 = 80 rows.
    EXPECT_EQ(windows->VisibleRegion(edge), QRegion(QRect(0, 0, 40, 80)));

    XDestroyWindow(m_x, host);
    XSync(m_x, False);
    // The id now names nothing, so each query makes the server report an error; the backend has to
    // turn it into an empty answer instead of letting Xlib end the process.
    EXPECT_FALSE(windows->Exists(host));
    EXPECT_TRUE(windows->ClientRect(host).isEmpty());
    EXPECT_TRUE(windows->VisibleRegion(host).isEmpty());
    EXPECT_TRUE(windows->Children(host).empty());
}

TEST_F(X11ForeignTest, FollowerReportsMovesAndTheRelease)
{
    auto follower = CreateX11PointerFollower(m_name, 5);
    ASSERT_TRUE(follower);
    std::vector<PointerEvent> events;
    ASSERT_TRUE(follower->Start([&](const PointerEvent& e) { events.push_back(e); }));
    XTestFakeMotionEvent(m_x, 0, 50, 60, 0);
    XSync(m_x, False);
    // The first sample reports a move wherever the pointer happens to be, so the wait is for the
    // target position and not just for some event.
    ASSERT_TRUE(PumpUntil([&] {
        return !events.empty() && events.back().kind == PointerEvent::Move && events.back().screen == QPoint(50, 60);
    }));
    XTestFakeButtonEvent(m_x, 1, True, 0);
    XSync(m_x, False);
    // A release is found by comparing two samples, so at least one must see the button down before
    // it goes up again.
    Pump(std::chrono::milliseconds(1000));
    // Motion and release go out together and one sample may see both. The move is then reported
    // first and the release after it, at the same point, so the last event is the release either
    // way.
    XTestFakeMotionEvent(m_x, 0, 200, 100, 0);
    XTestFakeButtonEvent(m_x, 1, False, 0);
    XSync(m_x, False);
    ASSERT_TRUE(PumpUntil([&] { return !events.empty() && events.back().kind == PointerEvent::ButtonUp; }));
    EXPECT_EQ(events.back().screen, QPoint(200, 100));
    follower->Stop();
    EXPECT_FALSE(follower->Following());
    // The count is taken after Stop; the motion that follows must not add to it although the event
    // loop keeps running.
    const std::size_t count = events.size();
    XTestFakeMotionEvent(m_x, 0, 10, 10, 0);
    XSync(m_x, False);
    Pump(std::chrono::milliseconds(100));
    EXPECT_EQ(events.size(), count);
}

}   // namespace
