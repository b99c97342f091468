#pragma once
// The host camera search: the security helper ("Custodex.SecurityHelper") makes the
// credential blob, the server search engine runs its wizard for servers with cameras
// (kinds 5) and lists the cameras (kind 2048) below each chosen server. Every camera found
// goes to the process-wide found-camera list unless its moniker text is there already, so
// later dialogs open with the cameras found before. The process locale is never changed;
// the blob is wiped before it is freed and the password is never traced.
//
// Threads: the GUI thread.

#include <QWidget>
#include <string>
#include <vector>

#include "platform/base/hresult.h"

struct SFoundCamera {
    std::string text;   // "<name>@<location>.<server>"
    std::string mk;     // the moniker's display name
};

inline constexpr unsigned kSearchServerKinds = 5;
inline constexpr unsigned kSearchCameraKind = 2048;

// The list of the process (cameras; the host key search keeps its own).
std::vector<SFoundCamera>& FoundCameras();

// The user name as the blob takes it: "Administrator" in any letter case is the empty name.
std::u16string SearchUserName(const std::u16string& user);

// Runs the search; S_OK when the wizard ended with OK and the list was read, else the
// failure (no security helper, no engine, wizard cancelled: S_FALSE), with the list as it
// was.
HRESULT SearchHostCameras(const std::u16string& user, const std::u16string& password, QWidget* parent,
                          std::vector<SFoundCamera>& list);
// The same search for other objects: servers of serverKinds, objects of objectKind below
// each (the key search uses kinds 20 and 16384).
HRESULT SearchHostObjects(const std::u16string& user, const std::u16string& password, QWidget* parent,
                          unsigned serverKinds, unsigned objectKind, std::vector<SFoundCamera>& list);
