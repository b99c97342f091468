// The four entry points of qvir. Nothing thrown inside reaches the caller.
#include "platform/com/comobject.h"
#include "platform/com/module.h"
#include "releasehelper/interfacesrelease.h"

PTZ_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return com_detail::Guard([&] { return qvir::GetClassObject(clsid, riid, ppv); });
}

// S_FALSE while an object lives or a release thread the keeper holds still runs.
PTZ_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return com_detail::Guard([] { return qvir::CanUnloadNow(); });
}

PTZ_COM_EXPORT HRESULT DllRegisterServer()
{
    return com_detail::Guard([] { return qvir::RegisterModule(); });
}

PTZ_COM_EXPORT HRESULT DllUnregisterServer()
{
    return com_detail::Guard([] { return qvir::UnregisterModule(); });
}
