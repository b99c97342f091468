// The four entry points of qvmk. Nothing thrown inside reaches the caller: it becomes
// E_OUTOFMEMORY or E_FAIL.
#include "monikers/monikermodule.h"
#include "platform/com/comobject.h"

PTZ_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return com_detail::Guard([&] { return TheMonikerModule().GetClassObject(clsid, riid, ppv); });
}

PTZ_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return com_detail::Guard([] { return TheMonikerModule().CanUnloadNow(); });
}

PTZ_COM_EXPORT HRESULT DllRegisterServer()
{
    return com_detail::Guard([] { return TheMonikerModule().RegisterServer(); });
}

PTZ_COM_EXPORT HRESULT DllUnregisterServer()
{
    return com_detail::Guard([] { return TheMonikerModule().UnregisterServer(); });
}
