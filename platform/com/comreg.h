#pragma once
// Registration of a module's classes under HKEY_CLASSES_ROOT, declared as a list of keys
// with values. A module builds its list (by hand or with the helpers below) and passes
// it to RegisterEntries from DllRegisterServer and to UnregisterEntries from
// DllUnregisterServer.
//
// Rules:
// - Registering creates every listed key (and its missing parents) and sets its value.
//   A key marked kRegForceRemove is first deleted with everything below it, so it holds
//   exactly what the list says.
// - Unregistering deletes every listed key with everything below it, except keys marked
//   kRegNoRemove: of those only the listed value is removed, the key stays.
// - The shared roots CLSID, Interface, TypeLib, AppID, Component Categories and
//   FileType are never deleted or replaced, whatever the flags say; an empty path is
//   refused (E_INVALIDARG).
// - Placeholders %NAME% in paths and values are replaced from the replacement list
//   ("%%" is a single '%'); an unknown placeholder fails with E_INVALIDARG before any
//   change is made. %MODULE% defaults to the module's own path (CurrentModulePath).
// - A failing registry call ends the work with HRESULT_FROM_WIN32 of its code. Keys or
//   values that are already absent do not count as failures when unregistering.

#include <string>
#include <utility>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

enum RegEntryFlags : DWORD {
    kRegNone = 0,
    kRegForceRemove = 1,   // replaced whole at registration
    kRegNoRemove = 2,      // kept at unregistration (only the listed value goes)
};

struct RegEntry {
    std::u16string key;          // under HKEY_CLASSES_ROOT, '\'-separated
    bool hasValue = false;       // false: the key only
    std::u16string valueName;    // "" is the key's default value
    std::u16string value;        // REG_SZ text, or the decimal number for REG_DWORD
    DWORD type = 1;              // REG_SZ or REG_DWORD
    DWORD flags = kRegNone;
};

// Shorthands for list entries.
RegEntry RegKey(std::u16string key, DWORD flags = kRegNone);
RegEntry RegValue(std::u16string key, std::u16string valueName, std::u16string value, DWORD flags = kRegNone);
RegEntry RegDefault(std::u16string key, std::u16string value, DWORD flags = kRegNone);

using RegReplacements = std::vector<std::pair<std::u16string, std::u16string>>;   // name without '%'

HRESULT RegisterEntries(const std::vector<RegEntry>& entries, const RegReplacements& replacements = {});
HRESULT UnregisterEntries(const std::vector<RegEntry>& entries, const RegReplacements& replacements = {});

// The keys of one in-process class:
//   <ProgID>                      = description; CLSID = {clsid}
//   <VersionIndependentProgID>    = description; CLSID = {clsid}; CurVer = <ProgID>
//   CLSID\{clsid}                 = description (replaced whole; CLSID itself is kept)
//     ProgID, VersionIndependentProgID, InprocServer32 = %MODULE% with ThreadingModel,
//     value AppID (when set), TypeLib (when set)
struct ClassRegistration {
    CLSID clsid{};
    std::u16string description;
    std::u16string progId;                     // versioned, such as "Configuration.ConfigRoot.1"; may be empty
    std::u16string versionIndependentProgId;   // such as "Configuration.ConfigRoot"; may be empty
    std::u16string threadingModel = u"Both";   // empty: no ThreadingModel value
    bool hasAppId = false;
    std::u16string appId;                      // the AppID value's text (may be empty)
    bool hasTypeLib = false;
    GUID typeLib{};
};
std::vector<RegEntry> ClassRegistrationEntries(const ClassRegistration& reg);

// AppID\{appid} = name; AppID\<moduleFileName> with value AppID = {appid}. AppID is kept.
std::vector<RegEntry> AppIdRegistrationEntries(const GUID& appId, std::u16string name, std::u16string moduleFileName);

// Interface\{iid} = name; NumMethods, ProxyStubClsid32 = {proxyStub}. Interface is kept.
std::vector<RegEntry> InterfaceRegistrationEntries(const IID& iid, std::u16string name, int numMethods,
                                                   const CLSID& proxyStub);

// TypeLib\{libid}\<version> = description; 0\win32 = %MODULE%; FLAGS = 0; HELPDIR = "".
// TypeLib is kept.
std::vector<RegEntry> TypeLibRegistrationEntries(const GUID& libId, std::u16string version,
                                                 std::u16string description);
