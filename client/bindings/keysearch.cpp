#include "client/bindings/keysearch.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "client/bindings/bindingsresources.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/com/moniker.h"
#include "platform/com/taskmem.h"
#include "platform/ui/qt/ddx.h"
#include "securityhelper/isecurityhelper.h"
#include "serversearch/engine/searchengine.h"

using NSServerSearch::CLSID_ServerHostSearchEngine;
using NSServerSearch::IServerHostSearchEngine;

namespace {

// A name from the engine, freed after reading; false on failure.
bool KeyEngineName(IServerHostSearchEngine* engine, IMoniker* moniker, UINT level, std::string& out)
{
    LPOLESTR name = nullptr;
    if (FAILED(engine->GetObjectName(moniker, level, &name)) || name == nullptr)
        return false;
    out = Utf16ToUtf8(name);
    CoTaskMemFree(name);
    return true;
}

void AddFoundKey(std::vector<SFoundKey>& list, SFoundKey key)
{
    if (std::none_of(list.begin(), list.end(), [&](const SFoundKey& k) { return k.mk == key.mk; }))
        list.push_back(std::move(key));
}

// The blob of the security helper, wiped and freed on every path.
struct SKeySearchBlob {
    BYTE* data = nullptr;
    ULONG size = 0;
    SKeySearchBlob() = default;
    SKeySearchBlob(const SKeySearchBlob&) = delete;
    SKeySearchBlob& operator=(const SKeySearchBlob&) = delete;
    ~SKeySearchBlob()
    {
        if (data == nullptr)
            return;
        volatile BYTE* wipe = data;
        for (ULONG i = 0; i < size; ++i)
            wipe[i] = 0;
        CoTaskMemFree(data);
    }
};

}  // namespace

std::vector<SFoundKey>& FoundKeys()
{
    static std::vector<SFoundKey> list;
    return list;
}

std::u16string KeySearchUserName(const std::u16string& user)
{
    static constexpr char16_t kAdministrator[] = u"administrator";
    if (user.size() != std::size(kAdministrator) - 1)
        return user;
    for (std::size_t i = 0; i < user.size(); ++i) {
        char16_t c = user[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kAdministrator[i])
            return user;
    }
    return {};
}

HRESULT SearchHostKeys(const std::u16string& user, const std::u16string& password, QWidget* parent,
                       std::vector<SFoundKey>& list)
{
    ComPtr<ISecurityHelper> security;
    HRESULT hr = CoCreateInstance(CLSID_SecurityHelper, nullptr, CLSCTX_INPROC_SERVER, IID_ISecurityHelper,
                                  reinterpret_cast<void**>(security.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    const std::u16string name = KeySearchUserName(user);
    SKeySearchBlob blob;
    hr = security->PrepareAuthenticationInfo(name.c_str(), password.c_str(), &blob.size, &blob.data);
    if (FAILED(hr))
        return hr;

    ComPtr<IServerHostSearchEngine> engine;
    hr = CoCreateInstance(CLSID_ServerHostSearchEngine, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                          IIDOf<IServerHostSearchEngine>(), reinterpret_cast<void**>(engine.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    hr = engine->ShowModalWizard(kKeySearchServerKinds, parent, blob.data, blob.size);
    if (hr != S_OK)
        return FAILED(hr) ? hr : S_FALSE;

    ComPtr<IEnumMoniker> servers;
    hr = engine->GetObjectMonikerEnumerator(kKeySearchServerKinds, nullptr, 0, servers.GetAddressOf());
    if (FAILED(hr) || !servers)
        return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IBindCtx> bind;
    hr = CreateBindCtx(0, bind.GetAddressOf());
    if (FAILED(hr))
        return hr;
    for (;;) {
        ComPtr<IMoniker> server;
        ULONG fetched = 0;
        if (servers->Next(1, server.GetAddressOf(), &fetched) != S_OK || fetched != 1 || !server)
            break;
        std::string serverName;
        ComPtr<IEnumMoniker> keys;
        // A server that cannot be read is skipped.
        if (!KeyEngineName(engine.Get(), server.Get(), 0, serverName) ||
            FAILED(engine->GetObjectMonikerEnumerator(kKeySearchObjectKind, server.Get(), 2, keys.GetAddressOf())) ||
            !keys)
            continue;
        for (;;) {
            ComPtr<IMoniker> key;
            ULONG got = 0;
            if (keys->Next(1, key.GetAddressOf(), &got) != S_OK || got != 1 || !key)
                break;
            LPOLESTR display = nullptr;
            // A key that cannot be read is skipped.
            if (FAILED(key->GetDisplayName(bind.Get(), nullptr, &display)) || display == nullptr)
                continue;
            const std::string mk = Utf16ToUtf8(display);
            CoTaskMemFree(display);
            std::string level0;
            std::string level1;
            if (!KeyEngineName(engine.Get(), key.Get(), 0, level0) || !KeyEngineName(engine.Get(), key.Get(), 1, level1))
                continue;
            AddFoundKey(list, SFoundKey{level0 + "@" + level1 + "." + serverName, mk});
        }
    }
    return S_OK;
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
