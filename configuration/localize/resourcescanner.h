#pragma once
// Walking a module's resource table, and the localisation helper's map built from it.

#include <map>
#include <set>
#include <utility>

#include "configuration/localize/localizeex.h"
#include "platform/base/hresult.h"
#include "platform/ui/resources.h"

namespace resutils {

// Visits every resource of a module, one language of one resource per call.
class CResourceScanner {
public:
    virtual ~CResourceScanner() = default;

    // Calls OnResource for every item of the module in table order (type, name, language).
    // HRESULT_FROM_WIN32(ERROR_INVALID_TARGET_HANDLE) for a handle that names no module,
    // E_NOT_FOUND for a module without resources, else S_OK or the first failure of
    // OnResource, which ends the walk.
    HRESULT Scan(HMODULE hModule);

    HMODULE Module() const { return m_hModule; }

protected:
    virtual HRESULT OnResource(const ResourceKey& key) = 0;

private:
    HMODULE m_hModule = nullptr;
};

}   // namespace resutils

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
