/*
 * Shows the tracking settings as a sheet with two pages, a list of speed domes and the automatic
 * re-enabling times. Both pages work on the sheet's own settings through a reference to the sheet,
 * and RunTrackingSettingsSheet hands them back to the caller after OK. The list page changes those
 * settings at once on add, edit and delete, while the other page stores its values during data
 * exchange. Rows of the list and entries of cams share one index, so each change must be made to
 * both.
 */
#include "client/tracking/setup/veskoptionssheet.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "client/tracking/setup/veskresources.h"
#include "client/tracking/setup/vesksheet.h"
#include "platform/ui/qt/ddx.h"

// --- speed-dome list ------------------------------------------------------------------

CVeskPage::CVeskPage(CVeskOptionsSheet& sheet, IVeskSetupHost& host, QWidget* parent)
    : CVeskPropertyPage(IDD_VESK, parent), m_sheet(sheet), m_host(host)
{
    auto* layout = new QVBoxLayout(this);
    m_list = Register(IDC_VESK_LIST, new QTreeWidget(this));
    m_list->setColumnCount(3);
    m_list->setHeaderLabels(
        {ModuleString(IDS_VESK_DEVICE), ModuleString(IDS_VESK_CAM), ModuleString(IDS_VESK_CONTROLLING)});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setAllColumnsShowFocus(true);
    layout->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    auto* add = Register(IDC_VESK_ADD, new QPushButton(ItemText(IDC_VESK_ADD), this));
    auto* edit = Register(IDC_VESK_EDIT, new QPushButton(ItemText(IDC_VESK_EDIT), this));
    auto* remove = Register(IDC_VESK_DELETE, new QPushButton(ItemText(IDC_VESK_DELETE), this));
    buttons->addWidget(add);
    buttons->addWidget(edit);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(edit, &QPushButton::clicked, this, [this] { OnEdit(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnDelete(); });
    // A double click also makes its row the current one, and that is the row OnEdit works on.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnEdit(); });
}

BOOL CVeskPage::OnInitDialog()
{
    const BOOL result = CVeskPropertyPage::OnInitDialog();
    // Each column a third of the width less a vertical scroll bar.
    const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Room for the scroll bar is kept free so that its appearance does not push the columns out of
    // view. A viewport of 620 with a bar of 20 gives 200 each; a very narrow one still gives 60.
    const int column = std::max((m_list->viewport()->width() - scroll) / 3, 60);
    for (int i = 0; i < 3; ++i)
        m_list->setColumnWidth(i, column);
    m_list->clear();
    for (std::size_t i = 0; i < m_sheet.Settings().cams.size(); ++i) {
        // The constructor appends the row to the list, which then owns it. The row must exist
        // before FillRow, which looks it up by index.
        new QTreeWidgetItem(m_list);
        FillRow(static_cast<int>(i));
    }
    return result;
}

// Rewrites the row's texts from the settings, so it is called after cams has changed. A row
// missing from either the list or cams is left alone.
void CVeskPage::FillRow(int row)
{
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    const auto& cams = m_sheet.Settings().cams;
    if (!item || row < 0 || static_cast<std::size_t>(row) >= cams.size())
        return;
    const SControlledCamera& dome = cams[static_cast<std::size_t>(row)];
    QStringList names;
    for (const SControllingCamera& camera : dome.controlling)
        names << QString::fromStdString(camera.name);
    item->setText(0, QString::fromStdString(dome.device));
    item->setText(1, QString::fromStdString(dome.cam));
    item->setText(2, names.join(QStringLiteral("; ")));
}

// The dome sheet starts from a default record, and cancelling it leaves the settings and the list
// as they were. The record is stored before the row is filled because FillRow reads it from cams;
// both are appended, so their indexes agree.
void CVeskPage::OnAdd()
{
    CVeskSheet sheet(SControlledCamera(), m_host, this);
    if (sheet.exec() != QDialog::Accepted)
        return;
    m_sheet.Settings().cams.push_back(sheet.Record());
    new QTreeWidgetItem(m_list);
    FillRow(m_list->topLevelItemCount() - 1);
}

void CVeskPage::OnEdit()
{
    // With no current item the index is -1, and the check below ends the call.
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    auto& cams = m_sheet.Settings().cams;
    if (row < 0 || static_cast<std::size_t>(row) >= cams.size())
        return;
    CVeskSheet sheet(cams[static_cast<std::size_t>(row)], m_host, this);
    if (sheet.exec() != QDialog::Accepted)
        return;
    // The record is replaced only after OK, so a cancelled edit changes nothing here.
    cams[static_cast<std::size_t>(row)] = sheet.Record();
    FillRow(row);
}

void CVeskPage::OnDelete()
{
    auto& cams = m_sheet.Settings().cams;
    // Goes from the last row up, so removing a row does not shift those still to be checked.
    for (int row = m_list->topLevelItemCount() - 1; row >= 0; --row) {
        if (!m_list->topLevelItem(row)->isSelected())
            continue;
        // takeTopLevelItem gives up the list's ownership of the item, so it has to be deleted
        // here. The matching entry of cams goes in the same step to keep the indexes equal.
        delete m_list->takeTopLevelItem(row);
        if (static_cast<std::size_t>(row) < cams.size())
            cams.erase(cams.begin() + row);
    }
}

// --- automatic re-enabling ------------------------------------------------------------

CVeskAutoPage::CVeskAutoPage(CVeskOptionsSheet& sheet, QWidget* parent)
    : CVeskPropertyPage(IDD_VESK_AUTO, parent), m_sheet(sheet)
{
    auto* layout = new QGridLayout(this);
    auto* exp = Register(IDC_VESK_EXP_AUTO, new QCheckBox(ItemText(IDC_VESK_EXP_AUTO), this));
    layout->addWidget(exp, 0, 0, 1, 2);
    // The label is reached later as Control(-2), so that it can be greyed together with its edit
    // field; -3 does the same for the second pair.
    layout->addWidget(Label(-2), 1, 0);
    layout->addWidget(Register(IDC_VESK_EXP_TIMEOUT, new QLineEdit(this)), 1, 1);
    auto* imp = Register(IDC_VESK_IMP_AUTO, new QCheckBox(ItemText(IDC_VESK_IMP_AUTO), this));
    layout->addWidget(imp, 2, 0, 1, 2);
    layout->addWidget(Label(-3), 3, 0);
    layout->addWidget(Register(IDC_VESK_IMP_TIMEOUT, new QLineEdit(this)), 3, 1);
    layout->setRowStretch(4, 1);
    // Qt sends clicked for the user's clicks but not when code sets the box, so OnInitDialog has
    // to call ApplyEnabling itself.
    connect(exp, &QCheckBox::clicked, this, [this] { ApplyEnabling(); });
    connect(imp, &QCheckBox::clicked, this, [this] { ApplyEnabling(); });
}

BOOL CVeskAutoPage::OnInitDialog()
{
    // The base class goes first because ApplyEnabling reads the state of the check boxes.
    const BOOL result = CVeskPropertyPage::OnInitDialog();
    ApplyEnabling();
    return result;
}

void CVeskAutoPage::ApplyEnabling()
{
    EnableWidgets({Control(-2), Control(IDC_VESK_EXP_TIMEOUT)},
                  static_cast<QCheckBox*>(Control(IDC_VESK_EXP_AUTO))->isChecked());
    EnableWidgets({Control(-3), Control(IDC_VESK_IMP_TIMEOUT)},
                  static_cast<QCheckBox*>(Control(IDC_VESK_IMP_AUTO))->isChecked());
}

// Serves both directions through local copies, so the settings stay untouched until all the fields
// have been read and checked. A timeout of 3 fails the range 5 to 3600, and then none of the four
// values is stored, the check boxes included. The timeouts are checked even while their boxes are
// off.
void CVeskAutoPage::DoDataExchange(CDataExchange& dx)
{
    STrackingSettings& s = m_sheet.Settings();
    int expAuto = s.expAuto, impAuto = s.impAuto, expTimeout = s.expTimeoutSec, impTimeout = s.impTimeoutSec;
    DDX_Check(dx, IDC_VESK_EXP_AUTO, expAuto);
    DDX_Text(dx, IDC_VESK_EXP_TIMEOUT, expTimeout);
    DDV_MinMaxInt(dx, IDC_VESK_EXP_TIMEOUT, expTimeout, 5, 3600);
    DDX_Check(dx, IDC_VESK_IMP_AUTO, impAuto);
    DDX_Text(dx, IDC_VESK_IMP_TIMEOUT, impTimeout);
    DDV_MinMaxInt(dx, IDC_VESK_IMP_TIMEOUT, impTimeout, 5, 3600);
    if (dx.m_bSaveAndValidate && !dx.Failed()) {
        s.expAuto = expAuto;
        s.impAuto = impAuto;
        s.expTimeoutSec = expTimeout;
        s.impTimeoutSec = impTimeout;
    }
}

// --- sheet ----------------------------------------------------------------------------

CVeskOptionsSheet::CVeskOptionsSheet(STrackingSettings settings, IVeskSetupHost& host, QWidget* parent)
    : CVeskPropertySheet(QString(), parent), m_settings(std::move(settings))
{
    (void)VeskResources();
    // The pages keep a reference to this sheet and read its settings, which the initialiser list
    // has already filled. The list page must exist before the title is set, since the title text
    // is fetched through it.
    m_page = new CVeskPage(*this, host, this);
    m_autoPage = new CVeskAutoPage(*this, this);
    setWindowTitle(m_page->ModuleString(IDS_VESK_OPTIONS));
    AddPage(m_page);
    AddPage(m_autoPage);
    resize(560, 420);
}

// The sheet edits its own copy, so after a cancel the caller's settings are unchanged and the
// result is false. OK replaces them as a whole.
bool RunTrackingSettingsSheet(QWidget* parent, IVeskSetupHost& host, STrackingSettings& copy)
{
    CVeskOptionsSheet sheet(copy, host, parent);
    if (sheet.exec() != QDialog::Accepted)
        return false;
    copy = sheet.Settings();
    return true;
}
