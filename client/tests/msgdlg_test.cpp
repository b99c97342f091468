// The Messages window fed by message 1026.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSizeGrip>
#include <thread>

#include "client/msgdlg.h"
#include "testsupport/offscreen.h"
#include "testsupport/waitfor.h"

namespace {

// Feeds texts through CMessagesFeed and checks the window it opens, fills and gives up. Post only
// queues its work, so a case posts, calls Pump and then looks at feed.Window(), which is null
// whenever no window is open. The main window is declared before the feed in each case and so
// outlives it.
class MsgDlgTest : public OffscreenTest {
protected:
    // processEvents alone does not carry out deleteLater when no event loop is running, so those
    // deletions are sent explicitly, after the queued calls that may have asked for them.
    static void Pump() { QApplication::processEvents(); QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    static QStringList Texts(const CMsgDlg* window)
    {
        QStringList texts;
        for (int i = 0; i < window->List()->count(); ++i)
            texts << window->List()->item(i)->text();
        return texts;
    }
};

TEST_F(MsgDlgTest, TextsOpenTheWindowAndAppendInOrder)
{
    QWidget mainWindow;
    mainWindow.resize(640, 480);
    mainWindow.show();
    CMessagesFeed feed(&mainWindow);
    {
        // The jthread joins at the end of this block, so both texts are posted, from another
        // thread, before the next check.
        std::jthread poller([&] {
            feed.Post(u"Joystick 1 is not connected");
            feed.Post(u"Key server: access denied");
        });
    }
    EXPECT_EQ(feed.Window(), nullptr) << "a queued call: nothing before the loop runs";
    Pump();
    CMsgDlg* window = feed.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->windowTitle(), "Messages");
    EXPECT_EQ(window->parentWidget(), &mainWindow);
    EXPECT_EQ(Texts(window), (QStringList{"Joystick 1 is not connected", "Key server: access denied"}));
    EXPECT_EQ(window->minimumSize(), window->size()) << "its first size is its smallest";

    // The anchors: the list grows with the window, OK stays centred at the bottom.
    auto* ok = window->findChild<QPushButton*>(ControlName(1));
    auto* grip = window->findChild<QSizeGrip*>(ControlName(1085));
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(grip, nullptr);
    const QSize listBefore = window->List()->size();
    // QRect's bottom() is one less than y plus height; the same offset is in both measurements, so
    // the gaps still compare equal.
    const int okBottomGap = window->height() - ok->geometry().bottom();
    const QPoint gripGap = QPoint(window->width(), window->height()) - grip->geometry().bottomRight();
    window->resize(window->width() + 100, window->height() + 60);
    Pump();
    EXPECT_EQ(window->List()->size(), listBefore + QSize(100, 60));
    EXPECT_EQ(window->height() - ok->geometry().bottom(), okBottomGap);
    // The few pixels of tolerance absorb the rounding when odd widths are halved.
    EXPECT_LE(std::abs(ok->geometry().center().x() - window->width() / 2), 3);
    EXPECT_EQ(QPoint(window->width(), window->height()) - grip->geometry().bottomRight(), gripGap);
    GrabToFile(window, "client_messages");

    feed.Post(u"third");
    Pump();
    EXPECT_EQ(feed.Window(), window) << "the open window takes further texts";
    EXPECT_EQ(Texts(window).size(), 3);
}

TEST_F(MsgDlgTest, NoTextOrOkDestroysTheWindowAndTheOwnerForgetsIt)
{
    QWidget mainWindow;
    mainWindow.show();
    CMessagesFeed feed(&mainWindow);
    feed.Post(u"first");
    Pump();
    // A QPointer turns null when its object is destroyed, so the destruction itself can be checked
    // without touching a dangling pointer.
    QPointer<CMsgDlg> window = feed.Window();
    ASSERT_TRUE(window);
    feed.Post(std::nullopt);   // lParam 0
    Pump();
    EXPECT_EQ(feed.Window(), nullptr);
    EXPECT_TRUE(window.isNull());

    feed.Post(u"second");
    Pump();
    window = feed.Window();
    ASSERT_TRUE(window);
    EXPECT_EQ(Texts(window), QStringList{"second"}) << "a new window starts empty";
    // OK must end in the same state as posting no text: window destroyed, feed ready to open
    // another.
    window->findChild<QPushButton*>(ControlName(1))->click();
    Pump();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(feed.Window(), nullptr) << "the owner forgot the destroyed window";

    feed.Post(u"third");
    Pump();
    ASSERT_NE(feed.Window(), nullptr);
    feed.Window()->reject();   // Cancel as well
    Pump();
    EXPECT_EQ(feed.Window(), nullptr);
}

}   // namespace
