#include "configuration/localize/resourcescanner.h"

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
