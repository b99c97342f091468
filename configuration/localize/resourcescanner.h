#pragma once
// Walking a module's resource table.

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
