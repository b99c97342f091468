/*
 * Searches the host for keys and lets the user pick one for a key binding. PlugHostKeySearch
 * installs RunHostKeySearch, which opens the dialog on the shared found-key list and hands the
 * picked key and the login back through its choice argument.
 */
#include "client/bindings/keysearch.h"

#include "client/bindings/bindingsresources.h"
#include "client/hostlink/camerasearch.h"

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

namespace {

// Servers with keys, the keys below them, into the found-key list.
constexpr SHostSearchDlgSetup kKeySearchSetup{
    .user = IDC_KS_USER, .password = IDC_KS_PASSWORD, .search = IDC_KS_SEARCH, .list = IDC_KS_LIST,
    .ok = IDC_BIND_OK, .cancel = IDC_BIND_CANCEL, .columnString = IDS_COL_KEY, .templateButtons = false,
    .serverKinds = kKeySearchServerKinds, .objectKind = kKeySearchObjectKind};

}  // namespace

CMarnholtKeysDlg::CMarnholtKeysDlg(QWidget* parent)
    : CHostSearchDlg(BindingsResources(), IDD_MHKEYS_SEARCH, kKeySearchSetup, FoundKeys(), parent)
{
}

bool RunHostKeySearch(QWidget* parent, SHostKeyChoice& choice)
{
    CMarnholtKeysDlg dialog(parent);
    dialog.m_name = choice.name;
    dialog.m_mk = choice.mk;
    dialog.m_user = choice.user;
    dialog.m_password = choice.pass;
    // A cancelled dialog returns before choice is written, so the caller's key and login stay
    // unchanged.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The order is that of SHostKeyChoice's members; all are strings, so a swap would compile and
    // mix up key and login.
    choice = {dialog.m_name, dialog.m_mk, dialog.m_user, dialog.m_password};
    return true;
}

void PlugHostKeySearch()
{
    SetHostKeySearch(RunHostKeySearch);
}
