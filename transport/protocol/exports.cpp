// The four entry points of mhp. Nothing thrown inside reaches the caller.
#include "platform/com/classfactory.h"
#include "platform/com/comreg.h"
#include "platform/com/module.h"
#include "transport/protocol/mhpinterfaces.h"
#include "transport/protocol/mhpthreads.h"
#include "transport/protocol/protocolobject.h"

namespace {

ClassObjectTable& Classes()
{
    static ClassObjectTable classes{ClassEntry<CMarnholtProtocol>(CLSID_MarnholtProtocol)};
    return classes;
}

std::vector<RegEntry> MhpRegistration()
{
    ClassRegistration reg;
    reg.clsid = CLSID_MarnholtProtocol;
    reg.description = u"MarnholtProtocol Class";
    reg.versionIndependentProgId = kMarnholtProtocolProgId;
    reg.progId = reg.versionIndependentProgId + u".1";
    reg.threadingModel = u"Both";
    return ClassRegistrationEntries(reg);
}

}   // namespace

PTZ_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return com_detail::Guard([&] { return Classes().GetClassObject(clsid, riid, ppv); });
}

// S_FALSE while an object lives or any of the module's threads (the listener, a
// connection's reader) may still run its code.
PTZ_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return com_detail::Guard([] {
        if (ModuleLockCount() != 0)
            return S_FALSE;
        return RunningModuleThreads() == 0 ? S_OK : S_FALSE;
    });
}

PTZ_COM_EXPORT HRESULT DllRegisterServer()
{
    return com_detail::Guard([] { return RegisterEntries(MhpRegistration()); });
}

PTZ_COM_EXPORT HRESULT DllUnregisterServer()
{
    return com_detail::Guard([] { return UnregisterEntries(MhpRegistration()); });
}
