// The skinned dialog base offscreen: the joined button bar, late skin ids, the clamp and
// the popup guard's predicate.

#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <chrono>

#include <gtest/gtest.h>

#include "guikit/nivodialog.h"
#include "testsupport/offscreen.h"
#include "platform/ui/resources.h"

namespace guikit_dialog_test {

// Builds skinned dialogs from generated bitmaps and checks their button bar, skin ids, background
// and popup guard through geometry, flags and grabbed pixels. The suite setup registers one
// resource module, and BarDialog hands the ids of its bitmaps to the dialog base. The fixture
// selects that module before a test and clears it afterwards, so dialogs have to be built and
// shown inside a test body. The clamp and the guard's predicate are checked by tables; the guard
// is also driven with real activation changes, with a recording function in place of the lowering
// one.
class NivoDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EnsureOffscreenApplication();
        // The bitmaps have different solid colours, so one grabbed pixel tells which was drawn
        // there: (40, 160, 110) is the background 1356, (90, 90, 90) the edge piece 1362.
        s_module = RegisterResourceModule(u"guikit_dialog_test", u"guikit_dialog_test.so",
                                          {MakeBitmapItem(1356, 0, Png(100, 50, qRgb(40, 160, 110))),
                                           MakeBitmapItem(1326, 0, Png(80, 20, qRgb(200, 200, 200))),
                                           MakeBitmapItem(11352, 0, Png(80, 20, qRgb(180, 180, 220))),
                                           MakeBitmapItem(1362, 0, Png(3, 20, qRgb(90, 90, 90)))});
    }
    void SetUp() override { SetSkinResourceModule(s_module); }
    void TearDown() override { SetSkinResourceModule(nullptr); }

    // Encodes in memory, because the resource items take raw bytes. The result is a copy, so the
    // local byte array may go out of scope.
    static std::vector<BYTE> Png(int w, int h, QRgb color)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return std::vector<BYTE>(bytes.begin(), bytes.end());
    }
    static inline HMODULE s_module = nullptr;
};

// A dialog with the OK and/or Cancel button it asks for.
class BarDialog : public CNivoDialog {
public:
    // The background id is a parameter so that a test can pass one the module lacks. A button that
    // is not asked for leaves its pointer null.
    BarDialog(bool withOk, bool withCancel, UINT background = 1356)
        : CNivoDialog(nullptr, 0, background, 1326, 11352, 1362, 0)
    {
        resize(300, 120);
        if (withOk) {
            ok = Register(kIdOk, new CNivoButton(this));
            ok->setText("OK");
            // OK ends at 175 and Cancel starts at 200: the base has to close this gap of 25 pixels
            // when both exist.
            ok->setGeometry(100, 80, 75, 20);
        }
        if (withCancel) {
            cancel = Register(kIdCancel, new CNivoButton(this));
            cancel->setText("Cancel\nCloses the dialog.");
            cancel->setGeometry(200, 80, 75, 20);
        }
    }
    CNivoButton* ok = nullptr;
    CNivoButton* cancel = nullptr;
};

TEST_F(NivoDialogTest, OkJoinsCancelAndLateSkinIdsAreRefused)
{
    BarDialog dialog(true, true);
    // The ids can still be set here because the dialog has not been shown; the same call after
    // show() returns false.
    EXPECT_TRUE(dialog.SetSkinResources(1356, 1326, 11352, 1362, 0));
    dialog.show();
    // QRect::right() is the last column inside, x + width - 1, so + 1 gives the first column after
    // OK, where Cancel has to begin.
    EXPECT_EQ(dialog.ok->geometry().right() + 1, dialog.cancel->geometry().left());
    EXPECT_EQ(dialog.ok->y(), 80);
    // Flag 1 is the left edge piece, seen in the last pixel check. OK lacks the further bit in
    // Cancel's 3, as its right side meets Cancel.
    EXPECT_EQ(dialog.ok->EdgeFlags(), 1);
    EXPECT_EQ(dialog.cancel->EdgeFlags(), 3);
    EXPECT_EQ(dialog.cancel->toolTip(), "Closes the dialog.");
    EXPECT_FALSE(dialog.SetSkinResources(0, 0, 0, 0, 0));
    GrabToFile(&dialog, "guikit_nivo_dialog");
    const QImage shot = dialog.grab().toImage();
    EXPECT_EQ(shot.pixel(10, 10), qRgb(40, 160, 110));
    EXPECT_EQ(shot.pixel(dialog.ok->x(), 85), qRgb(90, 90, 90));   // OK's left edge piece
}

