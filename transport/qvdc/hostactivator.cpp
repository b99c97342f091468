/*
 * Turns a request for a class on a named computer into a local class factory and leaves the remote
 * work to the transport manager. ActivateOnHostServer checks the name, builds the connection
 * string and stores it with the CLSID in a new factory. Port and string are therefore fixed when
 * the factory is made, while the manager is activated in each CreateInstance that gets past its
 * argument checks. Init has to run before the factory is handed out, because CreateInstance uses
 * both fields as they are.
 */
#include "transport/qvdc/hostactivator.h"

#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/classfactory.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/serveractivator.h"
#include "platform/registry/registry.h"
#include "transport/protocol/mhpsettings.h"
#include "transport/qvdc/qvdcommanager.h"

namespace qvdc {

namespace {

// An empty name passes, so the caller substitutes its default first. A colon is refused, which
// rules out "srv:80" and IPv6 literals such as "::1".
bool IsAllowedComputerName(std::u16string_view name)
{
    if (name.size() > 255)
        return false;
    for (const char16_t c : name) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                             c == u'.' || c == u'-' || c == u'_';
        if (!allowed)
            return false;
    }
    return true;
}

// The class object handed to the caller: every creation goes to the host server.
class CHostServerClassFactory : public ComObjectRoot, public IClassFactory {
public:
    BEGIN_COM_MAP(CHostServerClassFactory)
        COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()
    DECLARE_NOT_AGGREGATABLE(CHostServerClassFactory)

    void Init(const CLSID& clsid, std::u16string connection)
    {
        m_clsid = clsid;
        m_connection = std::move(connection);
    }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        ComPtr<IQVDCOMManager> manager;
        HRESULT hr = CoCreateInstance(CLSID_QVDCOMManager, nullptr, CLSCTX_INPROC_SERVER, IIDOf<IQVDCOMManager>(),
                                      reinterpret_cast<void**>(&manager));
        if (FAILED(hr))
            return hr;
        if (!manager)
            return E_UNEXPECTED;
        // The manager takes a BSTR, so the stored string is copied into one for the call and freed
        // afterwards whether or not the creation succeeded.
        BSTR connection = SysAllocStringLen(m_connection.data(), static_cast<UINT>(m_connection.size()));
        if (!connection)
            return E_OUTOFMEMORY;
        hr = manager->CreateInstance(connection, m_clsid, riid, 0, ppv);
        SysFreeString(connection);
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    CLSID m_clsid{};
    std::u16string m_connection;
};

}   // namespace

// Reads the registry on each call, so a changed port reaches the next factory but not those
// already made.
DWORD HostServerPort()
{
    CRegKey key;
    DWORD port = 0;
    if (key.Open(HKEY_LOCAL_MACHINE, kMhpSettingsKey, KEY_READ) != ERROR_SUCCESS ||
        key.QueryDWORDValue(u"HostServerPort", port) != ERROR_SUCCESS || port == 0 || port > 65535)
        return kDefaultHostServerPort;
    return port;
}

HRESULT HostServerConnectionString(const char16_t* computer, std::u16string& connection)
{
    std::u16string_view name = computer ? std::u16string_view(computer) : std::u16string_view();
    if (name.empty())
        name = u"127.0.0.1";
    if (!IsAllowedComputerName(name))
        return E_INVALIDARG;
    const std::string port = std::to_string(HostServerPort());
    connection = u"{MHOLT|host{http://" + std::u16string(name) + u":" + std::u16string(port.begin(), port.end()) + u"}}";
    return S_OK;
}

HRESULT ActivateOnHostServer(REFCLSID clsid, const char16_t* computer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    std::u16string connection;
    HRESULT hr = HostServerConnectionString(computer, connection);
    if (FAILED(hr))
        return hr;
    ComObject<CHostServerClassFactory>* factory = nullptr;
    hr = CreateComObject(&factory);
    if (FAILED(hr))
        return hr;
    factory->Init(clsid, std::move(connection));
    // QueryInterface takes the caller's reference and Release then drops the one from creation, so
    // a riid the factory does not support leaves no object behind.
    hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

void InstallHostServerActivator()
{
    (void)com_exports::SetServerActivator(&ActivateOnHostServer);
}

void RemoveHostServerActivator()
{
    if (com_exports::GetServerActivator() == &ActivateOnHostServer)
        (void)com_exports::SetServerActivator(nullptr);
}

}   // namespace qvdc
