#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QDialogButtonBox>
#include <algorithm>
#include <arpa/inet.h>

#include "client/settings/options/generalpages.h"
#include "client/settings/options/optionsresources.h"
#include "client/settings/options/optionstext.h"
#include "platform/net/interfaces.h"
#include "platform/ui/qt/ddx.h"
#include "platform/ui/qt/prompt.h"

namespace {

constexpr int kBindingPort = 2222;
constexpr int kServerPort = 2221;
constexpr int kMaxPort = 32767;

std::string Entry(const std::string& address, int port)
{
    return address + ":" + std::to_string(port);
}

// OK and Cancel of the small dialogs, registered under their ids.
void AddOkCancel(CResDialog* dialog, QBoxLayout* layout)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    dialog->Register(IDC_OPT_OK, buttons->button(QDialogButtonBox::Ok));
    dialog->Register(IDC_OPT_CANCEL, buttons->button(QDialogButtonBox::Cancel));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
}

// The computer's IPv4 addresses in ascending numeric order.
std::vector<std::string> SortedLocalAddresses()
{
    std::vector<std::string> addresses = LocalIPv4Addresses();
    auto key = [](const std::string& text) {
        in_addr address{};
        return inet_pton(AF_INET, text.c_str(), &address) == 1 ? ntohl(address.s_addr) : 0u;
    };
    std::stable_sort(addresses.begin(), addresses.end(),
                     [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    return addresses;
}

}  // namespace

void SplitHostPort(const std::string& entry, int defaultPort, std::string& address, int& port)
{
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos) {
        address = entry;
        port = defaultPort;
        return;
    }
    address = entry.substr(0, colon);
    const std::optional<long long> number = ParseDialogInteger(U8(entry.substr(colon + 1)));
    port = number && *number >= 0 && *number <= 65535 ? static_cast<int>(*number) : 0;
}

CAssociateDlg::CAssociateDlg(std::vector<std::string> addresses, QWidget* parent)
    : CResDialog(OptionsResources(), IDD_ASSOCIATE, parent)
{
    setWindowTitle(Caption());
    m_combo = Register(IDC_ADDRESS, new QComboBox(this));
    m_combo->addItem(QStringLiteral("0.0.0.0"));
    for (const std::string& address : addresses)
        m_combo->addItem(U8(address));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(ItemText(-2), this), 0, 0);
    grid->addWidget(m_combo, 0, 1);
    grid->addWidget(new QLabel(ItemText(-3), this), 1, 0);
    grid->addWidget(Register(IDC_PORT, new QLineEdit(this)), 1, 1);
    layout->addLayout(grid);
    AddOkCancel(this, layout);
}

void CAssociateDlg::DoDataExchange(CDataExchange& dx)
{
    if (!dx.m_bSaveAndValidate) {
        // An exact match only: an address that went away must not select a longer one
        // that begins with it.
        const int found = m_combo->findText(U8(m_address), Qt::MatchExactly);
        m_combo->setCurrentIndex(found >= 0 ? found : 0);
    }
    DDX_Text(dx, IDC_PORT, m_port);
    DDV_MinMaxInt(dx, IDC_PORT, m_port, 1, kMaxPort);
    if (dx.m_bSaveAndValidate && !dx.Failed())
        m_address = m_combo->currentText().toStdString();
}

CServerDlg::CServerDlg(QWidget* parent) : CResDialog(OptionsResources(), IDD_SERVER, parent)
{
    setWindowTitle(Caption());
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(ItemText(-2), this), 0, 0);
    grid->addWidget(Register(IDC_ADDRESS, new QLineEdit(this)), 0, 1);
    grid->addWidget(new QLabel(ItemText(-3), this), 1, 0);
    grid->addWidget(Register(IDC_PORT, new QLineEdit(this)), 1, 1);
    layout->addLayout(grid);
    AddOkCancel(this, layout);
}

