// The test component mhcfgps_testhost: the class TestConfigHost and the proxy/stub class of
// its interface.
#include "configuration/proxystub/tests/peer/confighost.h"

#include <mutex>

#include "platform/com/classfactory.h"
#include "platform/com/comobject.h"
#include "platform/com/module.h"
#include "platform/com/psframework.h"

namespace confighost_detail {

// Serves one process-wide IConfigRoot to callers and supplies the proxy and stub of the interface
// that hands it out. Requests enter through DllGetClassObject: the proxy/stub class id gets a
// factory built from the descriptor table, and other ids go to the class table. The host objects
// keep no document of their own. They read and replace g_served under g_lock, so what one object
// stores, another one returns.
class HostProxy : public ITestConfigHost, public ProxyPart {
public:
    virtual ~HostProxy() = default;
    PTZ_PROXY_UNKNOWN()
    STDMETHODIMP GetConfigRoot(IConfigRoot** root) override { return Caller{m_core, 0}(root); }
    STDMETHODIMP SetConfigRoot(IConfigRoot* root) override { return Caller{m_core, 1}(root); }
};

void* MakeHostProxy(ProxyCore* core)
{
    auto* p = new HostProxy;
    p->m_core = core;
    return static_cast<ITestConfigHost*>(p);
}

void DeleteHostProxy(void* itf)
{
    // The cast goes through ITestConfigHost because that is the pointer MakeHostProxy returned;
    // with two bases, casting the void pointer straight to HostProxy need not give the object's
    // address.
    delete static_cast<HostProxy*>(static_cast<ITestConfigHost*>(itf));
}

// The entries stand in the order of the numbers HostProxy passes to Caller: 0 for GetConfigRoot, 1
// for SetConfigRoot.
const MethodDesc kMethods[] = {
    {"GetConfigRoot", "oI", &IID_IConfigRoot, &StubCall<&ITestConfigHost::GetConfigRoot>},
    {"SetConfigRoot", "I", &IID_IConfigRoot, &StubCall<&ITestConfigHost::SetConfigRoot>},
};
const InterfaceDesc kDesc{IIDOf<ITestConfigHost>(), u"ITestConfigHost", 5, kMethods, {}, &MakeHostProxy,
                          &DeleteHostProxy};
const InterfaceDesc* const kDescs[] = {&kDesc};

std::mutex g_lock;
// Holds one reference of its own while not null; read and written under g_lock.
IConfigRoot* g_served = nullptr;

class CTestConfigHost : public ComObjectRoot, public ITestConfigHost {
public:
    BEGIN_COM_MAP(CTestConfigHost)
        COM_INTERFACE_ENTRY(ITestConfigHost)
    END_COM_MAP()

    STDMETHODIMP GetConfigRoot(IConfigRoot** root) override
    {
        if (!root)
            return E_POINTER;
        std::lock_guard guard(g_lock);
        *root = g_served;
        if (!g_served)
            return E_UNEXPECTED;
        // Taken while the lock is held: otherwise a SetConfigRoot on another thread could release
        // the last reference between the read and this call.
        g_served->AddRef();
        return S_OK;
    }
    STDMETHODIMP SetConfigRoot(IConfigRoot* root) override
    {
        // The new reference comes before the old one is dropped, so storing the document already
        // served cannot destroy it.
        if (root)
            root->AddRef();
        IConfigRoot* old = nullptr;
        {
            std::lock_guard guard(g_lock);
            old = g_served;
            g_served = root;
        }
        // Released outside the lock, as the last release may run the document's teardown.
        if (old)
            old->Release();
        return S_OK;
    }
};

ClassObjectTable& Classes()
{
    static ClassObjectTable classes{ClassEntry<CTestConfigHost>(CLSID_TestConfigHost)};
    return classes;
}

}   // namespace confighost_detail

PTZ_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return com_detail::Guard([&]() -> HRESULT {
        if (clsid != CLSID_TestConfigHostPS)
            return confighost_detail::Classes().GetClassObject(clsid, riid, ppv);
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        IPSFactoryBuffer* factory = nullptr;
        HRESULT hr = CreateTablePSFactory(confighost_detail::kDescs, &factory);
        if (FAILED(hr))
            return hr;
        hr = factory->QueryInterface(riid, ppv);
        // Drops the creation reference; after a successful query the caller's pointer keeps the
        // factory alive, after a failed one it goes here.
        factory->Release();
        return hr;
    });
}

PTZ_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return ModuleCanUnloadNow();
}
