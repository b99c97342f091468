#include "configuration/localize/resourcescanner.h"

#include <algorithm>
#include <vector>

namespace {

// The code a handle that names no loaded image gives.
constexpr DWORD kErrorInvalidTargetHandle = 114;

}   // namespace

namespace resutils {

HRESULT CResourceScanner::Scan(HMODULE hModule)
{
    m_hModule = hModule;
    std::vector<ResourceKey> keys;
    if (FAILED(EnumResourceKeys(hModule, keys)))
        return HRESULT_FROM_WIN32(kErrorInvalidTargetHandle);
    if (keys.empty())
        return E_NOT_FOUND;
    for (const ResourceKey& key : keys) {
        const HRESULT hr = OnResource(key);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

}   // namespace resutils

HRESULT CLocalizeEx::CResourceScanner::OnResource(const ResourceKey& key)
{
    m_map[{key.type, key.name}].insert(key.language);
    return S_OK;
}

void CLocalizeEx::CResourceScanner::RemoveSingleLanguage()
{
    std::erase_if(m_map, [](const auto& entry) { return entry.second.size() < 2; });
}

bool CLocalizeEx::CResourceScanner::ApplyLanguage(LANGID language)
{
    // Every resource is checked before anything changes, so a language that one resource
    // lacks never leaves the module half in one language and half in another.
    const bool complete = std::all_of(m_map.begin(), m_map.end(),
                                      [language](const auto& entry) { return entry.second.contains(language); });
    if (!complete)
        return false;
    const bool chosen = SetResourceLanguage(Module(), language);
    return chosen || m_map.empty();
}
