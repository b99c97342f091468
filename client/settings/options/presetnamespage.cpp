/*
 * Sorts the preset names of devices and lets the user add, edit and delete them. CPresetNamesPage
 * holds the working list in m_names, and SortAndRefill rebuilds the tree from it after a change,
 * so a row index is also an index into m_names. Adding or editing opens CPresetNameDlg, which sees
 * the whole list by reference to find duplicates but changes just its own m_entry. The page copies
 * that entry back after the dialog is accepted, then sorts and refills.
 */
#include "client/settings/options/presetnamespage.h"

#include "client/settings/options/optionstext.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

#include "client/settings/options/optionsresources.h"
#include "platform/ui/qt/ddx.h"

namespace {

// std::string compares bytes as unsigned char: the byte-wise order of the texts.
bool PresetNameLess(const SPresetName& a, const SPresetName& b)
{
    // The preset number decides between entries of the same device text. Devices compare as text,
    // so "Cam 10" comes before "Cam 2", while presets compare as numbers, so 2 comes before 10.
    if (const int order = a.deviceName.compare(b.deviceName); order != 0)
        return order < 0;
    return a.preset < b.preset;
}

}  // namespace

// Uses the same comparison as SortAndRefill, so a list sorted here is already in the order the
// page shows and the page leaves its positions as they are.
void SortPresetNames(std::vector<SPresetName>& names)
{
    std::stable_sort(names.begin(), names.end(), PresetNameLess);
}

// m_others is kept as a reference, so the caller's list must outlive the dialog and stay unchanged
// while it is open. The page keeps to this by changing its list only after exec returns.
CPresetNameDlg::CPresetNameDlg(const std::vector<SSheetDevice>& devices, const std::vector<SPresetName>& others,
                               int editing, QWidget* parent)
    : CResDialog(OptionsResources(), IDD_PRESETNAME, parent), m_others(others), m_editing(editing)
{
    setWindowTitle(Caption());
    m_devices = Register(IDC_DEVICE, new QComboBox(this));
    QStringList lines;
    for (const SSheetDevice& device : devices)
        lines << QString::fromStdString(device.label);
    // Sorted before filling the combo box, because OnInitDialog looks for its insertion point by
    // assuming the lines are in ListLess order.
    SortAsList(lines);
    m_devices->addItems(lines);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(ItemText(-2), this), 0, 0);
    grid->addWidget(m_devices, 0, 1);
    grid->addWidget(new QLabel(ItemText(-3), this), 1, 0);
    grid->addWidget(Register(IDC_PRESET_FIELD, new QLineEdit(this)), 1, 1);
    grid->addWidget(new QLabel(ItemText(-4), this), 2, 0);
    grid->addWidget(Register(IDC_PRESET_NAME, new QLineEdit(this)), 2, 1);
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Register(IDC_OPT_OK, buttons->button(QDialogButtonBox::Ok));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

BOOL CPresetNameDlg::OnInitDialog()
{
    // Counted before the entry's own device may be inserted below. With no announced device OK is
    // therefore off, even when an existing entry is shown with its device.
    const bool noDevices = m_devices->count() == 0;
    const QString device = QString::fromStdString(m_entry.deviceName);
    int line = m_devices->findText(device, Qt::MatchExactly);
    if (line < 0 && !device.isEmpty()) {
        // A device that is not announced now keeps its line, in the list's order.
        int at = 0;
        // Stops at the first line that sorts after the device. With lines "Cam A" and "Cam C", the
        // device "cam b" passes the first, stops at the second and is inserted at index 1. A line
        // equal but for case stays ahead of it.
        while (at < m_devices->count() && !ListLess(device, m_devices->itemText(at)))
            ++at;
        m_devices->insertItem(at, device);
        line = at;
    }
    m_devices->setCurrentIndex(line >= 0 ? line : 0);
    Control(IDC_OPT_OK)->setEnabled(!noDevices);
    return CResDialog::OnInitDialog();
}

// Runs in both directions. The name travels through a local QString because the entry stores
// UTF-8, and it is written back only when saving and after both fields were accepted.
void CPresetNameDlg::DoDataExchange(CDataExchange& dx)
{
    DDX_Text(dx, IDC_PRESET_FIELD, m_entry.preset);
    DDV_MinMaxInt(dx, IDC_PRESET_FIELD, m_entry.preset, 0, 127);
    QString name = QString::fromStdString(m_entry.presetName);
    DDX_Text(dx, IDC_PRESET_NAME, name);
    if (dx.m_bSaveAndValidate && !dx.Failed())
        m_entry.presetName = name.toStdString();
}

// Checks the fields first, then looks for duplicates. m_entry may already hold the new values when
// a duplicate is refused, so callers must read it only after exec returned Accepted.
void CPresetNameDlg::accept()
{
    if (!UpdateData(TRUE))
        return;
    if (m_devices->currentIndex() < 0)
        return;
    m_entry.deviceName = m_devices->currentText().toStdString();
    for (std::size_t i = 0; i < m_others.size(); ++i) {
        const SPresetName& other = m_others[i];
        // Skips the entry being edited, which would otherwise collide with itself; for a new entry
        // m_editing is -1 and no index matches. Entries of other devices are no conflict: preset 3
        // may exist on both "Cam 1" and "Cam 2".
        if (static_cast<int>(i) == m_editing || other.deviceName != m_entry.deviceName)
            continue;
        if (other.preset == m_entry.preset) {
            RefuseField(this, Control(IDC_PRESET_FIELD), ModuleString(IDS_PRESET_EXISTS));
            return;
        }
        // Names are compared exactly, so "Home" and "home" on one device are two different names.
        // The first conflict in list order ends the loop, and the number is tested before the
        // name.
        if (other.presetName == m_entry.presetName) {
            RefuseField(this, Control(IDC_PRESET_NAME), ModuleString(IDS_NAME_EXISTS));
            return;
        }
    }
    QDialog::accept();
}