void CServerDlg::DoDataExchange(CDataExchange& dx)
{
    QString address = U8(m_address);
    DDX_Text(dx, IDC_ADDRESS, address);
    if (dx.m_bSaveAndValidate && !dx.Failed() && address.isEmpty())
        dx.Fail(IDC_ADDRESS, ModuleString(IDS_WRONG_PARAMETER));
    DDX_Text(dx, IDC_PORT, m_port);
    DDV_MinMaxInt(dx, IDC_PORT, m_port, 1, kMaxPort);
    if (dx.m_bSaveAndValidate && !dx.Failed())
        m_address = address.toStdString();
}

CNetworkPage::CNetworkPage(IOptionsSheetData& sheet, QWidget* parent)
    : COptionsPage(IDD_NETWORK, sheet, parent), m_localAddresses(SortedLocalAddresses)
{
    auto* layout = new QVBoxLayout(this);
    auto makeGroup = [&](int groupText, int listId, int editId, int addId, int deleteId, QListWidget*& list) {
        auto* group = new QGroupBox(ItemText(groupText), this);
        auto* row = new QHBoxLayout(group);
        list = Register(listId, new QListWidget(group));
        row->addWidget(list);
        auto* column = new QVBoxLayout;
        for (int id : {editId, addId, deleteId})
            column->addWidget(Register(id, new QPushButton(ItemText(id), group)));
        column->addStretch();
        row->addLayout(column);
        layout->addWidget(group);
        return group;
    };
    makeGroup(-2, IDC_BINDINGS, IDC_BINDING_EDIT, IDC_BINDING_ADD, IDC_BINDING_DELETE, m_bindings);
    auto* search = new QHBoxLayout;
    m_autoSearch = Register(IDC_AUTOSEARCH, new QCheckBox(ItemText(IDC_AUTOSEARCH), this));
    search->addWidget(m_autoSearch);
    search->addWidget(Register(IDC_AUTOSEARCH_PORT_LABEL, new QLabel(ItemText(IDC_AUTOSEARCH_PORT_LABEL), this)));
    search->addWidget(Register(IDC_AUTOSEARCH_PORT, new QLineEdit(this)));
    layout->addLayout(search);
    makeGroup(-3, IDC_SERVERS, IDC_SERVER_EDIT, IDC_SERVER_ADD, IDC_SERVER_DELETE, m_servers);
    auto* socks = new QHBoxLayout;
    m_useSocks = Register(IDC_USE_SOCKS, new QCheckBox(ItemText(IDC_USE_SOCKS), this));
    m_socksAddr = Register(IDC_SOCKS_ADDR, new QLineEdit(this));
    socks->addWidget(m_useSocks);
    socks->addWidget(m_socksAddr);
    layout->addLayout(socks);

    connect(static_cast<QPushButton*>(Control(IDC_BINDING_EDIT)), &QPushButton::clicked, this, &CNetworkPage::OnEditBinding);
    connect(static_cast<QPushButton*>(Control(IDC_BINDING_ADD)), &QPushButton::clicked, this, &CNetworkPage::OnAddBinding);
    connect(static_cast<QPushButton*>(Control(IDC_BINDING_DELETE)), &QPushButton::clicked, this, &CNetworkPage::OnDeleteBinding);
    connect(static_cast<QPushButton*>(Control(IDC_SERVER_EDIT)), &QPushButton::clicked, this, &CNetworkPage::OnEditServer);
    connect(static_cast<QPushButton*>(Control(IDC_SERVER_ADD)), &QPushButton::clicked, this, &CNetworkPage::OnAddServer);
    connect(static_cast<QPushButton*>(Control(IDC_SERVER_DELETE)), &QPushButton::clicked, this, &CNetworkPage::OnDeleteServer);
    connect(m_bindings, &QListWidget::itemDoubleClicked, this, [this] { OnEditBinding(); });
    connect(m_servers, &QListWidget::itemDoubleClicked, this, [this] { OnEditServer(); });
    connect(m_autoSearch, &QCheckBox::toggled, this, [this] { EnableControls(); });
    connect(m_useSocks, &QCheckBox::toggled, this, [this] { EnableControls(); });
}

BOOL CNetworkPage::OnInitDialog()
{
    const BOOL result = COptionsPage::OnInitDialog();
    Refill(m_bindings, m_settings.bindings, 0);
    Refill(m_servers, m_settings.servers, 0);
    EnableControls();
    return result;
}

