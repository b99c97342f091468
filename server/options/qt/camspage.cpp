/*
 * Lists the cameras and edits the caller's vector directly. Each row stores the index of its
 * record, and that index, not the row's position, links the list to the vector. Add, edit and
 * delete therefore follow one order: read the selected indices, change the vector, then call Fill,
 * because a change can leave the stored indices out of date. A sheet works on copies, and its
 * result is taken over only when it was accepted.
 */
#include "server/options/qt/camspage.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "server/options/camlist.h"
#include "server/options/optionsresources.h"
#include "server/options/qt/camsheet.h"
#include "server/options/qt/groupcamsheet.h"

namespace {

// The item data slot, on column 0, that holds a row's index into m_cams.
constexpr int kRecordRole = Qt::UserRole;

}   // namespace

CCamsPage::CCamsPage(std::vector<CCamConfig>& cams, const OptionsEnvironment& environment, QWidget* parent)
    : COptionsPage(IDD_CAMS, parent), m_cams(cams), m_environment(environment)
{
    m_list = Register(IDC_LIST, new QTreeWidget(this));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels(
        {OptionsString(IDS_COLUMN_NAME), OptionsString(IDS_COLUMN_PROTOCOL), OptionsString(IDS_COLUMN_CONNECTING)});
    m_list->header()->setSectionResizeMode(QHeaderView::Stretch);
    // Lets eventFilter see the Delete key before the list handles it.
    m_list->installEventFilter(this);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnEdit(); });

    auto* add = Register(IDC_ADD, new QPushButton(DialogText(IDD_CAMS, IDC_ADD), this));
    auto* edit = Register(IDC_EDIT, new QPushButton(DialogText(IDD_CAMS, IDC_EDIT), this));
    auto* remove = Register(IDC_DELETE, new QPushButton(DialogText(IDD_CAMS, IDC_DELETE), this));
    connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(edit, &QPushButton::clicked, this, [this] { OnEdit(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnDelete(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(edit);
    buttons->addWidget(remove);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    Fill(-1);
}

// Rebuilds every row from m_cams and selects the one whose record index is given; -1 selects none.
// The sign is tested before the cast, as -1 would turn into a huge unsigned index.
void CCamsPage::Fill(std::ptrdiff_t select)
{
    m_list->clear();
    for (const CamRow& row : CameraRows(m_cams)) {
        auto* item = new QTreeWidgetItem(m_list, {FromUtf8(row.name), FromUtf8(row.protocol), FromUtf8(row.connecting)});
        item->setData(0, kRecordRole, static_cast<qulonglong>(row.record));
        if (select >= 0 && row.record == static_cast<std::size_t>(select)) {
            item->setSelected(true);
            m_list->setCurrentItem(item);
        }
    }
}

// Gives record indices in the order of the rows, which is the vector's order only if CameraRows
// keeps it.
std::vector<std::size_t> CCamsPage::SelectedRecords() const
{
    std::vector<std::size_t> selected;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (item->isSelected())
            selected.push_back(static_cast<std::size_t>(item->data(0, kRecordRole).toULongLong()));
    }
    return selected;
}

void CCamsPage::OnAdd()
{
    CCamSheet sheet(CCamConfig{}, m_environment, this);
    if (sheet.exec() != QDialog::Accepted)
        return;
    m_cams.push_back(sheet.Record());
    // The new record is the last one: with three cameras before, the size is now 4 and Fill
    // selects record 3.
    Fill(static_cast<std::ptrdiff_t>(m_cams.size() - 1));
}

void CCamsPage::OnEdit()
{
    // One selected row opens the camera sheet, several open the group sheet, and none does
    // nothing. The indices are copied before the sheet opens and stay valid after it because
    // editing keeps the records' positions.
    const std::vector<std::size_t> selected = SelectedRecords();
    if (selected.size() == 1) {
        const std::size_t index = selected.front();
        CCamSheet sheet(m_cams[index], m_environment, this);
        if (sheet.exec() != QDialog::Accepted)
            return;
        m_cams[index] = sheet.Record();
        Fill(static_cast<std::ptrdiff_t>(index));
    } else if (selected.size() > 1) {
        CGroupCamSheet sheet(m_cams, selected, m_environment, this);
        if (sheet.exec() != QDialog::Accepted)
            return;
        // The group sheet returns the whole vector, not just the selected records, so it replaces
        // m_cams in one step.
        m_cams = sheet.Records();
        Fill(-1);
        // Fill can select only one record, so a group selection is restored here. With records 1
        // and 3 edited, the rows that store 1 and 3 are selected again and the others are cleared.
        for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_list->topLevelItem(i);
            const auto record = static_cast<std::size_t>(item->data(0, kRecordRole).toULongLong());
            item->setSelected(std::find(selected.begin(), selected.end(), record) != selected.end());
        }
    }
}

void CCamsPage::OnDelete()
{
    const std::vector<std::size_t> selected = SelectedRecords();
    if (selected.empty())
        return;
    // The indices are passed in one call; removing them one at a time would shift those that
    // follow.
    RemoveSelected(m_cams, selected);
    Fill(-1);
}

bool CCamsPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        OnDelete();
        // Returning true stops the key from reaching the list as well. Other events go on to the
        // base class.
        return true;
    }
    return COptionsPage::eventFilter(watched, event);
}