CPresetNamesPage::CPresetNamesPage(IOptionsSheetData& sheet, QWidget* parent)
    : COptionsPage(IDD_PRESETNAMES, sheet, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(ItemText(-2), this));
    auto* row = new QHBoxLayout;
    m_list = Register(IDC_LIST, new QTreeWidget(this));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({ModuleString(IDS_COL_DEVICE), ModuleString(IDS_COL_PRESET), ModuleString(IDS_COL_NAME)});
    row->addWidget(m_list);
    auto* column = new QVBoxLayout;
    for (int id : {IDC_ADD, IDC_EDIT, IDC_DELETE})
        column->addWidget(Register(id, new QPushButton(ItemText(id), this)));
    column->addStretch();
    row->addLayout(column);
    layout->addLayout(row);
    connect(static_cast<QPushButton*>(Control(IDC_ADD)), &QPushButton::clicked, this, &CPresetNamesPage::OnAdd);
    connect(static_cast<QPushButton*>(Control(IDC_EDIT)), &QPushButton::clicked, this, &CPresetNamesPage::OnEdit);
    connect(static_cast<QPushButton*>(Control(IDC_DELETE)), &QPushButton::clicked, this, &CPresetNamesPage::OnDelete);
    // The lambda drops the signal's item and column. OnEdit works from the current item, which the
    // double click has set.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnEdit(); });
}

BOOL CPresetNamesPage::OnInitDialog()
{
    const BOOL result = COptionsPage::OnInitDialog();
    for (int i = 0; i < 3; ++i)
        m_list->setColumnWidth(i, std::max(40, m_list->viewport()->width() / 3));
    // Puts the entries in order before the first rows appear; -1 leaves them without a selection.
    SortAndRefill(-1);
    return result;
}

// Sorts indexes instead of the entries so that `keep` can be followed to its new place. For names
// B, A with keep 0 the order becomes 1, 0; position 1 holds old index 0, so row 1 is selected. A
// keep of -1 matches nothing.
void CPresetNamesPage::SortAndRefill(int keep)
{
    std::vector<std::size_t> order(m_names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sort the positions with the entries so the kept entry is found again.
    std::vector<SPresetName> sorted = m_names;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return PresetNameLess(m_names[a], m_names[b]); });
    int select = -1;
    for (std::size_t i = 0; i < order.size(); ++i) {
        sorted[i] = m_names[order[i]];
        if (static_cast<int>(order[i]) == keep)
            select = static_cast<int>(i);
    }
    // Replaced only now, because the comparison and the copy loop above both read m_names by the
    // old positions.
    m_names = std::move(sorted);
    m_list->clear();
    for (const SPresetName& name : m_names)
        m_list->addTopLevelItem(new QTreeWidgetItem({QString::fromStdString(name.deviceName),
                                                     QString::number(name.preset),
                                                     QString::fromStdString(name.presetName)}));
    if (select >= 0) {
        m_list->setCurrentItem(m_list->topLevelItem(select));
        m_list->topLevelItem(select)->setSelected(true);
    }
}

void CPresetNamesPage::OnAdd()
{
    CPresetNameDlg dialog(Sheet().Devices(), m_names, -1, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_names.push_back(dialog.m_entry);
    // The new entry sits at the end until the sort, so its index there is what SortAndRefill has
    // to follow.
    SortAndRefill(static_cast<int>(m_names.size()) - 1);
}

void CPresetNamesPage::OnEdit()
{
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (row < 0 || row >= static_cast<int>(m_names.size()))
        return;
    // The row index doubles as the `editing` argument, which exempts this entry from the duplicate
    // check.
    CPresetNameDlg dialog(Sheet().Devices(), m_names, row, this);
    dialog.m_entry = m_names[static_cast<std::size_t>(row)];
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_names[static_cast<std::size_t>(row)] = dialog.m_entry;
    SortAndRefill(row);
}

void CPresetNamesPage::OnDelete()
{
    // Marks the rows first and then copies the unmarked entries, so no index shifts while the
    // selection is being read. The order in which selectedItems returns the rows does not matter.
    std::vector<bool> selected(m_names.size(), false);
    for (QTreeWidgetItem* item : m_list->selectedItems()) {
        const int row = m_list->indexOfTopLevelItem(item);
        if (row >= 0 && row < static_cast<int>(selected.size()))
            selected[static_cast<std::size_t>(row)] = true;
    }
    std::vector<SPresetName> kept;
    for (std::size_t i = 0; i < m_names.size(); ++i)
        if (!selected[i])
            kept.push_back(m_names[i]);
    m_names = std::move(kept);
    SortAndRefill(-1);
}
