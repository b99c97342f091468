/*
 * Shows the listening interfaces as rows and edits the caller's vector in place. Add, Edit and
 * Delete each change the vector first and then call Fill, which rebuilds the rows from it. A row
 * number serves directly as an index into the vector, so the rows must stay in the vector's order;
 * sorting the tree would make Edit and Delete hit other records.
 */
#include "server/options/qt/netpage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "server/options/camlist.h"
#include "server/options/optionsresources.h"
#include "server/options/qt/bindingdlg.h"

CNetPage::CNetPage(std::vector<CInterfaceConfig>& interfaces, QWidget* parent)
    : COptionsPage(IDD_NET, parent), m_interfaces(interfaces)
{
    m_list = Register(IDC_LIST, new QTreeWidget(this));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({OptionsString(IDS_COLUMN_INTERFACE), OptionsString(IDS_COLUMN_PORT)});
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(QHeaderView::Stretch);
    // Key presses sent to the list pass through eventFilter before the tree handles them.
    m_list->installEventFilter(this);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnEdit(); });

    auto* add = Register(IDC_ADD, new QPushButton(DialogText(IDD_NET, IDC_ADD), this));
    auto* edit = Register(IDC_EDIT, new QPushButton(DialogText(IDD_NET, IDC_EDIT), this));
    auto* remove = Register(IDC_DELETE, new QPushButton(DialogText(IDD_NET, IDC_DELETE), this));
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

void CNetPage::Fill(int current)
{
    // Clearing deletes the items, so an item pointer taken before Fill must not be used after it.
    m_list->clear();
    for (const InterfaceRow& row : InterfaceRows(m_interfaces))
        new QTreeWidgetItem(m_list, {FromUtf8(row.address), FromUtf8(row.port)});
    // With -1, or a number past the last row, no row is made current.
    if (current >= 0 && current < m_list->topLevelItemCount())
        m_list->setCurrentItem(m_list->topLevelItem(current));
}

void CNetPage::OnAdd()
{
    CBindingDlg dialog(CInterfaceConfig{}, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_interfaces.push_back(dialog.Record());
    // The new record is the last one: with three interfaces after the append, row 2 becomes
    // current.
    Fill(static_cast<int>(m_interfaces.size()) - 1);
}

void CNetPage::OnEdit()
{
    QTreeWidgetItem* focused = m_list->currentItem();
    if (focused == nullptr)
        return;
    // The row number is kept instead of the item, because it is still needed after the dialog to
    // replace the record and to select the rebuilt row.
    const int row = m_list->indexOfTopLevelItem(focused);
    if (row < 0 || static_cast<std::size_t>(row) >= m_interfaces.size())
        return;
    CBindingDlg dialog(m_interfaces[static_cast<std::size_t>(row)], this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_interfaces[static_cast<std::size_t>(row)] = dialog.Record();
    Fill(row);
}

void CNetPage::OnDelete()
{
    std::vector<std::size_t> selected;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        // The row numbers are collected before anything is removed, since a removal shifts the
        // later ones. Rows 0 and 2 selected give {0, 2}, in ascending order.
        if (m_list->topLevelItem(i)->isSelected())
            selected.push_back(static_cast<std::size_t>(i));
    }
    if (selected.empty())
        return;
    RemoveSelected(m_interfaces, selected);
    Fill(-1);
}

bool CNetPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        OnDelete();
        // True stops the key here, so the tree does not handle it as well.
        return true;
    }
    return COptionsPage::eventFilter(watched, event);
}
