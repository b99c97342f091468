// The entry points of qvrps: the proxy/stub factory under its class id, and the registration
// of every interface (name, method count, proxy/stub class, the pairing of synchronous and
// asynchronous forms) with the class as an in-process server, threading model Both.
#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/comreg.h"
#include "platform/com/module.h"
#include "proxystub/qvrpstables.h"

namespace qvrps_exports {

std::vector<RegEntry> Entries()
{
    ClassRegistration cls;
    cls.clsid = CLSID_QvrpsProxyStub;
    cls.description = u"PSFactoryBuffer";
    std::vector<RegEntry> all = ClassRegistrationEntries(cls);
    for (const QvrpsRegistration& r : QvrpsRegistrations()) {
        auto e = InterfaceRegistrationEntries(r.iid, r.name, r.slots, CLSID_QvrpsProxyStub);
        all.insert(all.end(), e.begin(), e.end());
        if (r.pair != IID{}) {
            const bool async = std::u16string_view(r.name).starts_with(u"Async");
            all.push_back(RegDefault(u"Interface\\" + GuidToString16(r.iid) +
                                         (async ? u"\\SynchronousInterface" : u"\\AsynchronousInterface"),
                                     GuidToString16(r.pair)));
        }
    }
    return all;
}

}   // namespace qvrps_exports

PTZ_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return com_detail::Guard([&]() -> HRESULT {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (clsid != CLSID_QvrpsProxyStub)
            return CLASS_E_CLASSNOTAVAILABLE;
        IPSFactoryBuffer* f = nullptr;
        HRESULT hr = CreateTablePSFactory(QvrpsInterfaces(), &f);
        if (FAILED(hr))
            return hr;
        hr = f->QueryInterface(riid, ppv);
        f->Release();
        return hr;
    });
}

PTZ_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return ModuleCanUnloadNow();
}

PTZ_COM_EXPORT HRESULT DllRegisterServer()
{
    return com_detail::Guard([] { return RegisterEntries(qvrps_exports::Entries()); });
}

PTZ_COM_EXPORT HRESULT DllUnregisterServer()
{
    return com_detail::Guard([] { return UnregisterEntries(qvrps_exports::Entries()); });
}