void CNetworkPage::DoDataExchange(CDataExchange& dx)
{
    DDX_Check(dx, IDC_USE_SOCKS, m_settings.proxyType);
    QString address = U8(m_settings.proxyAddr);
    DDX_Text(dx, IDC_SOCKS_ADDR, address);
    if (dx.m_bSaveAndValidate && !dx.Failed())
        m_settings.proxyAddr = address.trimmed().toStdString();
    // "Auto search" and its port are bound to nothing: they stay unfilled, so the page
    // never shows a value that OK would drop; the stored search settings pass through the
    // page unchanged.
}

BOOL CNetworkPage::OnKillActive()
{
    if (!UpdateData(TRUE))
        return FALSE;
    if (m_settings.proxyType != 0 && m_settings.proxyAddr.empty()) {
        RefuseField(this, m_socksAddr, ModuleString(IDS_NO_SOCKS_SERVER));
        return FALSE;
    }
    return TRUE;
}

void CNetworkPage::Refill(QListWidget* list, const std::vector<std::string>& entries, int select)
{
    list->clear();
    for (const std::string& entry : entries)
        list->addItem(U8(entry));
    if (select >= 0 && select < list->count())
        list->setCurrentRow(select);
}

void CNetworkPage::EnableControls()
{
    const bool search = m_autoSearch->isChecked();
    Control(IDC_AUTOSEARCH_PORT)->setEnabled(search);
    Control(IDC_AUTOSEARCH_PORT_LABEL)->setEnabled(search);
    m_socksAddr->setEnabled(m_useSocks->isChecked());
}

void CNetworkPage::OnAddBinding()
{
    CAssociateDlg dialog(m_localAddresses(), this);
    dialog.m_port = kBindingPort;
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_settings.bindings.push_back(Entry(dialog.m_address, dialog.m_port));
    Refill(m_bindings, m_settings.bindings, static_cast<int>(m_settings.bindings.size()) - 1);
}

void CNetworkPage::OnEditBinding()
{
    const int row = m_bindings->currentRow();
    if (row < 0 || row >= static_cast<int>(m_settings.bindings.size()) || m_bindings->selectedItems().isEmpty())
        return;
    CAssociateDlg dialog(m_localAddresses(), this);
    SplitHostPort(m_settings.bindings[static_cast<std::size_t>(row)], kBindingPort, dialog.m_address, dialog.m_port);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_settings.bindings[static_cast<std::size_t>(row)] = Entry(dialog.m_address, dialog.m_port);
    Refill(m_bindings, m_settings.bindings, row);
}

void CNetworkPage::OnDeleteBinding()
{
    const int row = m_bindings->currentRow();
    if (row < 0 || row >= static_cast<int>(m_settings.bindings.size()) || m_bindings->selectedItems().isEmpty())
        return;
    m_settings.bindings.erase(m_settings.bindings.begin() + row);
    Refill(m_bindings, m_settings.bindings, row);
}

void CNetworkPage::OnAddServer()
{
    CServerDlg dialog(this);
    dialog.m_port = kServerPort;
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_settings.servers.push_back(Entry(dialog.m_address, dialog.m_port));
    Refill(m_servers, m_settings.servers, static_cast<int>(m_settings.servers.size()) - 1);
}

void CNetworkPage::OnEditServer()
{
    const int row = m_servers->currentRow();
    if (row < 0 || row >= static_cast<int>(m_settings.servers.size()) || m_servers->selectedItems().isEmpty())
        return;
    CServerDlg dialog(this);
    SplitHostPort(m_settings.servers[static_cast<std::size_t>(row)], kServerPort, dialog.m_address, dialog.m_port);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_settings.servers[static_cast<std::size_t>(row)] = Entry(dialog.m_address, dialog.m_port);
    Refill(m_servers, m_settings.servers, row);
}

void CNetworkPage::OnDeleteServer()
{
    const int row = m_servers->currentRow();
    if (row < 0 || row >= static_cast<int>(m_settings.servers.size()) || m_servers->selectedItems().isEmpty())
        return;
    m_settings.servers.erase(m_settings.servers.begin() + row);
    Refill(m_servers, m_settings.servers, row);
}
