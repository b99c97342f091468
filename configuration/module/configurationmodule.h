#pragma once
// CConfigurationModule: the module object of the component mhcfg. It serves the class objects,
// answers whether the module may be unloaded, registers and unregisters the module, and does
// the module's start work on first use: loading the shared object runs none of it.
//
// Start work (EnsureStarted), once per module object, on whichever thread comes first:
// 1. register the module's resource table under the name "mhcfg" with the module's own file
//    and make it this module's resource handle (AfxGetResourceHandle);
// 2. localise it (CLocalizeEx::LocalizeModule); the result is not used and the module goes on
//    in the language it resolves to.
// The exported entry points run it before their own work, except DllCanUnloadNow, which
// needs nothing of it.
//
// Any thread may call every method.

#include <mutex>
#include <vector>

#include "configuration/module/registration.h"
#include "platform/com/classfactory.h"
#include "platform/ui/resources.h"

class CConfigurationModule {
public:
    CConfigurationModule();
    CConfigurationModule(const CConfigurationModule&) = delete;
    CConfigurationModule& operator=(const CConfigurationModule&) = delete;

    // The module's resource handle, after the start work has run; null when the work could not
    // be done (no memory), in which case the next call tries again.
    HINSTANCE EnsureStarted() noexcept;

    // DllGetClassObject: E_POINTER for a null ppv, CLASS_E_CLASSNOTAVAILABLE for a class the
    // module does not serve. The proxy/stub class (configuration/proxystub) answers with a new
    // IPSFactoryBuffer; a class of the table gets its class object, created once under the
    // table's lock and kept.
    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
    // DllCanUnloadNow: S_OK when no object, class-object lock, proxy/stub factory, proxy or
    // stub of the module lives (each holds a module lock).
    HRESULT CanUnloadNow() const;
    // DllRegisterServer / DllUnregisterServer (registration.h).
    [[nodiscard]] HRESULT RegisterServer();
    [[nodiscard]] HRESULT UnregisterServer();

    // The classes of the table in table order, with their ProgIDs and descriptions.
    static const std::vector<ConfigurationClassInfo>& Classes();

private:
    std::once_flag m_started;
    HINSTANCE m_hInstance = nullptr;
    ClassObjectTable m_classes;
};

// The resource items of mhcfg: its string table and the dialogs and bitmaps of its user
// interface, in the languages their texts exist in.
std::vector<ResourceItem> ConfigurationResourceItems();
