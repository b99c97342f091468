/*
 * Describes IHostKey to the table-driven proxy/stub framework and makes that description reachable
 * through COM. The interface description ties together the method table, the proxy class and the
 * functions that make and delete a proxy. CreateHostKeyPSFactory builds a factory from it for one
 * caller, while RegisterHostKeyProxyStub registers such a factory in the process and writes the
 * registry key that leads to it.
 */
#include "platform/host/hostkey.h"

#include <mutex>

#include "platform/com/activation.h"
#include "platform/com/psframework.h"
#include "platform/com/taskmem.h"
#include "platform/registry/registry.h"

namespace hostkey_detail {

class CHostKeyProxy : public IHostKey, public ProxyPart {
public:
    virtual ~CHostKeyProxy() = default;
    PTZ_PROXY_UNKNOWN()
    STDMETHODIMP GetState(LONG* state) override { return Caller{m_core, 0}(state); }
};

void* MakeKeyProxy(ProxyCore* core)
{
    auto* p = new CHostKeyProxy;
    p->m_core = core;
    // The pointer becomes void* as an IHostKey, and DeleteKeyProxy casts back through the same
    // base; with two base classes another route could yield a different address.
    return static_cast<IHostKey*>(p);
}

void DeleteKeyProxy(void* itf)
{
    delete static_cast<CHostKeyProxy*>(static_cast<IHostKey*>(itf));
}

const MethodDesc kKeyMethods[] = {
    {"GetState", "oL", nullptr, &StubCall<&IHostKey::GetState>},
};

const InterfaceDesc kKeyDesc{IIDOf<IHostKey>(), u"IHostKey", 4, kKeyMethods, {}, &MakeKeyProxy, &DeleteKeyProxy};
const InterfaceDesc* const kKeyDescs[] = {&kKeyDesc};

std::u16string GuidText(const GUID& guid)
{
    LPOLESTR text = nullptr;
    StringFromCLSID(guid, &text);
    std::u16string result(text ? text : u"");
    CoTaskMemFree(text);
    return result;
}

}   // namespace hostkey_detail

HRESULT CreateHostKeyPSFactory(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IPSFactoryBuffer* factory = nullptr;
    const HRESULT hr = CreateTablePSFactory(hostkey_detail::kKeyDescs, &factory);
    if (FAILED(hr))
        return hr;
    *out = factory;
    return S_OK;
}

HRESULT RegisterHostKeyProxyStub()
{
    static std::mutex lock;
    static bool registered = false;
    std::lock_guard guard(lock);
    if (!registered) {
        IPSFactoryBuffer* factory = nullptr;
        HRESULT hr = CreateTablePSFactory(hostkey_detail::kKeyDescs, &factory);
        if (FAILED(hr))
            return hr;
        DWORD cookie = 0;
        hr = CoRegisterClassObject(CLSID_HostKeyPS, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        // The class registration holds its own reference, so ours ends here whether or not
        // registering succeeded.
        factory->Release();
        if (FAILED(hr))
            return hr;
        // Set only after success, so a failed attempt is repeated by the next call.
        registered = true;
    }
    // Written on every call, not just the first, so a registry switched since then gets the key
    // too.
    CRegKey key;
    if (key.Create(HKEY_CLASSES_ROOT,
                   u"Interface\\" + hostkey_detail::GuidText(IIDOf<IHostKey>()) + u"\\ProxyStubClsid32") !=
            ERROR_SUCCESS ||
        key.SetStringValue(nullptr, hostkey_detail::GuidText(CLSID_HostKeyPS)) != ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}