TEST_F(NivoDialogTest, SingleButtonDialogsAndAFailingBackground)
{
    BarDialog cancelOnly(false, true);
    cancelOnly.show();
    // Cancel alone keeps both its place and its edge flags; only a pair is joined.
    EXPECT_EQ(cancelOnly.cancel->geometry(), QRect(200, 80, 75, 20));
    EXPECT_EQ(cancelOnly.cancel->EdgeFlags(), 3);

    BarDialog okOnly(true, false);
    okOnly.show();
    EXPECT_EQ(okOnly.ok->pos(), QPoint(100, 80));   // nothing to join: it stays

    BarDialog noBackground(true, true, 9999);
    noBackground.show();   // traced; the dialog opens without its background
    EXPECT_TRUE(noBackground.isVisible());
    // No painter is attached when the bitmap is not found, yet the buttons are still joined: the
    // bar does not depend on the background.
    EXPECT_EQ(noBackground.SkinPaint().Window(), nullptr);
    EXPECT_EQ(noBackground.ok->geometry().right() + 1, noBackground.cancel->geometry().left());
}

TEST_F(NivoDialogTest, WorkAreaClampTable)
{
    // A window that overlaps or just touches the work area stays (nullopt). One pixel of gap moves
    // it to the centre: (1000 - 200) / 2 = 400 and (800 - 100) / 2 = 350. A width of 201 gives 799
    // / 2 = 399, rounded down.
    const QRect work(0, 0, 1000, 800);
    struct Case { QRect window; std::optional<QPoint> to; };
    for (const Case& c : {Case{QRect(100, 100, 200, 100), std::nullopt},
                          Case{QRect(1000, 100, 200, 100), std::nullopt},     // touches the right side
                          Case{QRect(1001, 100, 200, 100), QPoint(400, 350)},
                          Case{QRect(-200, 100, 200, 100), std::nullopt},     // right side on the left edge
                          Case{QRect(-201, 100, 200, 100), QPoint(400, 350)},
                          Case{QRect(10, 801, 200, 100), QPoint(400, 350)},
                          Case{QRect(10, -100, 201, 100), std::nullopt},     // bottom on the top edge
                          Case{QRect(10, -101, 201, 100), QPoint(399, 350)}}) {
        EXPECT_EQ(ClampToWorkArea(c.window, work), c.to) << c.window.x() << "," << c.window.y();
    }
}

TEST_F(NivoDialogTest, PopupGuardTable)
{
    // The case in which the guard applies. The checks after it change one condition each, so a
    // failure points at that condition.
    ActivatedWindow plain;
    plain.sameProcess = true;
    EXPECT_TRUE(PopupGuardApplies(true, true, plain));
    EXPECT_FALSE(PopupGuardApplies(false, true, plain));
    EXPECT_FALSE(PopupGuardApplies(true, false, plain));
    for (auto ActivatedWindow::*flag : {&ActivatedWindow::childOfDialog, &ActivatedWindow::isMenu,
                                        &ActivatedWindow::isModal, &ActivatedWindow::isToolTip}) {
        // A fresh copy each time, so that the flags do not add up and each one has to stop the
        // guard alone.
        ActivatedWindow w = plain;
        w.*flag = true;
        EXPECT_FALSE(PopupGuardApplies(true, true, w));
    }
    ActivatedWindow other = plain;
    other.sameProcess = false;
    EXPECT_FALSE(PopupGuardApplies(true, true, other));
}

}  // namespace guikit_dialog_test

