/*
 * Builds a search dialog from a setup of control ids and lets the operator pick one entry of a
 * found list that it holds by reference. A search changes that list in place and the tree is then
 * rebuilt from it, because accepting uses the tree row as an index into the list. The entry chosen
 * before is matched by moniker text, and only accepting the dialog replaces it.
 */
#include "client/hostlink/hostsearchdlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/base/textconv.h"
#include "platform/ui/qt/ddx.h"

CHostSearchDlg::CHostSearchDlg(HMODULE module, UINT dialogId, const SHostSearchDlgSetup& setup,
                               std::vector<SFoundCamera>& found, QWidget* parent)
    : CResDialog(module, dialogId, parent), m_setup(setup), m_found(found)
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(Register(-2, new QLabel(ItemText(-2), this)), 0, 0);
    grid->addWidget(Register(setup.user, new QLineEdit(this)), 0, 1);
    grid->addWidget(Register(-3, new QLabel(ItemText(-3), this)), 1, 0);
    m_password_edit = Register(setup.password, new QLineEdit(this));
    m_password_edit->setEchoMode(QLineEdit::Password);
    grid->addWidget(m_password_edit, 1, 1);
    layout->addLayout(grid);
    auto* search = Register(setup.search, new QPushButton(ItemText(setup.search), this));
    layout->addWidget(search, 0, Qt::AlignLeft);
    m_list = Register(setup.list, new QTreeWidget(this));
    m_list->setColumnCount(1);
    m_list->setHeaderLabels({ModuleString(setup.columnString)});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->header()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(m_list, 1);
    QDialogButtonBox* buttons = nullptr;
    // Either branch registers its buttons under the setup's ok and cancel ids, so code that looks
    // them up by id works with both kinds.
    if (setup.templateButtons) {
        buttons = new QDialogButtonBox(this);
        buttons->addButton(Register(setup.ok, new QPushButton(ItemText(setup.ok), this)),
                           QDialogButtonBox::AcceptRole);
        buttons->addButton(Register(setup.cancel, new QPushButton(ItemText(setup.cancel), this)),
                           QDialogButtonBox::RejectRole);
    } else {
        buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        Register(setup.ok, buttons->button(QDialogButtonBox::Ok));
        Register(setup.cancel, buttons->button(QDialogButtonBox::Cancel));
    }
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
    connect(search, &QPushButton::clicked, this, [this] { OnSearch(); });
    // A double click takes the same path as OK, so the fields are stored before the dialog closes.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
}

BOOL CHostSearchDlg::OnInitDialog()
{
    const BOOL result = CResDialog::OnInitDialog();
    FillList();
    return result;
}

// Runs in both directions through QString copies, as the members are UTF-8 std::string. The copy
// back after DDX_Text is what brings typed text into the members.
void CHostSearchDlg::DoDataExchange(CDataExchange& dx)
{
    QString user = QString::fromStdString(m_user);
    QString password = QString::fromStdString(m_password);
    DDX_Text(dx, m_setup.user, user);
    DDX_Text(dx, m_setup.password, password);
    m_user = user.toStdString();
    m_password = password.toStdString();
}

// Row i must stay entry i of the found list, so the tree is neither sorted nor filtered here. With
// three entries and a remembered moniker equal to the third, row 2 is selected; with no match, row
// 0; with an empty list, nothing. If several entries share the moniker, the last one wins.
void CHostSearchDlg::FillList()
{
    m_list->clear();
    int select = m_found.empty() ? -1 : 0;
    for (std::size_t i = 0; i < m_found.size(); ++i) {
        new QTreeWidgetItem(m_list, {QString::fromStdString(m_found[i].text)});
        if (m_found[i].mk == m_mk)
            select = static_cast<int>(i);
    }
    if (select >= 0) {
        m_list->setCurrentItem(m_list->topLevelItem(select));
        m_list->topLevelItem(select)->setSelected(true);
    }
}

void CHostSearchDlg::OnSearch()
{
    // A failed search (no helper, no engine, wizard cancelled) shows the list as it was.
    const QString user = static_cast<QLineEdit*>(Control(m_setup.user))->text();
    (void)SearchHostObjects(Utf8ToUtf16(user.toStdString()), Utf8ToUtf16(m_password_edit->text().toStdString()), this,
                            m_setup.serverKinds, m_setup.objectKind, m_found);
    // Needed whatever the search returned. It selects by the stored moniker, so a row merely
    // highlighted before the search is not remembered.
    FillList();
}

void CHostSearchDlg::accept()
{
    // A failed exchange keeps the dialog open with the previous choice intact.
    if (!UpdateData(TRUE))
        return;
    // Without a current item the row is -1; the dialog still closes as accepted, and name and
    // moniker keep their earlier values.
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (row >= 0 && static_cast<std::size_t>(row) < m_found.size()) {
        m_name = m_found[static_cast<std::size_t>(row)].text;
        m_mk = m_found[static_cast<std::size_t>(row)].mk;
    }
    QDialog::accept();
}
