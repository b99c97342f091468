// The tray menu, the Status window and the About box on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "platform/crash/crashmarkers.h"
#include "testsupport/offscreen.h"
#include "server/app/dialogplace.h"
#include "server/app/qt/aboutdlg.h"
#include "server/app/qt/qtserverui.h"
#include "server/app/qt/statedlg.h"
#include "server/app/serverapp.h"
#include "server/app/serverresources.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/statetesting.h"
#include "server/devices/driverfactory.h"

// Fontconfig keeps a cache for the life of the process that LeakSanitizer reports at exit;
// it is the library's, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its name, hence the C linkage. A leak is dropped when its
    // stack has a frame that matches the library name, so leaks elsewhere are still reported.
    return "leak:libfontconfig.so\n";
}

namespace {

class QtWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApplication(); }

    ServerEnvironment m_env;
};

// Collects the cells of one row from left to right, so a test can compare a whole row at once. The
// row must exist, since the item is used without a null check.
QStringList RowTexts(const QTreeWidget* list, int row)
{
    QStringList texts;
    const QTreeWidgetItem* item = list->topLevelItem(row);
    for (int c = 0; c < list->columnCount(); ++c)
        texts << item->text(c);
    return texts;
}

TEST_F(QtWindowsTest, StatusWindowFillsItsRowsFromTheDeviceList)
{
    StateFixture fixture;
    fixture.CountErrors("Gate", 2);
    // Gives Yard a controlling client while Gate keeps none, so the two rows differ in both the
    // client and the error column.
    ASSERT_TRUE(fixture.Control("Yard", "192.0.2.7", 5123));

    CStateDlg dialog(&fixture.Devices());
    QTreeWidget* list = dialog.List();
    QStringList headers;
    for (int c = 0; c < list->columnCount(); ++c)
        headers << list->headerItem()->text(c);
    EXPECT_EQ(headers, (QStringList{"Camera", "Status", "Client", "Package errors"}));
    EXPECT_EQ(dialog.ResetButton()->text(), "Reset error counter");

    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(RowTexts(list, 0), (QStringList{"Gate", "Fake conn1", "", "2"}));
    EXPECT_EQ(RowTexts(list, 1), (QStringList{"Yard", "Fake conn1", "192.0.2.7:5123 (30)", "0"}));

    // The number in brackets counts down in seconds on the fixture's clock: 30 at first, 25 after
    // these 5000 ms. The new value appears only because the reset fills the list again.
    fixture.Clock().Advance(5'000);
    dialog.ResetButton()->click();
    EXPECT_EQ(RowTexts(list, 0), (QStringList{"Gate", "Fake conn1", "", "0"}));
    EXPECT_EQ(RowTexts(list, 1)[2], "192.0.2.7:5123 (25)") << "the list is filled again after a reset";

    dialog.resize(640, 300);
    dialog.show();
    // The column widths are settled while the show and resize events are handled, so they are
    // measured after this call.
    QApplication::processEvents();
    const int share = list->columnWidth(0);
    EXPECT_GT(share, 0);
    EXPECT_EQ(list->columnWidth(1), share);
    EXPECT_EQ(list->columnWidth(2), share);
    // The first three columns are equal and the last is narrower, at 19 parts to their 27. With a
    // share of 135 it would be 95 wide, as 95 * 27 / 19 = 135; the tolerance takes up rounding to
    // whole pixels.
    EXPECT_NEAR(list->columnWidth(3) * 27.0 / 19.0, share, 2.0);
    dialog.accept();
}

TEST_F(QtWindowsTest, StatusWindowWithoutDevicesIsEmpty)
{
    // A null device list is allowed: the window opens with no rows, and the reset button must cope
    // with it too.
    CStateDlg dialog(nullptr);
    EXPECT_EQ(dialog.List()->topLevelItemCount(), 0);
    dialog.ResetButton()->click();
    EXPECT_EQ(dialog.List()->topLevelItemCount(), 0);
}

TEST_F(QtWindowsTest, DialogsReopenWhereTheyWereClosed)
{
    {
        CStateDlg dialog(nullptr);
        dialog.resize(500, 280);
        dialog.show();
        dialog.move(70, 90);
        QApplication::processEvents();
        // Closing the dialog is what stores its place; the load below reads it back.
        dialog.accept();
    }
    const auto place = LoadDialogPlace(DialogPlaceKey(u"StateDlg"), true);
    ASSERT_TRUE(place);
    EXPECT_EQ(*place->width, 500);
    EXPECT_EQ(*place->height, 280);

    // Stores other numbers than the first dialog had, so the size and position checked below can
    // only come from the stored place and not from a default or the earlier window.
    SaveDialogPlace(DialogPlaceKey(u"StateDlg"), 120, 80, 520, 310);
    CStateDlg reopened(nullptr);
    reopened.show();
    QApplication::processEvents();
    EXPECT_EQ(reopened.size(), QSize(520, 310));
    EXPECT_EQ(reopened.frameGeometry().topLeft(), QPoint(120, 80));
    reopened.reject();
}

TEST_F(QtWindowsTest, MaximisedDialogIsStoredAtItsNormalPlaceAndLostPlacesAreCentred)
{
    {
        CStateDlg dialog(nullptr);
        dialog.resize(430, 250);
        dialog.show();
        dialog.move(60, 40);
        QApplication::processEvents();
        // From here the dialog's own size is that of the maximised window. The 430 by 250 expected
        // below must therefore come from its normal geometry.
        dialog.showMaximized();
        QApplication::processEvents();
        ASSERT_TRUE(dialog.isMaximized());
        dialog.accept();
    }
    const auto place = LoadDialogPlace(DialogPlaceKey(u"StateDlg"), true);
    ASSERT_TRUE(place);
    EXPECT_EQ(*place->width, 430);
    EXPECT_EQ(*place->height, 250);

    // A place on a screen that no longer exists.
    SaveDialogPlace(DialogPlaceKey(u"StateDlg"), 50000, 50000, 520, 310);
    CStateDlg lost(nullptr);
    lost.show();
    QApplication::processEvents();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Asks only that part of the frame is on the primary screen, so the test does not depend on
    // the screen's size.
    EXPECT_TRUE(screen.intersects(lost.frameGeometry())) << "the dialog opens where it can be seen";
    lost.reject();
}

TEST_F(QtWindowsTest, AboutBoxShowsTheFileVersion)
{
    CAboutDlg dialog;
    EXPECT_EQ(dialog.VersionLabel()->text().toStdString(), FormatAboutVersion(GetServerFileVersion()));
    EXPECT_TRUE(dialog.VersionLabel()->text().endsWith("S"));
    EXPECT_EQ(dialog.windowTitle(), "About QVVeyraSrv");
}

TEST_F(QtWindowsTest, TrayMenuHasItsCommandsAndCloseEndsTheProgram)
{
    QtServerUi ui;
    QStringList texts;
    for (QAction* action : ui.Menu()->actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Options...", "Status...", "About...", "Close"}));
    EXPECT_EQ(ui.Menu()->defaultAction(), ui.Action(ID_TRAY_OPTIONS));

    ui.AddTrayIcon();
    ASSERT_NE(ui.TrayIcon(), nullptr);
    EXPECT_EQ(ui.TrayIcon()->toolTip(), "Quorvel Veyra server");
    ui.RemoveTrayIcon();
    EXPECT_EQ(ui.TrayIcon(), nullptr);

    // Starts from empty markers, so the exact comparison below sees just what the Close command
    // leaves.
    ClearCrashMarkers();
    int closes = 0;
    // The signal is delivered directly within the same thread, so the count is already up when
    // trigger returns.
    QObject::connect(&ui, &QtServerUi::CloseRequested, [&] { ++closes; });
    ui.Action(ID_TRAY_CLOSE)->trigger();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(CrashMarkers(), "OnExit;");
}

TEST_F(QtWindowsTest, DoubleClickOpensTheSheetUnlessAServerWindowIsOpen)
{
    DriverTable drivers;
    FakeComponents components(true, false);
    // Port 0 lets the system pick a free port, so the test cannot collide with a server on this
    // machine.
    FakeStore store({}, {{"127.0.0.1", 0}});
    QtServerUi ui;
    ServerAppOptions options;
    // The options hold plain pointers. The objects behind them are declared before the server, so
    // they are destroyed after it.
    options.drivers = &drivers;
    options.ui = &ui;
    options.store = &store;
    options.components = &components;
    options.programFolder = m_env.Path();
    CQVVeyraSrvDlg server(options);
    ASSERT_EQ(server.OnInitDialog(), CQVVeyraSrvDlg::StartResult::Running);
    ui.SetServer(&server);

    int sheets = 0;
    ui.SetOptionsSheet([&](std::vector<CCamConfig>&, std::vector<CInterfaceConfig>&) {
        ++sheets;
        EXPECT_FALSE(server.HasListener()) << "the sheet opens with the server stopped";
        // False means the sheet was cancelled; the listener must come back all the same, as
        // checked after the double click.
        return false;
    });
    ui.OnTrayActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(sheets, 1);
    EXPECT_TRUE(server.HasListener());
    ui.OnTrayActivated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(sheets, 1) << "a single click does nothing";

    bool inside = false;
    // The Status window runs its modal loop inside the trigger call below, so the checks made
    // while it is open have to be registered first.
    WhenModal<QDialog>([&](QDialog* modal) {
        inside = true;
        EXPECT_NE(qobject_cast<CStateDlg*>(modal), nullptr);
        ui.OnTrayActivated(QSystemTrayIcon::DoubleClick);
        EXPECT_EQ(sheets, 1) << "the open Status window comes to the front instead";
        // The menu is never really shown here, so the signal is sent by hand; the menu sets which
        // commands are enabled when it arrives.
        emit ui.Menu()->aboutToShow();
        EXPECT_FALSE(ui.Action(ID_TRAY_OPTIONS)->isEnabled());
        EXPECT_FALSE(ui.Action(ID_TRAY_CLOSE)->isEnabled());
        // Ends the modal loop; without it the trigger call would not return.
        modal->reject();
    });
    ui.Action(ID_TRAY_STATUS)->trigger();
    EXPECT_TRUE(inside);

    // The commands are still disabled from the last time. They must be refreshed first, because
    // triggering a disabled action does nothing.
    emit ui.Menu()->aboutToShow();
    EXPECT_TRUE(ui.Action(ID_TRAY_OPTIONS)->isEnabled());
    ui.Action(ID_TRAY_OPTIONS)->trigger();
    EXPECT_EQ(sheets, 2);
    server.OnDestroy();
}

}   // namespace
