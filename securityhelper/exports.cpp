// The four entry points of mhcsh. Each one but DllCanUnloadNow runs the module's start work
// first. Nothing thrown inside reaches the caller: it becomes E_OUTOFMEMORY or E_FAIL.
#include "platform/com/comobject.h"
#include "securityhelper/securityhelpermodule.h"

namespace {

CSecurityHelperModule& TheSecurityHelperModule()
{
    static CSecurityHelperModule module;
    return module;
}

}   // namespace

PTZ_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return com_detail::Guard([&] {
        CSecurityHelperModule& module = TheSecurityHelperModule();
        module.EnsureStarted();
        return module.GetClassObject(clsid, riid, ppv);
    });
}

PTZ_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return com_detail::Guard([] { return TheSecurityHelperModule().CanUnloadNow(); });
}

PTZ_COM_EXPORT HRESULT DllRegisterServer()
{
    return com_detail::Guard([] {
        CSecurityHelperModule& module = TheSecurityHelperModule();
        module.EnsureStarted();
        return module.RegisterServer();
    });
}

PTZ_COM_EXPORT HRESULT DllUnregisterServer()
{
    return com_detail::Guard([] {
        CSecurityHelperModule& module = TheSecurityHelperModule();
        module.EnsureStarted();
        return module.UnregisterServer();
    });
}
