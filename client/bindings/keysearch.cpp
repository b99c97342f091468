#include "client/bindings/keysearch.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/bindings/bindingsresources.h"
#include "client/hostlink/camerasearch.h"
#include "platform/base/textconv.h"
#include "platform/ui/qt/ddx.h"

std::vector<SFoundKey>& FoundKeys()
{
    static std::vector<SFoundKey> list;
    return list;
}

std::u16string KeySearchUserName(const std::u16string& user)
{
    return SearchUserName(user);
}

HRESULT SearchHostKeys(const std::u16string& user, const std::u16string& password, QWidget* parent,
                       std::vector<SFoundKey>& list)
{
    return SearchHostObjects(user, password, parent, kKeySearchServerKinds, kKeySearchObjectKind, list);
}

// ---- dialog --------------------------------------------------------------------------------

CMarnholtKeysDlg::CMarnholtKeysDlg(QWidget* parent) : CResDialog(BindingsResources(), IDD_MHKEYS_SEARCH, parent)
{
    setWindowTitle(Caption());
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(ItemText(-2), this), 0, 0);
    grid->addWidget(Register(IDC_KS_USER, new QLineEdit(this)), 0, 1);
    grid->addWidget(new QLabel(ItemText(-3), this), 1, 0);
    auto* password = Register(IDC_KS_PASSWORD, new QLineEdit(this));
    password->setEchoMode(QLineEdit::Password);
    grid->addWidget(password, 1, 1);
    layout->addLayout(grid);
    auto* search = Register(IDC_KS_SEARCH, new QPushButton(ItemText(IDC_KS_SEARCH), this));
    layout->addWidget(search, 0, Qt::AlignLeft);
    m_list = Register(IDC_KS_LIST, new QTreeWidget(this));
    m_list->setColumnCount(1);
    m_list->setHeaderLabels({ModuleString(IDS_COL_KEY)});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->header()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(m_list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Register(IDC_BIND_OK, buttons->button(QDialogButtonBox::Ok));
    Register(IDC_BIND_CANCEL, buttons->button(QDialogButtonBox::Cancel));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
    connect(search, &QPushButton::clicked, this, [this] { OnSearch(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
}

BOOL CMarnholtKeysDlg::OnInitDialog()
{
    const BOOL result = CResDialog::OnInitDialog();
    FillList();
    return result;
}

void CMarnholtKeysDlg::DoDataExchange(CDataExchange& dx)
{
    QString user = QString::fromStdString(m_user);
    QString password = QString::fromStdString(m_password);
    DDX_Text(dx, IDC_KS_USER, user);
    DDX_Text(dx, IDC_KS_PASSWORD, password);
    m_user = user.toStdString();
    m_password = password.toStdString();
}

void CMarnholtKeysDlg::FillList()
{
    m_list->clear();
    const std::vector<SFoundKey>& found = FoundKeys();
    int select = found.empty() ? -1 : 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        new QTreeWidgetItem(m_list, {QString::fromStdString(found[i].text)});
        if (found[i].mk == m_mk)
            select = static_cast<int>(i);
    }
    if (select >= 0) {
        m_list->setCurrentItem(m_list->topLevelItem(select));
        m_list->topLevelItem(select)->setSelected(true);
    }
}

void CMarnholtKeysDlg::OnSearch()
{
    // A failed search (no helper, no engine, wizard cancelled) shows the list as it was.
    const QString user = static_cast<QLineEdit*>(Control(IDC_KS_USER))->text();
    const QString password = static_cast<QLineEdit*>(Control(IDC_KS_PASSWORD))->text();
    (void)SearchHostKeys(Utf8ToUtf16(user.toStdString()), Utf8ToUtf16(password.toStdString()), this, FoundKeys());
    FillList();
}

void CMarnholtKeysDlg::accept()
{
    if (!UpdateData(TRUE))
        return;
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    const std::vector<SFoundKey>& found = FoundKeys();
    if (row >= 0 && static_cast<std::size_t>(row) < found.size()) {
        m_name = found[static_cast<std::size_t>(row)].text;
        m_mk = found[static_cast<std::size_t>(row)].mk;
    }
    QDialog::accept();
}

bool RunHostKeySearch(QWidget* parent, SHostKeyChoice& choice)
{
    CMarnholtKeysDlg dialog(parent);
    dialog.m_name = choice.name;
    dialog.m_mk = choice.mk;
    dialog.m_user = choice.user;
    dialog.m_password = choice.pass;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    choice = {dialog.m_name, dialog.m_mk, dialog.m_user, dialog.m_password};
    return true;
}

void PlugHostKeySearch()
{
    SetHostKeySearch(RunHostKeySearch);
}
