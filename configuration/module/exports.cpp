// The four entry points of mhcfg. Each one but DllCanUnloadNow runs the module's start work
// first, so that work happens on first use rather than when the shared object loads. Nothing
// thrown inside reaches the caller: it becomes E_OUTOFMEMORY or E_FAIL.
#include "configuration/module/configurationmodule.h"
#include "platform/com/comobject.h"

namespace {

CConfigurationModule& TheModule()
{
    static CConfigurationModule module;
    return module;
}

}   // namespace

PTZ_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return com_detail::Guard([&] {
        CConfigurationModule& module = TheModule();
        module.EnsureStarted();
        return module.GetClassObject(clsid, riid, ppv);
    });
}

PTZ_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return com_detail::Guard([] { return TheModule().CanUnloadNow(); });
}

PTZ_COM_EXPORT HRESULT DllRegisterServer()
{
    return com_detail::Guard([] {
        CConfigurationModule& module = TheModule();
        module.EnsureStarted();
        return module.RegisterServer();
    });
}

PTZ_COM_EXPORT HRESULT DllUnregisterServer()
{
    return com_detail::Guard([] {
        CConfigurationModule& module = TheModule();
        module.EnsureStarted();
        return module.UnregisterServer();
    });
}
