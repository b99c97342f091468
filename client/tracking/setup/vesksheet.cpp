/*
 * Edits one speed-dome record on three tabs: the dome itself, the cameras that monitor for it, and
 * tracking by its own detections. The sheet owns a copy of the record, and the pages reach it
 * through Record(). Values get there by two routes: typed fields are copied in by DoDataExchange
 * on OK, while the camera search, the camera list and the mask dialogs write at once. A caller
 * must therefore drop the copy on Cancel. On the monitoring page the list rows, the controlling
 * vector and m_infrared run in parallel by index and have to change together.
 */
#include "client/tracking/setup/vesksheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "client/tracking/setup/veskmaskdlg.h"
#include "client/tracking/setup/veskmaskptzdlg.h"
#include "client/tracking/setup/vesklistctrl.h"
#include "client/tracking/setup/veskresources.h"
#include "client/tracking/setup/vesksetuphost.h"
#include "platform/base/numbers.h"
#include "platform/ui/qt/ddx.h"

namespace vesksheet_detail {

// The text is also read back: the monitoring page's DoDataExchange compares column 2 with "1" to
// set autoControl, so these two strings must not be translated or changed on one side alone.
QString Bit(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// A float field shown with three decimals and taken back through the range check.
void ExchangeFloat(CDataExchange& dx, int id, float& value, double lo, double hi)
{
    // Loading formats the number here instead of through DDX_Text, to fix the three decimals.
    // Saving parses the shown text, so a stored 0.01234 appears as 0.012 and is 0.012 after OK,
    // even if the user did not touch it.
    if (!dx.m_bSaveAndValidate) {
        if (auto* edit = qobject_cast<QLineEdit*>(dx.PrepareCtrl(id)))
            edit->setText(QString::fromStdString(FormatFixed(value, 3)));
        return;
    }
    // The check works in double on purpose of the limits: a typed 0.05 equals the limit 0.05 as a
    // double, while as a float it would be about 0.0500000007 and lie above it. The caller's float
    // changes only when the exchange has not failed.
    double taken = value;
    DDX_Text(dx, id, taken);
    DDV_MinMaxDouble(dx, id, taken, lo, hi);
    if (!dx.Failed())
        value = static_cast<float>(taken);
}

}   // namespace vesksheet_detail

using namespace vesksheet_detail;

// --- speed dome -----------------------------------------------------------------------

CVeskControlledPage::CVeskControlledPage(CVeskSheet& sheet, IVeskSetupHost& host, QWidget* parent)
    : CVeskPropertyPage(IDD_VESK_CONTROLLED, parent), m_sheet(sheet), m_host(host)
{
    auto* layout = new QGridLayout(this);
    int row = 0;
    // The combo box owns id 1033, so its label gets -100 - 1033 = -1133. The template has no text
    // under that number, which is why the next line sets the text from the combo box's own entry.
    layout->addWidget(Label(-100 - IDC_VESK_DEVICE), row, 0);
    static_cast<QLabel*>(Control(-100 - IDC_VESK_DEVICE))->setText(ItemText(IDC_VESK_DEVICE));
    m_device = Register(IDC_VESK_DEVICE, new QComboBox(this));
    layout->addWidget(m_device, row++, 1, 1, 2);
    layout->addWidget(new QLabel(ItemText(IDC_VESK_DEVICE_PASS), this), row, 0);
    auto* pass = Register(IDC_VESK_DEVICE_PASS, new QLineEdit(this));
    pass->setEchoMode(QLineEdit::Password);
    layout->addWidget(pass, row++, 1, 1, 2);
    layout->addWidget(new QLabel(ItemText(IDC_VESK_CAM), this), row, 0);
    auto* cam = Register(IDC_VESK_CAM, new QLineEdit(this));
    // The name can change only through the search, which sets the name and mk in the record
    // together; typing here would separate the two.
    cam->setReadOnly(true);
    layout->addWidget(cam, row, 1);
    auto* browse = Register(IDC_VESK_CAM_BROWSE, new QPushButton(ItemText(IDC_VESK_CAM_BROWSE), this));
    layout->addWidget(browse, row++, 2);
    auto* shift = new QGroupBox(ItemText(-2), this);
    auto* shiftLayout = new QGridLayout(shift);
    shiftLayout->addWidget(new QLabel(ItemText(IDC_VESK_CENTER_X), shift), 0, 0);
    shiftLayout->addWidget(Register(IDC_VESK_CENTER_X, new QLineEdit(shift)), 0, 1);
    shiftLayout->addWidget(new QLabel(ItemText(IDC_VESK_CENTER_Y), shift), 1, 0);
    shiftLayout->addWidget(Register(IDC_VESK_CENTER_Y, new QLineEdit(shift)), 1, 1);
    layout->addWidget(shift, row++, 0, 1, 3);
    layout->addWidget(new QLabel(ItemText(IDC_VESK_HOME_PRESET), this), row, 0);
    layout->addWidget(Register(IDC_VESK_HOME_PRESET, new QLineEdit(this)), row++, 1, 1, 2);
    auto* moveHome = Register(IDC_VESK_MOVE_HOME, new QCheckBox(ItemText(IDC_VESK_MOVE_HOME), this));
    layout->addWidget(moveHome, row, 0);
    layout->addWidget(Register(IDC_VESK_HOME_TIMEOUT, new QLineEdit(this)), row, 1);
    layout->addWidget(Label(IDC_VESK_HOME_TIMEOUT_LABEL), row++, 2);
    layout->addWidget(new QLabel(ItemText(IDC_VESK_SKIP), this), row, 0);
    layout->addWidget(Register(IDC_VESK_SKIP, new QLineEdit(this)), row++, 1, 1, 2);
    layout->addWidget(new QLabel(ItemText(IDC_VESK_MIN_INTERVAL), this), row, 0);
    layout->addWidget(Register(IDC_VESK_MIN_INTERVAL, new QLineEdit(this)), row++, 1, 1, 2);
    // By now row is one past the last used row (8, after rows 0 to 7), so the spare height
    // collects below the fields instead of spreading them apart.
    layout->setRowStretch(row, 1);
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowseCamera(); });
    // clicked comes from the user and not from setChecked, so loading the box does not call
    // ApplyEnabling; OnInitDialog has to do that itself.
    connect(moveHome, &QCheckBox::clicked, this, [this] { ApplyEnabling(); });
}

