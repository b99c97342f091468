// The tray form under a private X server without a window manager and without a
// notification area, as on a bare X server or a kiosk: the real start-up with the forms,
// the real tray icon, and the window's map state read back from the X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <chrono>
#include <memory>

#include "client/actions/mainwndactions.h"
#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/forms/mainwndforms.h"
#include "client/mainwnd/tests/mainwndtesting.h"
#include "client/mainwnd/tests/mainwndx11testing.h"
#include "client/presets/mainwndprograms.h"
#include "platform/ui/qt/trayicon.h"
#include "testsupport/xvfb.h"

// Last: X's macros would change the names of the headers above.
#include <X11/Xlib.h>

namespace trayx11test {

// Counts the Show events of one widget.
class ShowCounter : public QObject {
public:
    explicit ShowCounter(QWidget& widget) : m_widget(widget) { widget.installEventFilter(this); }
    ~ShowCounter() override { m_widget.removeEventFilter(this); }
    int shows = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_widget && event->type() == QEvent::Show)
            ++shows;
        return false;
    }

private:
    QWidget& m_widget;
};

class TrayUnderX : public MainWndTest {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(StartXcbApplication(s_xvfb)); }

    void SetUp() override
    {
        m_x = XOpenDisplay(s_xvfb->Display().c_str());
        ASSERT_NE(m_x, nullptr);
    }
    void TearDown() override
    {
        // The forms and the window use the tray until they go: both end before it.
        m_parts.reset();
        m_window.reset();
        if (m_x)
            XCloseDisplay(m_x);
    }

    // The window of the program with minimizeToTray, started with -minimized on that tray,
    // and the parts the forms need, plugged as the program plugs them.
    CTolvaneCliDlg& StartMinimizedToTray(ITrayIcon& tray)
    {
        CClientSettings settings;
        settings.minimizeToTray = 1;
        WriteSettings(settings);
        SStartupOptions options;
        options.minimized = true;
        CTolvaneCliDlg& window = Window(options, &tray);
        m_parts = std::make_unique<Parts>(window, m_clock);
        EXPECT_TRUE(window.Create());
        return window;
    }

    // True once the X server maps the window (its map state is viewable), within 5 s.
    bool MappedOnX(CTolvaneCliDlg& window)
    {
        const ::Window id = static_cast<::Window>(window.winId());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(m_x, id, &attributes) && attributes.map_state == IsViewable)
                return true;
        }
        return false;
    }

    struct Parts {
        Parts(CTolvaneCliDlg& window, IClock& clock)
            : devices(window, clock), actions(window, devices), programs(window, devices, actions, clock),
              forms(window, devices, actions, programs, clock)
        {
        }
        CMainWndDevices devices;
        CMainWndActions actions;
        CMainWndPrograms programs;
        CMainWndForms forms;
    };

    static std::unique_ptr<XvfbServer> s_xvfb;
    Display* m_x = nullptr;
    // Handed to the window: declared before the parts, so they outlive them.
    std::unique_ptr<CQtTrayIcon> m_qtTray;
    CFakeTrayIcon m_fakeTray;
    std::unique_ptr<Parts> m_parts;
};

std::unique_ptr<XvfbServer> TrayUnderX::s_xvfb;

TEST_F(TrayUnderX, MinimizedToTrayWithoutANotificationAreaStaysReachableAndShowBringsItUp)
{
    m_qtTray = std::make_unique<CQtTrayIcon>();
    CQtTrayIcon& tray = *m_qtTray;
    ASSERT_FALSE(tray.IsAvailable()) << "the private X server offers a notification area";
    CTolvaneCliDlg& window = StartMinimizedToTray(tray);
    EXPECT_FALSE(window.State().startHidden);
    EXPECT_FALSE(window.HidesInTray());
    // A normal window with its taskbar button, asked to start minimised.
    EXPECT_EQ(window.windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(window.isMinimized());

    // The program's start-up shows it: not hidden (without a window manager the X server
    // maps it at once, where one would iconify it).
    window.show();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(MappedOnX(window));

    // The menu's "Minimize" asks the window manager again and keeps the window.
    m_parts->forms.OnMenuChoice(SMenuChoice{ID_MINIMIZE, -1, {}});
    QApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());

    // "Restore" (and the window's show) bring it up, mapped and not minimised.
    m_parts->forms.OnMenuChoice(SMenuChoice{ID_RESTORE, -1, {}});
    window.show();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(MappedOnX(window));
    window.ForceClose();
}

TEST_F(TrayUnderX, ShutdownLeavesATrayHiddenWindowUnshown)
{
    // A desktop with a notification area: the window starts hidden in the tray.
    CFakeTrayIcon& tray = m_fakeTray;
    CTolvaneCliDlg& window = StartMinimizedToTray(tray);
    ASSERT_TRUE(window.State().startHidden);
    window.show();   // the program's start-up call, which start-hidden keeps away
    ASSERT_FALSE(window.isVisible());
    ASSERT_TRUE(tray.visible);

    ShowCounter counter(window);
    window.ForceClose();
    QApplication::processEvents();
    EXPECT_TRUE(window.IsDestroyed());
    EXPECT_EQ(counter.shows, 0);
    EXPECT_FALSE(window.isVisible());
    // The icon is gone and a late click reaches nothing.
    EXPECT_FALSE(tray.visible);
    tray.Click(TrayClick::Double);
    EXPECT_EQ(counter.shows, 0);
}

}  // namespace trayx11test
