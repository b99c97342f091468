#pragma once
// CLocalizeEx: chooses the user-interface language of a module's resources from the host
// system's registry values and makes the module's resources resolve to it.
//
// The language comes from HKEY_LOCAL_MACHINE\SOFTWARE\Quorvel\Marnholt, values "lang" (the
// primary language) and "sublang" (the sub-language), both REG_DWORD. A value of another
// type counts as missing.
//
// Each module that links this library (ptz_localize in the wide build for the components,
// ptz_localizea in the narrow build for the programs) has its own copy of the state: the
// cached language, the values read and the flag that a module has been localised. The cache
// is filled by the first successful read and never refreshed, so a change of the values
// takes effect at the next start. A module is localised once per copy; the flag never goes
// back.
//
// Localising is all or nothing: every resource the module carries in two or more languages
// must exist in the chosen language, or nothing changes. Resources carried in one language
// only are left out of the check and keep resolving to that language.
//
// Any thread may call; calls are serialised inside.

#include <map>
#include <set>
#include <utility>

#include "configuration/localize/resourcescanner.h"
#include "platform/base/wintypes.h"
#include "platform/ui/langid.h"
#include "platform/ui/resources.h"

// The host system's key that holds "lang" and "sublang", below HKEY_LOCAL_MACHINE.
inline constexpr char16_t kMarnholtRegistryKey[] = u"SOFTWARE\\Quorvel\\Marnholt";

class CLocalizeEx {
public:
    class CResourceScanner;

    // Makes the module's resources resolve to the chosen language; true when they do so afterwards.
    // - No language chosen (key or a value missing): false, nothing traced, nothing changed.
    // - A module of this copy localised before: "module %s is already localized!\n" under
    //   "error" with the module's file name; false.
    // - A resource in several languages lacks the chosen one: the failure is traced under
    //   "TRASSDO"; false; nothing changed, and a later call may try again.
    static bool LocalizeModule(HMODULE hModule);

    // The chosen language identifier: (lang & 0xFFFF) | ((sublang & 0xFFFF) << 10), so lang
    // 0x19 with sublang 1 gives 1049. 0 when the key or a value is missing; nothing is
    // cached then, and the next call reads again.
    static LANGID GetLanguageId();

    // Back to the state of a fresh start: no cached language, nothing localised. Tests only.
    static void ResetForTesting();
};

// The resources of one module by (type, name), each with the languages it exists in. Lives
// for one LocalizeModule call.
class CLocalizeEx::CResourceScanner : public resutils::CResourceScanner {
public:
    using Languages = std::set<LANGID>;
    using Map = std::map<std::pair<ResourceId, ResourceId>, Languages>;

    // Drops every resource that exists in fewer than two languages.
    void RemoveSingleLanguage();

    // Checks that every resource of the map exists in `language`; only then chooses it for
    // the scanned module. False, with nothing changed, when one lacks it or the module is
    // gone. An empty map succeeds and chooses the language as well.
    bool ApplyLanguage(LANGID language);

    const Map& Resources() const { return m_map; }
    void Clear() { m_map.clear(); }

protected:
    // Files the language under the resource's (type, name); a language filed before stays.
    HRESULT OnResource(const ResourceKey& key) override;

private:
    Map m_map;
};
