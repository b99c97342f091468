#pragma once
// The host key search: CMarnholtKeysDlg (dialog 162) picks a host virtual key from the
// found-key list, which its button "Searching keys..." (1150) fills through the server
// search component: the security helper makes the credential blob, the engine's wizard
// looks for servers with keys (kinds 20) and the keys (kind 16384) below each chosen server
// are listed. The found keys are kept for the life of the process, apart from the found
// cameras; a key already listed by its moniker text is not added again. The blob is wiped
// before it is freed, and the password is typed with password echo and never traced.
//
// Threads: the GUI thread.

#include <string>
#include <vector>

#include "client/bindings/keypages.h"
#include "client/hostlink/camerasearch.h"
#include "client/hostlink/hostsearchdlg.h"
#include "platform/base/hresult.h"

inline constexpr UINT IDD_MHKEYS_SEARCH = 162;
inline constexpr unsigned kKeySearchServerKinds = 20;
inline constexpr unsigned kKeySearchObjectKind = 16384;
inline constexpr int IDC_KS_USER = 1149;
inline constexpr int IDC_KS_PASSWORD = 1017;
inline constexpr int IDC_KS_SEARCH = 1150;
inline constexpr int IDC_KS_LIST = 1029;

// A found key: its text "<name>@<location>.<server>" and its moniker's display name, as
// the host camera search finds cameras.
using SFoundKey = SFoundCamera;

// The found keys of the process.
std::vector<SFoundKey>& FoundKeys();

// The user name as the blob takes it: "Administrator" in any letter case is the empty name.
std::u16string KeySearchUserName(const std::u16string& user);

// Runs the search; S_OK when the wizard ended with OK and the keys were read, else the
// failure (no security helper, no engine; S_FALSE for a cancelled wizard) with the list as
// it was.
HRESULT SearchHostKeys(const std::u16string& user, const std::u16string& password, QWidget* parent,
                       std::vector<SFoundKey>& list);

// The dialog code is the host search dialog's (client/hostlink/hostsearchdlg.h).
class CMarnholtKeysDlg : public CHostSearchDlg {
public:
    explicit CMarnholtKeysDlg(QWidget* parent = nullptr);
};

// The key dialog's "...": the search dialog on the key and login; true for OK.
bool RunHostKeySearch(QWidget* parent, SHostKeyChoice& choice);
// Makes RunHostKeySearch the key dialogs' search (once, at start-up).
void PlugHostKeySearch();
