#include "client/hostlink/marnholtcamsdlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/hostlink/camerasearch.h"
#include "client/hostlink/hostlinkresources.h"
#include "platform/base/textconv.h"
#include "platform/ui/qt/ddx.h"

CMarnholtCamsDlg::CMarnholtCamsDlg(QWidget* parent)
    : CResDialog(HostLinkResources(), HostLinkDialog(IDD_MARNHOLT_CAMS), parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(Register(-2, new QLabel(ItemText(-2), this)), 0, 0);
    grid->addWidget(Register(IDC_HL_USER, new QLineEdit(this)), 0, 1);
    grid->addWidget(Register(-3, new QLabel(ItemText(-3), this)), 1, 0);
    m_password_edit = Register(IDC_HL_PASSWORD, new QLineEdit(this));
    m_password_edit->setEchoMode(QLineEdit::Password);
    grid->addWidget(m_password_edit, 1, 1);
    layout->addLayout(grid);
    auto* search = Register(IDC_HL_SEARCH, new QPushButton(ItemText(IDC_HL_SEARCH), this));
    layout->addWidget(search, 0, Qt::AlignLeft);
    m_list = Register(IDC_HL_LIST, new QTreeWidget(this));
    m_list->setColumnCount(1);
    m_list->setHeaderLabels({ModuleString(IDS_HL_CAMERA)});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->header()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(m_list, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(Register(IDC_HL_OK, new QPushButton(ItemText(IDC_HL_OK), this)), QDialogButtonBox::AcceptRole);
    buttons->addButton(Register(IDC_HL_CANCEL, new QPushButton(ItemText(IDC_HL_CANCEL), this)),
                       QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
    connect(search, &QPushButton::clicked, this, [this] { OnSearch(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
}

BOOL CMarnholtCamsDlg::OnInitDialog()
{
    const BOOL result = CResDialog::OnInitDialog();
    FillList();
    return result;
}

void CMarnholtCamsDlg::DoDataExchange(CDataExchange& dx)
{
    QString user = QString::fromStdString(m_user);
    QString password = QString::fromStdString(m_password);
    DDX_Text(dx, IDC_HL_USER, user);
    DDX_Text(dx, IDC_HL_PASSWORD, password);
    m_user = user.toStdString();
    m_password = password.toStdString();
}

void CMarnholtCamsDlg::FillList()
{
    m_list->clear();
    const std::vector<SFoundCamera>& found = FoundCameras();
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

void CMarnholtCamsDlg::OnSearch()
{
    // A failed search (no helper, no engine, no wizard result) shows the list as it was.
    const QString user = static_cast<QLineEdit*>(Control(IDC_HL_USER))->text();
    (void)SearchHostCameras(Utf8ToUtf16(user.toStdString()), Utf8ToUtf16(m_password_edit->text().toStdString()), this,
                            FoundCameras());
    FillList();
}

void CMarnholtCamsDlg::accept()
{
    if (!UpdateData(TRUE))
        return;
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    const std::vector<SFoundCamera>& found = FoundCameras();
    if (row >= 0 && static_cast<std::size_t>(row) < found.size()) {
        m_name = found[static_cast<std::size_t>(row)].text;
        m_mk = found[static_cast<std::size_t>(row)].mk;
    }
    QDialog::accept();
}
