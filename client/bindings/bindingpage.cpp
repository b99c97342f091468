/*
 * Keeps the list on a binding page in step with the entries its derived page holds, and runs Add,
 * Edit and Delete on them. A row number is also the entry's index, so the entries change first,
 * through RunDialog or EraseEntries, and Refill then rebuilds the rows from them. The binding
 * dialogs get their action chooser and buttons here, once the derived class has placed its input
 * controls. The duplicate tests scan a whole entry list and skip the entry being edited.
 */
#include "client/bindings/bindingpage.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/bindings/bindingsresources.h"

// An edited entry is skipped so that saving it with its input unchanged is no clash. With -1
// nothing is skipped, because no loop index equals it.
bool HostKeyUsed(const std::vector<SMhKey>& keys, int index, const std::string& mk)
{
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (static_cast<int>(i) != index && keys[i].mk == mk)
            return true;
    return false;
}

bool ConsoleKeyUsed(const std::vector<SKeyBinding>& keys, int index, int key)
{
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (static_cast<int>(i) != index && keys[i].key == key)
            return true;
    return false;
}

bool HotKeyUsed(const std::vector<SKeyBinding>& keys, int index, int key, int mod)
{
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (static_cast<int>(i) != index && keys[i].key == key && keys[i].mod == mod)
            return true;
    return false;
}

bool ButtonUsed(const std::vector<SButtonBinding>& buttons, int index, int ofs)
{
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (static_cast<int>(i) != index && buttons[i].ofs == ofs)
            return true;
    return false;
}

// ---- page ----------------------------------------------------------------------------------

namespace {

// The page's template is read when the page is made: register the templates first.
UINT RegisteredPage(UINT dialogId)
{
    (void)BindingsResources();
    return dialogId;
}

}  // namespace

CBindingListPage::CBindingListPage(UINT dialogId, COptionsSheet& sheet, QWidget* parent)
    : COptionsPage(RegisteredPage(dialogId), sheet, parent)
{
}

QLayout* CBindingListPage::MakeListBlock(const QString& inputTitle, bool single, int editId)
{
    (void)BindingsResources();
    auto* row = new QHBoxLayout;
    m_list = Register(IDC_BIND_LIST, MakeBindingList(this, inputTitle, single));
    row->addWidget(m_list, 1);
    auto* column = new QVBoxLayout;
    auto* add = Register(IDC_BIND_ADD, new QPushButton(ItemText(IDC_BIND_ADD), this));
    auto* edit = Register(editId, new QPushButton(ItemText(editId), this));
    auto* remove = Register(IDC_BIND_DELETE, new QPushButton(ItemText(IDC_BIND_DELETE), this));
    column->addWidget(add);
    column->addWidget(edit);
    column->addWidget(remove);
    column->addStretch();
    row->addLayout(column);
    connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(edit, &QPushButton::clicked, this, [this] { OnEdit(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnEdit(); });
    return row;
}

BOOL CBindingListPage::OnInitDialog()
{
    SizeBindingColumns(m_list);
    Refill();
    return COptionsPage::OnInitDialog();
}

void CBindingListPage::Refill()
{
    // Read before clear(), which drops the focused item. The focus comes back by position, not by
    // entry: with row 2 of three focused, deleting one entry leaves rows 0 and 1, and no row is
    // focused here.
    const int current = FocusedRow(m_list);
    m_list->clear();
    for (int i = 0; i < EntryCount(); ++i)
        m_list->addTopLevelItem(new QTreeWidgetItem(RowTexts(i)));
    if (current >= 0 && current < m_list->topLevelItemCount())
        m_list->setCurrentItem(m_list->topLevelItem(current));
}

void CBindingListPage::OnAdd()
{
    if (!RunDialog(-1))
        return;
    Refill();
    // A new entry is taken to be the last row, since EditBindingEntry appends it.
    m_list->setCurrentItem(m_list->topLevelItem(m_list->topLevelItemCount() - 1));
}

void CBindingListPage::OnEdit()
{
    const int row = FocusedRow(m_list);
    if (row < 0 || row >= EntryCount())
        return;
    if (RunDialog(row))
        Refill();
}

void CBindingListPage::OnDelete()
{
    const std::vector<int> rows = SelectedRows(m_list);
    if (rows.empty())
        return;
    // The rows are ascending, as EraseRows needs: it erases from the back so that the earlier
    // indices stay valid.
    EraseEntries(rows);
    m_list->clearSelection();
    Refill();
}

// ---- dialog --------------------------------------------------------------------------------

CBindingDlg::CBindingDlg(UINT dialogId, unsigned kinds, SActionLists lists, QWidget* parent)
    : CResDialog(BindingsResources(), dialogId, parent), m_kinds(kinds), m_lists(std::move(lists))
{
    setWindowTitle(Caption());
    m_layout = new QVBoxLayout(this);
    m_grid = new QGridLayout;
    m_layout->addLayout(m_grid);
}

// Call it after the input controls are in rows 0 to inputRows - 1 of the grid. Until then
// m_chooser is null and Chooser() must not be used.
void CBindingDlg::FinishLayout(int inputRows)
{
    m_chooser = std::make_unique<CActionChooser>(*this, m_kinds, m_lists, m_grid, inputRows);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Register(IDC_BIND_OK, buttons->button(QDialogButtonBox::Ok));
    Register(IDC_BIND_CANCEL, buttons->button(QDialogButtonBox::Cancel));
    // accept() is virtual, so OK runs the derived dialog's checks, which may keep the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
    m_layout->addWidget(buttons);
}
