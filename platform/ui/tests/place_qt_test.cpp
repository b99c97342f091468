// CSamePlaceDlg: stored places, Ctrl held, places off every screen; the fake tray.
#include <QGuiApplication>
#include <QScreen>

#include "platform/ui/dialogplace.h"
#include "platform/ui/qt/sameplacedlg.h"
#include "platform/ui/qt/testing/offscreen.h"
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
        return std::abs(offset.x()) <= 2 && std::abs(offset.y()) <= 2;
    }
};

TEST_F(PlaceQtTest, StoredPlaceIsRestoredAndClosingStoresTheNewOne)
{
    ASSERT_TRUE(SaveDialogPlace(kKey, 40, 30, 320, 200));
    {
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
    fixed.resize(150, 90);
    fixed.show();
    EXPECT_EQ(fixed.pos(), QPoint(60, 70));
    EXPECT_EQ(fixed.size(), QSize(150, 90));
    fixed.reject();
}

TEST_F(PlaceQtTest, CtrlHeldOpensCentredYetSavesThePlace)
{
    ASSERT_TRUE(SaveDialogPlace(kKey, 40, 30, 320, 200));
    SetKeyboardModifiersForTesting(Qt::ControlModifier);
    CSamePlaceDlg dialog(kKey, true);
    dialog.resize(300, 200);
    dialog.show();
    EXPECT_TRUE(CentredOnScreen(dialog)) << dialog.geometry().x() << "," << dialog.geometry().y();
    SetKeyboardModifiersForTesting(std::nullopt);
    dialog.move(10, 20);
    dialog.reject();
    EXPECT_EQ(LoadDialogPlace(kKey, true), (DialogPlace{10, 20, 300, 200}));
}

TEST_F(PlaceQtTest, PlaceOffEveryScreenOrDamagedOpensCentred)
{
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
    const QRect normal = dialog.geometry();
    dialog.showMaximized();
    dialog.reject();
    const auto place = LoadDialogPlace(kKey, true);
    ASSERT_TRUE(place);
    EXPECT_EQ(QSize(*place->width, *place->height), normal.size());
}

TEST_F(PlaceQtTest, FakeTrayRecordsAndClicks)
{
    CFakeTrayIcon fake;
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
    EXPECT_EQ(clicks, std::vector<TrayClick>{TrayClick::Double});
}

}   // namespace
