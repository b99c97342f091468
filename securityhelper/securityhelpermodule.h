#pragma once
// The module object of the component mhcsh: its class object, unload answer, registration and
// resource table. Loading the shared object does no work; the resource table is registered on
// first use. Any thread may call every method.

#include <mutex>
#include <vector>

#include "platform/com/classfactory.h"
#include "platform/ui/resources.h"

class CSecurityHelperModule {
public:
    CSecurityHelperModule();
    CSecurityHelperModule(const CSecurityHelperModule&) = delete;
    CSecurityHelperModule& operator=(const CSecurityHelperModule&) = delete;

    // Registers the resource table under the name "mhcsh" once; its handle, or null when it
    // could not be built (no memory), in which case the next call tries again.
    HINSTANCE EnsureStarted() noexcept;

    // DllGetClassObject: E_POINTER for a null ppv, CLASS_E_CLASSNOTAVAILABLE for any class but
    // SecurityHelper.
    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
    // DllCanUnloadNow: S_OK when no object and no class-object lock lives.
    HRESULT CanUnloadNow() const;
    // DllRegisterServer / DllUnregisterServer (registration.h).
    [[nodiscard]] HRESULT RegisterServer();
    [[nodiscard]] HRESULT UnregisterServer();

private:
    std::once_flag m_started;
    HINSTANCE m_hInstance = nullptr;
    ClassObjectTable m_classes;
};

// The resource items of mhcsh: string 100, its project name "Custodex".
std::vector<ResourceItem> SecurityHelperResourceItems();
