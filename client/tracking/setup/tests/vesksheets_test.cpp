/*
 * Drives the setup sheets through their controls and page handlers and compares the records that
 * come out. A test gives a record to a sheet, prepares the pages by showing the sheet or calling
 * InitPages, acts on a control or a handler such as OnAdd, and reads the sheet's own record back.
 * FakeSetupHost answers camera searches from a queue, so answers must stand in the order the
 * handlers ask. Sheets that open modally are driven by a WhenModal callback, which has to be set
 * before the call that opens them.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>

#include "client/tracking/setup/tests/vesksetuptesting.h"
#include "client/tracking/setup/veskoptionssheet.h"
#include "client/tracking/setup/veskresources.h"
#include "client/tracking/setup/vesklistctrl.h"
#include "client/tracking/setup/vesksheet.h"
#include "testsupport/offscreen.h"

// Fontconfig keeps its caches for the process's life.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this function by its C name and reads one suppression per line; leaks
    // with libfontconfig in their stack are then not reported.
    return "leak:libfontconfig.so\n";
}

namespace {

// The mk follows from the name: B gets mk:B. A search answer with mk:B and another name must
// therefore still count as the listed camera.
SControllingCamera Camera(const std::string& name, bool use = true, bool autoOn = false, bool calibrated = false)
{
    SControllingCamera c;
    c.name = name;
    c.mk = "mk:" + name;
    c.use = use;
    c.autoControl = autoOn;
    c.calibrationDone = calibrated;
    return c;
}

class VeskSheetTest : public OffscreenTest {
protected:
    FakeSetupHost host;

    // The three cameras differ in their flags, so a mixed-up row shows: A is used, automatic and
    // calibrated, B has none of the three, and C is only used.
    SControlledCamera Dome()
    {
        SControlledCamera d;
        d.device = "Dome 2";
        d.cam = "Gate";
        d.mk = "mk:gate";
        d.userControlling = "viewer";
        d.passControlling = "secret";
        d.followDetections = 1;
        d.controlling = {Camera("A", true, true, true), Camera("B", false), Camera("C")};
        return d;
    }
};

}   // namespace

TEST_F(VeskSheetTest, DeviceComboRoundTrips)
{
    // The map gives the names in byte order, Dome 2, alpha, zeta, because capitals sort before
    // small letters. Unplugged is left out, so its case stores a device the host does not list.
    host.devices = {{"zeta", 3}, {"Dome 2", 25}, {"alpha", 3}};
    const struct {
        std::string device;
        QString shown;
        std::string stored;
    } cases[] = {
        {"", QStringLiteral("<Static camera>"), ""},
        {"Dome 2", QStringLiteral("Dome 2"), "Dome 2"},
        {"Unplugged", QStringLiteral("Unplugged"), "Unplugged"},   // kept although not listed
    };
    for (const auto& c : cases) {
        SControlledCamera record;
        record.device = c.device;
        CVeskSheet sheet(record, host);
        sheet.InitPages();
        QComboBox* combo = sheet.ControlledPage()->DeviceCombo();
        EXPECT_EQ(combo->currentText(), c.shown) << c.device;
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        EXPECT_EQ(items.front(), QStringLiteral("<Static camera>"));
        EXPECT_TRUE(items.contains(QStringLiteral("alpha")) && items.contains(QStringLiteral("zeta")));
        // A missing name would give -1 from indexOf and could pass here, which is why both names
        // are looked for first.
        EXPECT_LT(items.indexOf(QStringLiteral("alpha")), items.indexOf(QStringLiteral("zeta")));
        sheet.accept();
        ASSERT_EQ(sheet.result(), QDialog::Accepted) << c.device;
        EXPECT_EQ(sheet.Record().device, c.stored);
    }
}

TEST_F(VeskSheetTest, CameraSearchKeepsCredentialsWithoutAChoice)
{
    SControlledCamera record = Dome();
    record.userControlled = "old";
    record.passControlled = "oldpass";
    // One answer for each OnBrowseCamera call below: credentials with no camera, a cancel, and a
    // full choice.
    host.searches = {SCameraChoice{"", "", "new", "newpass"}, std::nullopt,
                     SCameraChoice{"Dome cam", "mk:dome", "u3", "p3"}};
    CVeskSheet sheet(record, host);
    sheet.InitPages();
    CVeskControlledPage* page = sheet.ControlledPage();
    page->OnBrowseCamera();   // OK without a camera: credentials only
    EXPECT_EQ(sheet.Record().cam, "Gate");
    EXPECT_EQ(sheet.Record().mk, "mk:gate");
    EXPECT_EQ(sheet.Record().userControlled, "new");
    EXPECT_EQ(sheet.Record().passControlled, "newpass");
    // The host records the choice before it writes its answer, so this is what the page offered
    // the search: the stored user old, not new.
    ASSERT_EQ(host.searchInputs.size(), 1u);
    EXPECT_EQ(host.searchInputs[0].user, "old");
    page->OnBrowseCamera();   // cancelled: nothing
    EXPECT_EQ(sheet.Record().userControlled, "new");
    page->OnBrowseCamera();
    EXPECT_EQ(sheet.Record().cam, "Dome cam");
    EXPECT_EQ(sheet.Record().mk, "mk:dome");
    EXPECT_EQ(Ctl<QLineEdit>(page, IDC_VESK_CAM)->text(), QStringLiteral("Dome cam"));
}

TEST_F(VeskSheetTest, UpAndDownMoveTheSelectedRecord)
{
    CVeskSheet sheet(Dome(), host);
    sheet.InitPages();
    CVeskControllingPage* page = sheet.ControllingPage();
    CVeskListCtrl* list = page->List();
    // Joins the names in record order, so that a move can be compared as one string.
    auto names = [&sheet] {
        std::string out;
        for (const auto& c : sheet.Record().controlling)
            out += c.name;
        return out;
    };

    list->SelectRow(0);
    page->OnUp();
    EXPECT_EQ(names(), "ABC");
    list->SelectRow(2);
    page->OnDown();
    EXPECT_EQ(names(), "ABC");

    // C goes from row 2 to row 1, which turns ABC into ACB. Selection and focus must go with it,
    // because the next OnDown acts on the selected row.
    list->SelectRow(2);
    page->OnUp();
    EXPECT_EQ(names(), "ACB");
    EXPECT_EQ(list->SelectedRow(), 1);
    EXPECT_EQ(list->FocusedRow(), 1);
    EXPECT_EQ(list->GetItemText(1, 0), QStringLiteral("C"));
    EXPECT_EQ(list->GetItemText(2, 0), QStringLiteral("B"));
    // The check boxes moved with their records: B is not used.
    EXPECT_FALSE(list->GetCheck(2));
    EXPECT_TRUE(list->GetCheck(1));
    EXPECT_FALSE(sheet.Record().controlling[2].use);

    // No row is selected again: the call works on row 1, where the last move left C.
    page->OnDown();
    EXPECT_EQ(names(), "ABC");
    EXPECT_EQ(list->SelectedRow(), 2);
}

TEST_F(VeskSheetTest, AddAndEditMonitoringCameras)
{
    CVeskSheet sheet(Dome(), host);
    sheet.InitPages();
    CVeskControllingPage* page = sheet.ControllingPage();
    // A listed moniker adds nothing, and the credentials stay as they were.
    host.searches = {SCameraChoice{"B again", "mk:B", "u2", "p2"}, SCameraChoice{"D", "mk:D", "u3", "p3"},
                     std::nullopt};
    // mk:B is already in row 1, so the whole answer is dropped: no fourth row, no new name, and
    // viewer and secret stay although u2 and p2 came with it.
    page->OnAdd();
    EXPECT_EQ(sheet.Record().controlling.size(), 3u);
    EXPECT_EQ(sheet.Record().controlling[1].name, "B");
    EXPECT_EQ(sheet.Record().userControlling, "viewer");
    EXPECT_EQ(sheet.Record().passControlling, "secret");
    ASSERT_EQ(host.searchInputs.size(), 1u);
    EXPECT_EQ(host.searchInputs[0].user, "viewer");
    EXPECT_EQ(host.searchInputs[0].password, "secret");
    page->OnAdd();
    ASSERT_EQ(sheet.Record().controlling.size(), 4u);
    EXPECT_EQ(sheet.Record().controlling[3].mk, "mk:D");
    EXPECT_EQ(page->List()->RowCount(), 4);
    EXPECT_EQ(page->List()->GetItemText(3, 0), QStringLiteral("D"));
    page->OnAdd();   // cancelled
    EXPECT_EQ(sheet.Record().controlling.size(), 4u);
    EXPECT_EQ(sheet.Record().userControlling, "u3");

    // Another camera for row 0 drops its calibration; the same camera keeps it.
    SControllingCamera& a = sheet.Record().controlling[0];
    // The reference is taken after the last OnAdd, because adding a camera may move the others in
    // memory. OnEdit changes the element in place, so the checks can go on reading through it.
    a.ptzByWide.panTilt[3] = SFPoint{10, 20};
    page->List()->SelectRow(0);
    host.searches = {SCameraChoice{"A renamed", "mk:A", "u", "p"}, SCameraChoice{"E", "mk:E", "u", "p"}};
    page->OnEdit();
    EXPECT_EQ(a.name, "A renamed");
    EXPECT_TRUE(a.calibrationDone);
    EXPECT_EQ(a.ptzByWide.panTilt[3].x, 10);
    // mk:E differs from the row's mk:A, so the old calibration no longer fits: the done flag is
    // cleared, point 3 returns to kUnset and column 1 shows 0.
    page->OnEdit();
    EXPECT_EQ(a.name, "E");
    EXPECT_EQ(a.mk, "mk:E");
    EXPECT_FALSE(a.calibrationDone);
    EXPECT_EQ(a.ptzByWide.panTilt[3].x, SCalibration::kUnset);
    EXPECT_EQ(page->List()->GetItemText(0, 1), QStringLiteral("0"));
}

TEST_F(VeskSheetTest, ListBoxesToggleByClickAndF2)
{
    CVeskSheet sheet(Dome(), host);
    // The page is made current and the sheet shown before the clicks, because BoxRect gives usable
    // places only once the list is laid out.
    sheet.Tabs()->setCurrentWidget(sheet.ControllingPage());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    CVeskListCtrl* list = sheet.ControllingPage()->List();
    QWidget* viewport = list->viewport();

    // B starts unused, so the first click checks it and the second clears it. BoxRect is in
    // viewport coordinates, so the clicks go to the viewport and not to the list.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, list->BoxRect(1, 0).center());
    EXPECT_TRUE(list->GetCheck(1));
    EXPECT_TRUE(sheet.Record().controlling[1].use);   // the row's change takes the box
    QTest::mouseClick(viewport, Qt::LeftButton, {}, list->BoxRect(1, 0).center());
    EXPECT_FALSE(list->GetCheck(1));

    QTest::mouseClick(viewport, Qt::LeftButton, {}, list->BoxRect(1, 2).center());
    EXPECT_EQ(list->GetItemText(1, 2), QStringLiteral("1"));

    // Column 1's box never toggles.
    const QRect calibration = list->visualItemRect(list->topLevelItem(0));
    // BoxRect is empty for column 1, so the place is worked out by hand from the section's middle
    // and the box's two pixel top gap. The click still makes row 0 current, which the F2 presses
    // below need.
    const int x = list->header()->sectionViewportPosition(1) + list->header()->sectionSize(1) / 2;
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(x, calibration.top() + 2 + CVeskListCtrl::kBoxSize / 2));
    EXPECT_EQ(list->GetItemText(0, 1), QStringLiteral("1"));
    EXPECT_EQ(list->FocusedRow(), 0);

    list->setFocus();
    // A starts with Auto on, so the presses give 0, then 0 again because Shift+F2 does not toggle,
    // then 1, and at last 0. That final 0 is what OK must store.
    QTest::keyClick(list, Qt::Key_F2);
    EXPECT_EQ(list->GetItemText(0, 2), QStringLiteral("0"));
    QTest::keyClick(list, Qt::Key_F2, Qt::ShiftModifier);
    EXPECT_EQ(list->GetItemText(0, 2), QStringLiteral("0"));
    QTest::keyClick(list, Qt::Key_F2);
    EXPECT_EQ(list->GetItemText(0, 2), QStringLiteral("1"));
    QTest::keyClick(list, Qt::Key_F2);

    GrabToFile(&sheet, "vesk_cameras");
    // OK copies the Auto column: A off, B on, C as it was (off).
    sheet.accept();
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(sheet.Record().controlling[0].autoControl);
    EXPECT_TRUE(sheet.Record().controlling[1].autoControl);
    EXPECT_FALSE(sheet.Record().controlling[2].autoControl);
    EXPECT_TRUE(sheet.Record().controlling[0].calibrationDone);
}

// Shares of the list's client width less a vertical scroll bar, taken once the list has
// its width: whether the page shows first or is switched to later.
TEST_F(VeskSheetTest, MonitoringCameraColumnsTakeTheirSharesOfTheListWidth)
{
    // The first pass lays the list out with the sheet; the second switches to the page when the
    // sheet is already visible. Both must end with the same shares.
    for (const bool pageFirst : {true, false}) {
        SControlledCamera record = Dome();
        record.controlling = {Camera("Yard camera north", true, true, true), Camera("Gate east"),
                              Camera("Parking, far corner")};
        CVeskSheet sheet(record, host);
        if (pageFirst)
            sheet.Tabs()->setCurrentWidget(sheet.ControllingPage());
        sheet.resize(620, 440);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        if (!pageFirst)
            sheet.Tabs()->setCurrentWidget(sheet.ControllingPage());
        QApplication::processEvents();
        CVeskListCtrl* list = sheet.ControllingPage()->List();
        const int scroll = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
        const int width = list->contentsRect().width() - scroll;
        // Stops on a list without a real layout, whose width would say nothing about the shares. A
        // width of 500 gives columns of 300, 100 and at least 100.
        ASSERT_GT(width, 300) << "the list has its laid-out width";
        EXPECT_EQ(list->columnWidth(0), static_cast<int>(std::lround(width * 0.6))) << pageFirst;
        EXPECT_EQ(list->header()->sectionSize(1), static_cast<int>(std::lround(width * 0.2))) << pageFirst;
        // Only a lower limit is checked, so the last column may be wider than its share.
        EXPECT_GE(list->header()->sectionSize(2), static_cast<int>(std::lround(width * 0.2))) << pageFirst;
        // The camera names and the headers are not cut.
        const QFontMetrics metrics(list->font());
        EXPECT_GT(list->columnWidth(0), metrics.horizontalAdvance(QStringLiteral("Parking, far corner")) + 30);
        EXPECT_GT(list->header()->sectionSize(1), metrics.horizontalAdvance(list->headerItem()->text(1)));
        if (pageFirst)
            GrabToFile(&sheet, "vesk_monitoring_cameras");
        sheet.reject();
    }
}

TEST_F(VeskSheetTest, ZoomRateFollowsTheZoomType)
{
    SControlledCamera record = Dome();
    record.zoomType = 0;
    CVeskSheet sheet(record, host);
    sheet.InitPages();
    auto* type = Ctl<QComboBox>(sheet.ControllingPage(), IDC_VESK_ZOOM_TYPE);
    auto* rate = Ctl<QWidget>(sheet.ControllingPage(), IDC_VESK_ZOOM_RATE);
    EXPECT_FALSE(rate->isEnabled());
    // The order takes the control through on, still on, off and on again. It ends with 2, the
    // value OK has to store.
    for (int index : {1, 2, 0, 2}) {
        type->setCurrentIndex(index);
        EXPECT_EQ(rate->isEnabled(), index != 0) << index;
    }
    sheet.accept();
    EXPECT_EQ(sheet.Record().zoomType, 2);
}

TEST_F(VeskSheetTest, OutOfRangeValuesAreRefusedWithTheFocusKept)
{
    // The values lie outside their ranges: 4 where 5 is the lowest time-out taken, 99 below the
    // interval of 100, 256 above the top preset 255. The page number is an index into Pages().
    const struct {
        int page;
        int id;
        QString typed;
    } cases[] = {
        {0, IDC_VESK_HOME_TIMEOUT, "4"},   {0, IDC_VESK_MIN_INTERVAL, "99"}, {0, IDC_VESK_HOME_PRESET, "256"},
        {0, IDC_VESK_HOME_PRESET, "-1"},   {0, IDC_VESK_CENTER_X, "0.051"},  {0, IDC_VESK_SKIP, "5001"},
        {2, IDC_VESK_SETTLE, "499"},       {2, IDC_VESK_MAX_FOLLOW, "301"},
    };
    for (const auto& c : cases) {
        PromptCatcher prompts;
        CVeskSheet sheet(Dome(), host);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        // Starts on another page than the one with the bad value, tab 1 for page 0 and tab 0 for
        // page 2, so that ending there proves accept() switched the tab.
        sheet.Tabs()->setCurrentIndex(c.page == 0 ? 1 : 0);
        QWidget* page = sheet.Pages()[static_cast<std::size_t>(c.page)];
        auto* edit = Ctl<QLineEdit>(page, c.id);
        ASSERT_NE(edit, nullptr) << c.id;
        edit->setText(c.typed);
        sheet.accept();
        EXPECT_NE(sheet.result(), QDialog::Accepted) << c.typed.toStdString();
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(sheet.Tabs()->currentWidget(), page) << c.typed.toStdString();
        // focusWidget() names the sheet's own focus child, so the check does not depend on the
        // window being active.
        EXPECT_EQ(sheet.focusWidget(), edit) << c.id << " " << c.typed.toStdString();
        EXPECT_EQ(prompts.Messages().size(), 1u);
        EXPECT_EQ(sheet.Record().homeTimeout, 10);
        sheet.reject();
    }
    // The edges are taken.
    CVeskSheet sheet(Dome(), host);
    sheet.InitPages();
    // The limits themselves belong to the ranges, so these four values must pass together in one
    // accept().
    Ctl<QLineEdit>(sheet.ControlledPage(), IDC_VESK_HOME_PRESET)->setText("255");
    Ctl<QLineEdit>(sheet.ControlledPage(), IDC_VESK_HOME_TIMEOUT)->setText("5");
    Ctl<QLineEdit>(sheet.ControlledPage(), IDC_VESK_MIN_INTERVAL)->setText("100");
    Ctl<QLineEdit>(sheet.ControlledPage(), IDC_VESK_CENTER_Y)->setText("-0.050");
    sheet.accept();
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(sheet.Record().homePreset, 255);
    EXPECT_EQ(sheet.Record().homeTimeout, 5);
    EXPECT_EQ(sheet.Record().minInterval, 100);
    EXPECT_FLOAT_EQ(sheet.Record().centerOffY, -0.05f);
}

TEST_F(VeskSheetTest, ControlsShowTheRecord)
{
    SControlledCamera record = Dome();
    record.centerOffX = 0.0125f;
    record.moveHome = 0;
    record.followDetections = 0;
    CVeskSheet sheet(record, host);
    sheet.InitPages();
    // Three decimals are shown, and 0.0125 becomes 0.013 because the nearest float lies slightly
    // above 0.0125.
    EXPECT_EQ(Ctl<QLineEdit>(sheet.ControlledPage(), IDC_VESK_CENTER_X)->text(), QStringLiteral("0.013"));
    EXPECT_FALSE(Ctl<QWidget>(sheet.ControlledPage(), IDC_VESK_HOME_TIMEOUT)->isEnabled());
    Ctl<QCheckBox>(sheet.ControlledPage(), IDC_VESK_MOVE_HOME)->click();
    EXPECT_TRUE(Ctl<QWidget>(sheet.ControlledPage(), IDC_VESK_HOME_TIMEOUT)->isEnabled());
    EXPECT_FALSE(Ctl<QWidget>(sheet.SelfGuidePage(), IDC_VESK_SETTLE)->isEnabled());
    EXPECT_FALSE(Ctl<QWidget>(sheet.SelfGuidePage(), IDC_VESK_MASK)->isEnabled());
    // The detection mask button waits for a row change; the infrared group for a row.
    EXPECT_FALSE(Ctl<QWidget>(sheet.ControllingPage(), IDC_VESK_MASK)->isEnabled());
    EXPECT_FALSE(Ctl<QWidget>(sheet.ControllingPage(), IDC_VESK_IR_TEMP)->isEnabled());
    sheet.ControllingPage()->List()->SelectRow(1);
    EXPECT_TRUE(Ctl<QWidget>(sheet.ControllingPage(), IDC_VESK_MASK)->isEnabled());
    Ctl<QCheckBox>(sheet.ControllingPage(), IDC_VESK_IR)->click();
    EXPECT_TRUE(Ctl<QWidget>(sheet.ControllingPage(), IDC_VESK_IR_TEMP)->isEnabled());
    EXPECT_EQ(sheet.ControllingPage()->InfraredFlags(), (std::vector<bool>{false, true, false}));
    // Going to another row must load that row's flag: row 0 has none, so the box clears and the
    // control it governs goes off again.
    sheet.ControllingPage()->List()->SelectRow(0);
    EXPECT_FALSE(Ctl<QCheckBox>(sheet.ControllingPage(), IDC_VESK_IR)->isChecked());
    EXPECT_FALSE(Ctl<QWidget>(sheet.ControllingPage(), IDC_VESK_IR_TEMP)->isEnabled());
    // The English texts of the infrared group and the minimum interval.
    EXPECT_EQ(Ctl<QCheckBox>(sheet.ControllingPage(), IDC_VESK_IR)->text(), QStringLiteral("Infrared camera"));
    GrabToFile(&sheet, "vesk_sheet");
}

TEST_F(VeskSheetTest, OptionsSheetWorksOnACopy)
{
    STrackingSettings settings;
    settings.cams = {Dome()};
    settings.expTimeoutSec = 600;

    // Cancel leaves the list untouched, whatever the pages did.
    STrackingSettings copy = settings;
    // The callback is set first because RunTrackingSettingsSheet does not return until its modal
    // sheet is closed. It deletes the only camera entry and then cancels.
    WhenModal<CVeskOptionsSheet>([](CVeskOptionsSheet* sheet) {
        sheet->Page()->List()->setCurrentItem(sheet->Page()->List()->topLevelItem(0));
        sheet->Page()->List()->topLevelItem(0)->setSelected(true);
        sheet->Page()->OnDelete();
        sheet->reject();
    });
    EXPECT_FALSE(RunTrackingSettingsSheet(nullptr, host, copy));
    ASSERT_EQ(copy.cams.size(), 1u);
    EXPECT_EQ(copy.cams[0].controlling.size(), 3u);

    // The list shows each dome, and OK hands the pages' values back.
    WhenModal<CVeskOptionsSheet>([](CVeskOptionsSheet* sheet) {
        QTreeWidget* list = sheet->Page()->List();
        EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Dome 2"));
        EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Gate"));
        EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("A; B; C"));
        EXPECT_EQ(sheet->windowTitle(), QStringLiteral("VESK system settings"));
        // The field is disabled while its box is off, but setText works all the same and OK still
        // takes the value: 600 becomes 3600.
        Ctl<QLineEdit>(sheet->AutoPage(), IDC_VESK_EXP_TIMEOUT)->setText("3600");
        sheet->accept();
    });
    EXPECT_TRUE(RunTrackingSettingsSheet(nullptr, host, copy));
    EXPECT_EQ(copy.expTimeoutSec, 3600);

    // Auto page: the time-outs follow their boxes, 4 s is refused.
    PromptCatcher prompts;
    CVeskOptionsSheet sheet(settings, host);
    sheet.InitPages();
    CVeskAutoPage* page = sheet.AutoPage();
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Automatic re-enabling"));
    EXPECT_FALSE(Ctl<QWidget>(page, IDC_VESK_EXP_TIMEOUT)->isEnabled());
    Ctl<QCheckBox>(page, IDC_VESK_EXP_AUTO)->click();
    EXPECT_TRUE(Ctl<QWidget>(page, IDC_VESK_EXP_TIMEOUT)->isEnabled());
    EXPECT_FALSE(Ctl<QWidget>(page, IDC_VESK_IMP_TIMEOUT)->isEnabled());
    // This field is disabled, yet its 4 is still checked and refused, and the settings keep 30.
    Ctl<QLineEdit>(page, IDC_VESK_IMP_TIMEOUT)->setText("4");
    sheet.accept();
    EXPECT_NE(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(sheet.Tabs()->currentWidget(), page);
    EXPECT_EQ(sheet.Settings().impTimeoutSec, 30);
}

TEST_F(VeskSheetTest, EditAndAddThroughTheSpeedDomeSheet)
{
    STrackingSettings settings;
    settings.cams = {Dome()};
    CVeskOptionsSheet sheet(settings, host);
    sheet.InitPages();
    CVeskPage* page = sheet.Page();
    page->List()->setCurrentItem(page->List()->topLevelItem(0));
    WhenModal<CVeskSheet>([](CVeskSheet* dome) {
        EXPECT_EQ(dome->windowTitle(), QStringLiteral("Monitoring"));
        dome->ControlledPage()->DeviceCombo()->setCurrentIndex(0);   // "<Static camera>"
        dome->accept();
    });
    page->OnEdit();
    // OnEdit returns only after the callback has closed the dome sheet, so the record and the row
    // must both show the change by now.
    EXPECT_EQ(sheet.Settings().cams[0].device, "");
    EXPECT_EQ(page->List()->topLevelItem(0)->text(0), QString());
    // Accepting an untouched new sheet adds a dome without monitoring cameras. A new callback is
    // set before each call that opens a sheet.
    WhenModal<CVeskSheet>([](CVeskSheet* dome) { dome->accept(); });
    page->OnAdd();
    ASSERT_EQ(sheet.Settings().cams.size(), 2u);
    EXPECT_TRUE(sheet.Settings().cams[1].controlling.empty());
    EXPECT_EQ(page->List()->topLevelItemCount(), 2);
    WhenModal<CVeskSheet>([](CVeskSheet* dome) { dome->reject(); });
    page->OnAdd();
    EXPECT_EQ(sheet.Settings().cams.size(), 2u);
}
