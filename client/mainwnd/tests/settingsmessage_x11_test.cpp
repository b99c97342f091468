// The message about a settings file that does not load, under a private X server of
// 1,024 x 768 without a window manager: the real start-up posts it, and the window that
// shows it is read back from the X server. Its whole text is on the screen: the window lies
// within the screen, the message is wrapped to the list's width (a long path included) and
// needs no scrolling.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "client/mainwnd/tests/mainwndtesting.h"
#include "client/mainwnd/tests/mainwndx11testing.h"
#include "client/msgdlg.h"
#include "platform/base/paths.h"
#include "testsupport/xvfb.h"

// Last: X's macros would change the names of the headers above.
#include <X11/Xlib.h>

namespace settingsmessagex11test {

class SettingsMessageUnderX : public MainWndTest {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(StartXcbApplication(s_xvfb)); }
    void SetUp() override
    {
        m_x = XOpenDisplay(s_xvfb->Display().c_str());
        ASSERT_NE(m_x, nullptr);
    }
    void TearDown() override
    {
        m_window.reset();
        if (m_x)
            XCloseDisplay(m_x);
    }

    // The window's place on the screen as the X server has it.
    QRect XGeometry(WId window)
    {
        XSync(m_x, False);
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_x, static_cast<::Window>(window), &attributes))
            return {};
        int x = 0;
        int y = 0;
        ::Window child = 0;
        XTranslateCoordinates(m_x, static_cast<::Window>(window), DefaultRootWindow(m_x), 0, 0, &x, &y, &child);
        return QRect(x, y, attributes.width, attributes.height);
    }

    static inline std::unique_ptr<XvfbServer> s_xvfb;
    ::Display* m_x = nullptr;
};

TEST_F(SettingsMessageUnderX, TheWholeMessageIsOnTheScreenAt1024x768)
{
    // A settings file deep in folders, as a site's shared folder may be: its path alone
    // is wider than a line.
    std::string folder = Temp().File("site-configuration");
    for (const char* part : {"operators-of-the-north-gate", "workstation-07", "QuorvelVeyraClientSettings"})
        folder = JoinPath(folder, part);
    ASSERT_TRUE(EnsureFolder(folder));
    SStartupOptions options;
    options.config = JoinPath(folder, "QVVeyraCliCfg-for-the-night-shift-with-the-long-name.xml");
    std::ofstream(options.config) << "<?xml version='1.0' encoding='utf-8'?>\n<config>\n  <net type='net'\n</config>\n";

    CTolvaneCliDlg& window = Window(options);
    ASSERT_TRUE(window.Create());
    window.show();
    CMsgDlg* messages = nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        messages = window.Messages().Window();
        if (messages != nullptr && messages->isVisible() && messages->List()->count() == 1)
            break;
    }
    ASSERT_NE(messages, nullptr);
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    const QString text = messages->List()->item(0)->text();
    ASSERT_TRUE(text.contains(QString::fromStdString(options.config + ".bad"))) << text.toStdString();
    ASSERT_TRUE(text.contains(u"(line 4, column ")) << text.toStdString();

    // The window lies on the 1,024 x 768 screen, as the X server places it.
    const QRect screen(0, 0, 1024, 768);
    ASSERT_EQ(messages->screen()->geometry(), screen);
    const QRect placed = XGeometry(messages->winId());
    EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                         << placed.height();
    // The message needs no scrolling and is laid out whole in its row.
    QListWidget* list = messages->List();
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    const QRect row = list->visualItemRect(list->item(0));
    EXPECT_TRUE(list->viewport()->rect().contains(row)) << row.height() << " in " << list->viewport()->height();
    EXPECT_GE(row.height(), CMsgDlg::MessageHeight(text, list->font(), list->viewport()->width()));
    EXPECT_LE(list->viewport()->width(), placed.width());
    // More than one line: the text is wrapped, not cut.
    EXPECT_GT(row.height(), 2 * list->fontMetrics().height());
    GrabToFile(messages, "client_settings_message_1024x768");
    window.ForceClose();
}

}   // namespace settingsmessagex11test