namespace guikit_dialog_guard_test {

using guikit_dialog_test::BarDialog;
using guikit_dialog_test::NivoDialogTest;

// RecordLowered is a plain function and can capture nothing, so its list is global and must be
// cleared before use.
std::vector<QWidget*> g_lowered;
void RecordLowered(QWidget* window)
{
    g_lowered.push_back(window);
}

// The using declaration above gives the same fixture class: googletest fails tests that share a
// suite name but not the class.
TEST_F(NivoDialogTest, DoModalRefusesAnUnknownTemplateAndReturnsTheResultOtherwise)
{
    // The module holds bitmaps only, so there is no template 4711 and DoModal answers -1 without
    // showing anything.
    CNivoDialog unknown(s_module, 4711);
    EXPECT_EQ(unknown.DoModal(), -1);
    EXPECT_FALSE(unknown.isVisible());

    BarDialog plain(true, true);
    // Set up before DoModal, because nothing after that call runs until the dialog is done.
    WhenModal<BarDialog>([](BarDialog* d) { d->done(kIdCancel); });
    EXPECT_EQ(plain.DoModal(), kIdCancel);
}

TEST_F(NivoDialogTest, GuardDescribesTheActivatedWindow)
{
    QWidget dialog;
    // Qt::Window makes this a window of its own although it has a parent. The grandchild checks
    // that ancestors beyond the direct parent count too.
    QWidget child(&dialog, Qt::Window);
    QWidget grandchild(&child, Qt::Window);
    QWidget stranger;
    QMenu menu;
    QWidget popup(nullptr, Qt::Popup);
    QWidget tip(nullptr, Qt::ToolTip);
    QMessageBox box;
    QDialog modal;
    modal.setModal(true);

    // With no widget for the activated window, it is not taken as one of this process.
    EXPECT_FALSE(DescribeActivatedWindow(&dialog, nullptr).sameProcess);
    const ActivatedWindow s = DescribeActivatedWindow(&dialog, &stranger);
    EXPECT_TRUE(s.sameProcess && !s.childOfDialog && !s.isMenu && !s.isModal && !s.isToolTip);
    EXPECT_TRUE(DescribeActivatedWindow(&dialog, &child).childOfDialog);
    EXPECT_TRUE(DescribeActivatedWindow(&dialog, &grandchild).childOfDialog);
    EXPECT_TRUE(DescribeActivatedWindow(&dialog, &menu).isMenu);
    EXPECT_TRUE(DescribeActivatedWindow(&dialog, &popup).isMenu);
    EXPECT_TRUE(DescribeActivatedWindow(&dialog, &tip).isToolTip);
    // The box gets no setModal call here, unlike the plain QDialog, and has to be reported as
    // modal all the same.
    EXPECT_TRUE(DescribeActivatedWindow(&dialog, &box).isModal);
    EXPECT_TRUE(DescribeActivatedWindow(&dialog, &modal).isModal);
}

TEST_F(NivoDialogTest, GuardLowersAnotherWindowThatTakesTheActivation)
{
    g_lowered.clear();
    SetPopupGuardLower(&RecordLowered);
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    BarDialog dialog(true, true);
    // setParent hides a widget and replaces its window flags, so Qt::Dialog is passed to keep it a
    // window, and show() has to follow.
    dialog.setParent(&owner, Qt::Dialog);
    dialog.setWindowModality(Qt::WindowModal);   // other windows of the program stay usable
    dialog.show();
    dialog.activateWindow();
    QWidget other;
    other.resize(100, 100);
    other.show();

    // Activation changes arrive through the event loop, so this pumps events until the condition
    // holds or 5 seconds pass. The last done() call decides, so a change in the final pass still
    // counts.
    const auto waitFor = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
    };
    // The dialog must hold the activation first; otherwise the other window would take nothing
    // from it.
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &dialog; }));
    other.activateWindow();
    ASSERT_TRUE(waitFor([&] { return !g_lowered.empty(); }));
    EXPECT_EQ(g_lowered, (std::vector<QWidget*>{&other}));
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == &dialog; }));

    // A menu takes the activation unharmed.
    g_lowered.clear();
    QMenu menu;
    menu.addAction("Item");
    menu.popup(QPoint(10, 10));
    // The result is ignored: whether or not the menu becomes the active window, only the empty
    // list counts.
    waitFor([&] { return QApplication::activeWindow() != &dialog; });
    QApplication::processEvents();
    EXPECT_TRUE(g_lowered.empty());
    menu.close();
    SetPopupGuardLower(nullptr);
}

}  // namespace guikit_dialog_guard_test
