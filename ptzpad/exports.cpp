// The four entry points of VeyCtl2. Nothing thrown inside reaches the caller: it becomes
// E_OUTOFMEMORY or E_FAIL.
#include "platform/com/comobject.h"
#include "platform/com/module.h"
#include "ptzpad/rotator2module.h"

PTZ_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return com_detail::Guard([&] { return Rotator2GetClassObject(clsid, riid, ppv); });
}

PTZ_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return com_detail::Guard([] { return ModuleCanUnloadNow(); });
}

PTZ_COM_EXPORT HRESULT DllRegisterServer()
{
    return com_detail::Guard([] { return Rotator2RegisterServer(); });
}

PTZ_COM_EXPORT HRESULT DllUnregisterServer()
{
    return com_detail::Guard([] { return Rotator2UnregisterServer(); });
}