// The combo box is outside the DDX calls: it is filled here and read in DoDataExchange.
// ApplyEnabling comes after the base call because it depends on the loaded state of the check box.
BOOL CVeskControlledPage::OnInitDialog()
{
    m_static = ModuleString(IDS_VESK_STATIC);
    const std::string& device = m_sheet.Record().device;
    QStringList items{m_static};
    for (const std::string& name : m_host.DeviceNames())
        items << QString::fromStdString(name);
    // A device that the record names but the host no longer lists is still offered. Without it the
    // selection would fall back to the first entry, and OK would replace the stored device.
    if (!device.empty() && !items.contains(QString::fromStdString(device)))
        items << QString::fromStdString(device);
    items.removeDuplicates();
    // The static entry is sorted with the names and has no fixed place: a device called "1" comes
    // before "<Static camera>", since '1' sorts below '<'. The selection is therefore looked up by
    // text and not by position.
    std::sort(items.begin(), items.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    m_device->clear();
    m_device->addItems(items);
    int select = m_device->findText(device.empty() ? m_static : QString::fromStdString(device), Qt::MatchExactly);
    m_device->setCurrentIndex(select < 0 ? 0 : select);
    const BOOL result = CVeskPropertyPage::OnInitDialog();
    ApplyEnabling();
    return result;
}

void CVeskControlledPage::ApplyEnabling()
{
    EnableWidgets({Control(IDC_VESK_HOME_TIMEOUT), Control(IDC_VESK_HOME_TIMEOUT_LABEL)},
                  static_cast<QCheckBox*>(Control(IDC_VESK_MOVE_HOME))->isChecked());
}

// Runs in both directions. The fields pass through locals, so a refused value leaves the record as
// it was: if the timeout is 61, the password and center shift taken just before it are not stored
// either.
void CVeskControlledPage::DoDataExchange(CDataExchange& dx)
{
    SControlledCamera& r = m_sheet.Record();
    QString pass = QString::fromStdString(r.devicePass);
    // Shown but not copied back below, because OnBrowseCamera has already stored the camera in the
    // record.
    QString cam = QString::fromStdString(r.cam);
    float centerX = r.centerOffX, centerY = r.centerOffY;
    int homePreset = r.homePreset, moveHome = r.moveHome, homeTimeout = r.homeTimeout;
    int skip = r.detectionSkipTime, minInterval = r.minInterval;
    DDX_Text(dx, IDC_VESK_DEVICE_PASS, pass);
    DDX_Text(dx, IDC_VESK_CAM, cam);
    ExchangeFloat(dx, IDC_VESK_CENTER_X, centerX, -0.05, 0.05);
    ExchangeFloat(dx, IDC_VESK_CENTER_Y, centerY, -0.05, 0.05);
    // Only the preset's low byte reaches the dome: 256 would recall preset 0.
    DDX_Text(dx, IDC_VESK_HOME_PRESET, homePreset);
    DDV_MinMaxInt(dx, IDC_VESK_HOME_PRESET, homePreset, 0, 255);
    DDX_Check(dx, IDC_VESK_MOVE_HOME, moveHome);
    DDX_Text(dx, IDC_VESK_HOME_TIMEOUT, homeTimeout);
    DDV_MinMaxInt(dx, IDC_VESK_HOME_TIMEOUT, homeTimeout, 5, 60);
    DDX_Text(dx, IDC_VESK_SKIP, skip);
    DDV_MinMaxInt(dx, IDC_VESK_SKIP, skip, 0, 5000);
    DDX_Text(dx, IDC_VESK_MIN_INTERVAL, minInterval);
    DDV_MinMaxInt(dx, IDC_VESK_MIN_INTERVAL, minInterval, 100, 3000);
    if (!dx.m_bSaveAndValidate || dx.Failed())
        return;
    const QString device = m_device->currentText();
    // The static entry is a display text that depends on the language; in the record it is an
    // empty device name, the same form that OnInitDialog reads.
    r.device = device == m_static ? std::string() : device.toStdString();
    r.devicePass = pass.toStdString();
    r.centerOffX = centerX;
    r.centerOffY = centerY;
    r.homePreset = homePreset;
    r.moveHome = moveHome;
    r.homeTimeout = homeTimeout;
    r.detectionSkipTime = skip;
    r.minInterval = minInterval;
}

void CVeskControlledPage::OnBrowseCamera()
{
    SControlledCamera& r = m_sheet.Record();
    // The search starts with the current name and login but an empty mk, so an mk that is still
    // empty afterwards means that no camera was chosen.
    SCameraChoice choice{r.cam, std::string(), r.userControlled, r.passControlled};
    if (!m_host.SearchCamera(this, choice))
        return;
    if (!choice.mk.empty()) {
        r.cam = choice.name;
        r.mk = choice.mk;
        // The record is already changed, but the page is not loaded again, so the field has to be
        // updated by hand.
        static_cast<QLineEdit*>(Control(IDC_VESK_CAM))->setText(QString::fromStdString(r.cam));
    }
    // The login is kept even when no camera was chosen, and the next search starts with it. It is
    // separate from the userControlling pair that the monitoring cameras share.
    r.userControlled = choice.user;
    r.passControlled = choice.password;
}

// --- monitoring cameras ---------------------------------------------------------------

CVeskControllingPage::CVeskControllingPage(CVeskSheet& sheet, IVeskSetupHost& host, QWidget* parent)
    : CVeskPropertyPage(IDD_VESK_CONTROLLING, parent), m_sheet(sheet), m_host(host)
{
    auto* layout = new QGridLayout(this);
    m_list = Register(IDC_VESK_LIST, new CVeskListCtrl(this));
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({ModuleString(IDS_VESK_CAMERA), ModuleString(IDS_VESK_CALIBRATION),
                             ModuleString(IDS_VESK_AUTO)});
    m_list->headerItem()->setTextAlignment(1, Qt::AlignCenter);
    m_list->headerItem()->setTextAlignment(2, Qt::AlignCenter);
    // The list spans six grid rows, one for each button beside it; the check box, the zoom row and
    // the infrared row follow as rows 6, 7 and 8. Another button needs these numbers moved.
    layout->addWidget(m_list, 0, 0, 6, 1);
    const int buttonIds[] = {IDC_VESK_ADD, IDC_VESK_EDIT, IDC_VESK_DELETE, IDC_VESK_UP, IDC_VESK_DOWN, IDC_VESK_MASK};
    int row = 0;
    for (int id : buttonIds)
        layout->addWidget(Register(id, new QPushButton(ItemText(id), this)), row++, 1);
    layout->addWidget(Register(IDC_VESK_USE_ORDER, new QCheckBox(ItemText(IDC_VESK_USE_ORDER), this)), 6, 0, 1, 2);
    auto* zoomRow = new QHBoxLayout;
    zoomRow->addWidget(new QLabel(ItemText(IDC_VESK_ZOOM_TYPE), this));
    auto* zoomType = Register(IDC_VESK_ZOOM_TYPE, new QComboBox(this));
    // The position in this list is the stored zoomType: 0 leaves the zoom alone, 1 is fixed, 2 is
    // variable. DoDataExchange clamps to 0..2 and ApplyZoomEnabling tests for > 0, so a new entry
    // affects both.
    zoomType->addItems({ModuleString(IDS_VESK_ZOOM_NONE), ModuleString(IDS_VESK_ZOOM_FIXED),
                        ModuleString(IDS_VESK_ZOOM_VARIABLE)});
    zoomRow->addWidget(zoomType);
    auto* rate = Register(IDC_VESK_ZOOM_RATE, new QSpinBox(this));
    // The same 1..16 as the clamp and the range check in DoDataExchange; the three have to agree.
    rate->setRange(1, 16);
    zoomRow->addWidget(rate);
    zoomRow->addStretch(1);
    layout->addLayout(zoomRow, 7, 0, 1, 2);
    auto* ir = new QHBoxLayout;
    ir->addWidget(Register(IDC_VESK_IR, new QCheckBox(ItemText(IDC_VESK_IR), this)));
    ir->addWidget(Label(IDC_VESK_IR_LABEL));
    ir->addWidget(Register(IDC_VESK_IR_TEMP, new QLineEdit(this)));
    ir->addWidget(Label(IDC_VESK_IR_UNIT));
    ir->addStretch(1);
    layout->addLayout(ir, 8, 0, 1, 2);
    layout->setColumnStretch(0, 1);

    connect(static_cast<QPushButton*>(Control(IDC_VESK_ADD)), &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(static_cast<QPushButton*>(Control(IDC_VESK_EDIT)), &QPushButton::clicked, this, [this] { OnEdit(); });
    connect(static_cast<QPushButton*>(Control(IDC_VESK_DELETE)), &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(static_cast<QPushButton*>(Control(IDC_VESK_UP)), &QPushButton::clicked, this, [this] { OnUp(); });
    connect(static_cast<QPushButton*>(Control(IDC_VESK_DOWN)), &QPushButton::clicked, this, [this] { OnDown(); });
    connect(static_cast<QPushButton*>(Control(IDC_VESK_MASK)), &QPushButton::clicked, this, [this] { OnMask(); });
    connect(static_cast<QCheckBox*>(Control(IDC_VESK_IR)), &QCheckBox::clicked, this, [this] { OnInfrared(); });
    // Unlike clicked, this signal also fires when code changes the index, but not when the index
    // stays the same. OnInitDialog therefore still applies the zoom state once itself.
    connect(zoomType, &QComboBox::currentIndexChanged, this, [this] { ApplyZoomEnabling(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnEdit(); });
    m_list->onItemChanged = [this](int r) { OnItemChanged(r); };
    m_list->installEventFilter(this);
}

bool CVeskControllingPage::eventFilter(QObject* watched, QEvent* event)
{
    // A page made before its sheet is shown has no width of its own yet, and the sheet's
    // tabs lay their pages out once they show: the columns take their shares right after
    // the list first shows, from the width its layout gave it.
    if (watched == m_list && !m_columnsSized && event->type() == QEvent::Show) {
        // A tab page gets a show event each time it comes to the front. The flag limits the sizing
        // to the first one, so widths the user has dragged survive a change of tabs.
        m_columnsSized = true;
        // A zero timer runs once control is back in the event loop, after the pending layout work.
        // With this as its context, the call is dropped if the page is destroyed first.
        QTimer::singleShot(0, this, [this] { SizeColumns(); });
    }
    return CVeskPropertyPage::eventFilter(watched, event);
}

void CVeskControllingPage::SizeColumns()
{
    // Room for a vertical scroll bar is set aside even while none shows. With 417 pixels inside
    // the frame and a 17-pixel bar, 400 remain and the columns get 240, 80 and 80.
    const int scroll = m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
    const int width = std::max(m_list->contentsRect().width() - scroll, 0);
    const int share = static_cast<int>(std::lround(width * 0.2));
    m_list->setColumnWidth(0, static_cast<int>(std::lround(width * 0.6)));
    m_list->setColumnWidth(1, share);
    m_list->setColumnWidth(2, share);
}

BOOL CVeskControllingPage::OnInitDialog()
{
    const auto& cameras = m_sheet.Record().controlling;
    // One flag per camera, in the order of controlling, all cleared at first. It is sized before
    // the rows go in because a row change can lead through OnItemChanged to LoadInfrared, which
    // reads it. OnAdd, OnDelete and Swap keep both vectors in step.
    m_infrared.assign(cameras.size(), false);
    for (std::size_t i = 0; i < cameras.size(); ++i)
        InsertRow(static_cast<int>(i));
    // Done after the rows are inserted, since OnItemChanged enables the button; it then stays off
    // until a row reports a change.
    Control(IDC_VESK_MASK)->setEnabled(false);
    const BOOL result = CVeskPropertyPage::OnInitDialog();
    ApplyZoomEnabling();
    // Row -1 stands for no camera: the box is cleared and the temperature controls are disabled.
    LoadInfrared(-1);
    return result;
}

// Reads the record at the same index, so the camera must be in the vector before its row is
// inserted.
void CVeskControllingPage::InsertRow(int row)
{
    const SControllingCamera& c = m_sheet.Record().controlling[static_cast<std::size_t>(row)];
    m_list->InsertRow(row, QString::fromStdString(c.name), Bit(c.calibrationDone), Bit(c.autoControl), c.use != 0);
}

void CVeskControllingPage::RefreshRow(int row)
{
    const SControllingCamera& c = m_sheet.Record().controlling[static_cast<std::size_t>(row)];
    // The check state first: every change of the row reads `use` back from it.
    const bool use = c.use != 0;
    // Take a row that was ticked and now holds a record with use 0 after a swap. Setting the name
    // first would make OnItemChanged read the old tick and store use 1 in the wrong record. The
    // local copy of use likewise keeps the value apart from what the callbacks write.
    m_list->SetCheck(row, use);
    m_list->SetItemText(row, 0, QString::fromStdString(c.name));
    m_list->SetItemText(row, 1, Bit(c.calibrationDone));
    m_list->SetItemText(row, 2, Bit(c.autoControl));
}

void CVeskControllingPage::ApplyZoomEnabling()
{
    const bool zoom = static_cast<QComboBox*>(Control(IDC_VESK_ZOOM_TYPE))->currentIndex() > 0;
    EnableWidgets({Control(IDC_VESK_ZOOM_RATE)}, zoom);
}

void CVeskControllingPage::OnItemChanged(int row)
{
    auto& cameras = m_sheet.Record().controlling;
    // The list can report a row that the record does not have, for instance during OnDelete, which
    // erases the camera before the row: with three cameras, deleting row 2 leaves a vector of two,
    // and a late report for row 2 is ignored.
    if (row < 0 || static_cast<std::size_t>(row) >= cameras.size())
        return;
    cameras[static_cast<std::size_t>(row)].use = m_list->GetCheck(row) ? 1 : 0;
    Control(IDC_VESK_MASK)->setEnabled(true);
    LoadInfrared(row);
}

void CVeskControllingPage::LoadInfrared(int row)
{
    auto* box = static_cast<QCheckBox*>(Control(IDC_VESK_IR));
    const bool valid = row >= 0 && static_cast<std::size_t>(row) < m_infrared.size();
    // setChecked does not emit clicked, so showing a row's flag does not run OnInfrared and cannot
    // write to another row.
    box->setChecked(valid && m_infrared[static_cast<std::size_t>(row)]);
    EnableWidgets({Control(IDC_VESK_IR_LABEL), Control(IDC_VESK_IR_TEMP), Control(IDC_VESK_IR_UNIT)},
                  valid && box->isChecked());
}

void CVeskControllingPage::OnInfrared()
{
    auto* box = static_cast<QCheckBox*>(Control(IDC_VESK_IR));
    const int row = m_list->FocusedRow();
    const bool valid = row >= 0 && static_cast<std::size_t>(row) < m_infrared.size();
    // Without a focused row nothing is stored, and the temperature controls stay disabled whatever
    // the box shows.
    if (valid)
        m_infrared[static_cast<std::size_t>(row)] = box->isChecked();
    EnableWidgets({Control(IDC_VESK_IR_LABEL), Control(IDC_VESK_IR_TEMP), Control(IDC_VESK_IR_UNIT)},
                  valid && box->isChecked());
}

void CVeskControllingPage::OnAdd()
{
    SControlledCamera& r = m_sheet.Record();
    SCameraChoice choice{std::string(), std::string(), r.userControlling, r.passControlling};
    if (!m_host.SearchCamera(this, choice))
        return;
    if (!choice.mk.empty()) {
        // Cameras are told apart by mk and not by name, so two cameras with equal names can both
        // be listed. A duplicate ends the method here, before the login is stored.
        const bool listed = std::any_of(r.controlling.begin(), r.controlling.end(),
                                        [&](const SControllingCamera& c) { return c.mk == choice.mk; });
        if (listed)
            return;
        SControllingCamera camera;
        camera.name = choice.name;
        camera.mk = choice.mk;
        r.controlling.push_back(std::move(camera));
        m_infrared.push_back(false);
        // The record and the flag are added first, because InsertRow reads the record: with two
        // cameras listed, the new one is index 2, which is size 3 minus 1.
        InsertRow(static_cast<int>(r.controlling.size()) - 1);
    }
    r.userControlling = choice.user;
    r.passControlling = choice.password;
}

void CVeskControllingPage::OnEdit()
{
    SControlledCamera& r = m_sheet.Record();
    const int row = m_list->FocusedRow();
    if (row < 0 || static_cast<std::size_t>(row) >= r.controlling.size())
        return;
    SControllingCamera& camera = r.controlling[static_cast<std::size_t>(row)];
    SCameraChoice choice{camera.name, std::string(), r.userControlling, r.passControlling};
    if (!m_host.SearchCamera(this, choice))
        return;
    if (!choice.mk.empty()) {
        // Choosing the same camera again keeps its calibration and just takes over the name; a
        // different mk resets the done flag and both mappings together, so the row shows "0" for
        // calibration.
        if (choice.mk != camera.mk) {
            // Another camera's picture cannot go through this camera's calibration.
            camera.calibrationDone = 0;
            camera.ptzByWide = SCalibration();
            camera.hiresByLores = SGrid3x3();
        }
        camera.name = choice.name;
        camera.mk = choice.mk;
        RefreshRow(row);
    }
    r.userControlling = choice.user;
    r.passControlling = choice.password;
}

void CVeskControllingPage::OnDelete()
{
    auto& cameras = m_sheet.Record().controlling;
    const int row = m_list->SelectedRow();
    if (row < 0 || static_cast<std::size_t>(row) >= cameras.size())
        return;
    cameras.erase(cameras.begin() + row);
    // Erased at the same index as the camera; otherwise each later row would show its neighbour's
    // infrared flag.
    m_infrared.erase(m_infrared.begin() + row);
    m_list->DeleteRow(row);
}

// Exchanges two cameras that both exist; OnUp and OnDown check the range. Both vectors are swapped
// before any row is refreshed, because the refresh can call back into OnItemChanged, which reads
// them.
void CVeskControllingPage::Swap(int row, int other)
{
    auto& cameras = m_sheet.Record().controlling;
    m_list->setUpdatesEnabled(false);
    std::swap(cameras[static_cast<std::size_t>(row)], cameras[static_cast<std::size_t>(other)]);
    // Elements of vector<bool> are temporary proxy objects that std::swap cannot bind to, so the
    // class's own static swap is used.
    std::vector<bool>::swap(m_infrared[static_cast<std::size_t>(row)], m_infrared[static_cast<std::size_t>(other)]);
    RefreshRow(row);
    RefreshRow(other);
    // The selection and the focus follow the record.
    m_list->SelectRow(other);
    m_list->setUpdatesEnabled(true);
}

void CVeskControllingPage::OnUp()
{
    const int row = m_list->SelectedRow();
    // Covers both no selection (a negative row) and the first row, which has nothing above it.
    if (row <= 0 || row >= m_list->RowCount())
        return;
    Swap(row, row - 1);
}

void CVeskControllingPage::OnDown()
{
    const int row = m_list->SelectedRow();
    // With three rows, row 2 stops here because 2 + 1 reaches the count.
    if (row < 0 || row + 1 >= m_list->RowCount())
        return;
    Swap(row, row + 1);
}

void CVeskControllingPage::OnMask()
{
    SControlledCamera& r = m_sheet.Record();
    const int row = m_list->FocusedRow();
    if (row < 0 || static_cast<std::size_t>(row) >= r.controlling.size())
        return;
    SControllingCamera& camera = r.controlling[static_cast<std::size_t>(row)];
    // The dialog gets the login shared by the monitoring cameras. Its masks go into the record as
    // soon as it is accepted, without waiting for the sheet's OK.
    CVeskMaskDlg dialog(m_host, camera.mk, r.userControlling, r.passControlling, camera.detectionMask,
                        camera.lowPriorityMask, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    camera.detectionMask = dialog.m_detection;
    camera.lowPriorityMask = dialog.m_lowPriority;
}

void CVeskControllingPage::DoDataExchange(CDataExchange& dx)
{
    SControlledCamera& r = m_sheet.Record();
    // Stored values outside the controls' ranges are pulled in before display: a zoomType of 7
    // shows as 2 and a zoomRate of 0 as 1. OK then stores the corrected values.
    int useOrder = r.useOrder, zoomType = std::clamp(r.zoomType, 0, 2), zoomRate = std::clamp(r.zoomRate, 1, 16);
    DDX_Check(dx, IDC_VESK_USE_ORDER, useOrder);
    DDX_CBIndex(dx, IDC_VESK_ZOOM_TYPE, zoomType);
    DDX_Text(dx, IDC_VESK_ZOOM_RATE, zoomRate);
    DDV_MinMaxInt(dx, IDC_VESK_ZOOM_RATE, zoomRate, 1, 16);
    if (!dx.m_bSaveAndValidate || dx.Failed())
        return;
    r.useOrder = useOrder;
    r.zoomType = zoomType;
    r.zoomRate = zoomRate;
    for (int row = 0; row < m_list->RowCount() && static_cast<std::size_t>(row) < r.controlling.size(); ++row) {
        // For these two flags the list is the source on OK: autoControl comes from the text of
        // column 2, and use from the row's tick. The loop is bounded by both the rows and the
        // vector.
        r.controlling[static_cast<std::size_t>(row)].autoControl = m_list->GetItemText(row, 2) == QLatin1String("1");
        r.controlling[static_cast<std::size_t>(row)].use = m_list->GetCheck(row) ? 1 : 0;
    }
}

// --- self direction -------------------------------------------------------------------

CVeskSelfGuidePage::CVeskSelfGuidePage(CVeskSheet& sheet, IVeskSetupHost& host, QWidget* parent)
    : CVeskPropertyPage(IDD_VESK_SELFGUIDE, parent), m_sheet(sheet), m_host(host)
{
    auto* layout = new QVBoxLayout(this);
    auto* follow = Register(IDC_VESK_FOLLOW, new QCheckBox(ItemText(IDC_VESK_FOLLOW), this));
    layout->addWidget(follow);
    auto* group = Register(IDC_VESK_GROUP, new QGroupBox(this));
    auto* grid = new QGridLayout(group);
    int row = 0;
    for (int id : {IDC_VESK_SETTLE, IDC_VESK_HOME_SETTLE, IDC_VESK_MAX_FOLLOW}) {
        // The labels are registered as -100 - id, for example -1216 for 1116, so that
        // ApplyEnabling can find them and gray them with their fields.
        grid->addWidget(Register(-100 - id, new QLabel(ItemText(id), group)), row, 0);
        grid->addWidget(Register(id, new QLineEdit(group)), row++, 1);
    }
    auto* mask = Register(IDC_VESK_MASK, new QPushButton(ItemText(IDC_VESK_MASK), group));
    grid->addWidget(mask, row, 0);
    layout->addWidget(group);
    layout->addStretch(1);
    connect(follow, &QCheckBox::clicked, this, [this] { ApplyEnabling(); });
    connect(mask, &QPushButton::clicked, this, [this] { OnMask(); });
}

BOOL CVeskSelfGuidePage::OnInitDialog()
{
    // The base call comes first, as ApplyEnabling reads the check box that the exchange fills.
    const BOOL result = CVeskPropertyPage::OnInitDialog();
    ApplyEnabling();
    return result;
}

void CVeskSelfGuidePage::ApplyEnabling()
{
    const bool on = static_cast<QCheckBox*>(Control(IDC_VESK_FOLLOW))->isChecked();
    EnableWidgets({Control(-100 - IDC_VESK_SETTLE), Control(IDC_VESK_SETTLE), Control(-100 - IDC_VESK_HOME_SETTLE),
                   Control(IDC_VESK_HOME_SETTLE), Control(-100 - IDC_VESK_MAX_FOLLOW), Control(IDC_VESK_MAX_FOLLOW),
                   Control(IDC_VESK_MASK)},
                  on);
}

void CVeskSelfGuidePage::OnMask()
{
    // The dialog works from the record as it stands now. A camera picked on the first page is
    // already in it, while a device or number changed there arrives only when the sheet is
    // accepted.
    CVeskMaskPTZDlg dialog(m_host, m_sheet.Record(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_sheet.Record().detectionMask = dialog.m_rects;
}

// Follows the pattern of the other pages: locals first, the record only after every check has
// passed. By the labels, both settle times are in milliseconds (500 to 10000) and the tracking
// limit is in seconds (5 to 300).
void CVeskSelfGuidePage::DoDataExchange(CDataExchange& dx)
{
    SControlledCamera& r = m_sheet.Record();
    int follow = r.followDetections, settle = r.settleTime, homeSettle = r.homeSettleTime, maxFollow = r.maxFollowTime;
    DDX_Check(dx, IDC_VESK_FOLLOW, follow);
    DDX_Text(dx, IDC_VESK_SETTLE, settle);
    DDV_MinMaxInt(dx, IDC_VESK_SETTLE, settle, 500, 10000);
    DDX_Text(dx, IDC_VESK_HOME_SETTLE, homeSettle);
    DDV_MinMaxInt(dx, IDC_VESK_HOME_SETTLE, homeSettle, 500, 10000);
    DDX_Text(dx, IDC_VESK_MAX_FOLLOW, maxFollow);
    DDV_MinMaxInt(dx, IDC_VESK_MAX_FOLLOW, maxFollow, 5, 300);
    if (!dx.m_bSaveAndValidate || dx.Failed())
        return;
    r.followDetections = follow;
    r.settleTime = settle;
    r.homeSettleTime = homeSettle;
    r.maxFollowTime = maxFollow;
}

// --- sheet ----------------------------------------------------------------------------

CVeskSheet::CVeskSheet(SControlledCamera record, IVeskSetupHost& host, QWidget* parent)
    : CVeskPropertySheet(QString(), parent), m_record(std::move(record))
{
    (void)VeskResources();
    // The pages keep a reference to the sheet and read the record when they are filled, not here.
    // The sheet is their parent, so Qt deletes them with it.
    m_controlled = new CVeskControlledPage(*this, host, this);
    m_controlling = new CVeskControllingPage(*this, host, this);
    m_selfGuide = new CVeskSelfGuidePage(*this, host, this);
    // The base got an empty title because the text is fetched through a page, which first has to
    // exist.
    setWindowTitle(m_controlled->ModuleString(IDS_VESK_SHEET));
    // The order of these calls is the order of the tabs and also the order in which OK checks and
    // stores the pages.
    AddPage(m_controlled);
    AddPage(m_controlling);
    AddPage(m_selfGuide);
    resize(560, 460);
}
