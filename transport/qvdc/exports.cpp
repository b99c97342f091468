// The four entry points of qvdc: the transport manager and ProxyManager. Nothing thrown
// inside reaches the caller.
#include "platform/com/classfactory.h"
#include "platform/com/comreg.h"
#include "platform/com/module.h"
#include "transport/qvdc/customchannel.h"
#include "transport/qvdc/proxymanager.h"
#include "transport/qvdc/qvdcommanager.h"

namespace {

constexpr GUID kTransportTypeLib = MakeGuid("{9E2C9419-8D00-4E1C-85CC-24330081A307}");

ClassObjectTable& Classes()
{
    static ClassObjectTable classes{ClassEntry<qvdc::CProxyManager>(qvdc::CLSID_ProxyManager)};
    return classes;
}

// The class keys name a type library the module does not carry; none is registered.
std::vector<RegEntry> QvdcRegistration()
{
    std::vector<RegEntry> entries;
    const struct {
        const CLSID* clsid;
        const char16_t* description;
        const char16_t* progId;
    } classes[] = {{&qvdc::CLSID_QVDCOMManager, u"QVDCOMManager Class", u"QVDCOM.QVDCOMManager"},
                   {&qvdc::CLSID_ProxyManager, u"ProxyManager Class", u"QVDCOM.ProxyManager"}};
    for (const auto& c : classes) {
        ClassRegistration reg;
        reg.clsid = *c.clsid;
        reg.description = c.description;
        reg.versionIndependentProgId = c.progId;
        reg.progId = reg.versionIndependentProgId + u".1";
        reg.threadingModel = u"Both";
        reg.hasAppId = true;
        reg.hasTypeLib = true;
        reg.typeLib = kTransportTypeLib;
        for (auto& e : ClassRegistrationEntries(reg))
            entries.push_back(std::move(e));
    }
    return entries;
}

}   // namespace

PTZ_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return com_detail::Guard([&] {
        if (clsid == qvdc::CLSID_QVDCOMManager)
            return qvdc::CQVDCOMManager::GetClassObject(riid, ppv);
        return Classes().GetClassObject(clsid, riid, ppv);
    });
}

// S_FALSE while an object lives: the manager, its aggregates and stubs hold module locks.
PTZ_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return com_detail::Guard([] { return ModuleLockCount() == 0 ? S_OK : S_FALSE; });
}

PTZ_COM_EXPORT HRESULT DllRegisterServer()
{
    return com_detail::Guard([] { return RegisterEntries(QvdcRegistration()); });
}

PTZ_COM_EXPORT HRESULT DllUnregisterServer()
{
    return com_detail::Guard([] { return UnregisterEntries(QvdcRegistration()); });
}
