/*
 * Provides the process's single transport manager and the entry points that turn a connection text
 * or an exported handle into a proxy. The class factory and the unmarshal path both go through
 * CreateOrGet, which builds the manager on first use and then shares it. Creating or connecting
 * follows one path: get a connection from the channel object, make an aggregate, initialise it
 * over that connection, then query the wanted interface. The factory lock guards the instance
 * pointer and the drop to zero references; the last Release shuts the parts down outside it.
 */
#include "transport/qvdc/qvdcommanager.h"

#include <cstring>
#include <new>
#include <string>

#include "trace/trace.h"
#include "platform/base/textconv.h"
#include "platform/com/classfactory.h"
#include "platform/com/module.h"
#include "platform/registry/registry.h"
#include "transport/qvdc/proxyaggregate.h"
#include "transport/qvdc/proxymanager.h"
#include "transport/qvdc/stub.h"
#include "transport/qvdc/workitems.h"

namespace qvdc {

namespace {

// The mutex is allocated and not destroyed, so a Release that comes late in process exit, after
// static destructors have begun, still finds a valid lock.
std::mutex& FactoryLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}
CQVDCOMManager* g_instance = nullptr;  // guarded by FactoryLock()

// The setting counts only as a non-zero REG_DWORD: 8 sets the maximum to 8, while a missing value,
// a 0 or the string "8" leaves the pool as it was.
void ApplyThreadPoolMaxSize()
{
    CRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Marnholt", KEY_READ) != ERROR_SUCCESS)
        return;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegQueryValueEx(key, u"ThreadPoolMaxSize", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(value) || value == 0)
        return;
    SetTransportPoolMaximum(value);
}

// A stateless factory with static lifetime. Its CreateInstance hands out the shared manager, so
// repeated calls do not make separate objects.
class CManagerClassFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IIDOf<IClassFactory>())
            return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        // No AddRef is needed here, since the reference count below is fixed.
        return S_OK;
    }
    // Constant counts: the object is static, so no Release may reach zero and delete it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        return CQVDCOMManager::CreateOrGet(outer, riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

}  // namespace

// The module is locked for as long as a manager object exists. A manager whose construction fails
// unlocks it again through the destructor.
CQVDCOMManager::CQVDCOMManager()
{
    ModuleLock();
}

CQVDCOMManager::~CQVDCOMManager()
{
    ModuleUnlock();
}

// Builds the parts in order of dependence. The request server uses the channel object's deferred
// work, and it is installed before the reverse interfaces start, so that incoming requests find a
// server. Failure to start those interfaces is not fatal. After an error, CreateOrGet cleans up
// through Shutdown.
HRESULT CQVDCOMManager::FinalConstruct()
{
    HRESULT hr = CreateComObject(&m_channels);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // An allocation failure is turned into an HRESULT here, because an exception must not cross a
    // COM boundary.
    try {
        m_server = std::make_shared<CStubRequestServer>(&m_channels->Deferred());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_channels->SetRequestServer(m_server);
    (void)m_channels->InitReverseInterfaces();
    ApplyThreadPoolMaxSize();
    InstallProxyManagerHooks();
    return S_OK;
}

// Takes the parts down in reverse. A null m_channels means nothing was built or everything is
// already gone. The server is detached before the channel object is released, because it was
// constructed with a reference to that object's deferred work.
void CQVDCOMManager::Shutdown()
{
    if (!m_channels)
        return;
    (void)m_channels->StopReverseInterfaces();
    // Still null when FinalConstruct ran out of memory while making it.
    if (m_server)
        m_server->Detach();
    // Objects served to other processes go with the last manager.
    CStub::CloseAll();
    m_channels->Release();
    m_channels = nullptr;
}

// Lets the unmarshal code reach the manager without holding one. The local reference keeps the
// manager alive for the length of the connect.
HRESULT ConnectToExportedObject(DWORD handle, REFIID riid, const char* address, DWORD cbAddress, void** ppv)
{
    ComPtr<IQVDCOMManager> manager;
    HRESULT hr = CQVDCOMManager::CreateOrGet(nullptr, IIDOf<IQVDCOMManager>(), reinterpret_cast<void**>(&manager));
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return manager->ConnectToObject(handle, riid, address, cbAddress, ppv);
}

// Runs entirely under the factory lock, so two threads asking at once get the same manager: the
// second waits until the first has finished building it.
HRESULT CQVDCOMManager::CreateOrGet(IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    std::lock_guard guard(FactoryLock());
    if (g_instance)
        return g_instance->QueryInterface(riid, ppv);
    auto* created = new (std::nothrow) CQVDCOMManager;
    if (!created)
        return E_OUTOFMEMORY;
    HRESULT hr = created->FinalConstruct();
    // Deleted directly, not through Release, which would take the factory lock this thread already
    // holds and block on it.
    if (FAILED(hr)) {
        created->Shutdown();
        delete created;
        return TRACE_FAILED_HR(hr);
    }
    hr = created->QueryInterface(riid, ppv);
    if (FAILED(hr)) {
        created->Shutdown();
        delete created;
        return hr;
    }
    // Published only once construction and the query have both succeeded. The pointer is not
    // counted; the reference from QueryInterface belongs to the caller, and the last Release
    // clears the pointer.
    g_instance = created;
    return S_OK;
}

// The factory is built on the first request and lives until the process ends.
HRESULT CQVDCOMManager::GetClassObject(REFIID riid, void** ppv)
{
    static CManagerClassFactory factory;
    return factory.QueryInterface(riid, ppv);
}

STDMETHODIMP CQVDCOMManager::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IIDOf<IQVDCOMManager>()) {
        *ppv = static_cast<IQVDCOMManager*>(this);
        AddRef();
        return S_OK;
    }
    // Answered by the channel object, and only between FinalConstruct and Shutdown.
    if (riid == IIDOf<IChannelManager>() && m_channels)
        return m_channels->QueryInterface(riid, ppv);
    return E_NOINTERFACE;
}

// Needs no lock: the caller either owns a reference already or, in CreateOrGet, holds the factory
// lock.
STDMETHODIMP_(ULONG) CQVDCOMManager::AddRef()
{
    return m_refs.fetch_add(1) + 1;
}

STDMETHODIMP_(ULONG) CQVDCOMManager::Release()
{
    {
        // The decrement and the clearing of g_instance form one step under the lock. Otherwise
        // CreateOrGet could hand out the manager after its count fell from 1 to 0 and just before
        // it is deleted.
        std::lock_guard guard(FactoryLock());
        const ULONG n = m_refs.fetch_sub(1) - 1;
        if (n != 0)
            return n;
        if (g_instance == this)
            g_instance = nullptr;
    }
    // Out of the class object's lock: the shutdown waits for the worker and the listener.
    Shutdown();
    delete this;
    return 0;
}

// Creates an object of clsid at the far end of the connection. A null connection text is passed on
// to the aggregate as an empty string.
STDMETHODIMP CQVDCOMManager::CreateInstance(BSTR connection, REFCLSID clsid, REFIID riid, DWORD, void** ppv)
{
    if (!ppv)
        return TRACE_FAILED_CHECK(ppv, E_POINTER);
    *ppv = nullptr;
    ComPtr<IConnectionEx> spConnection;
    HRESULT hr = m_channels->GetConnection(connection, &spConnection);
    if (FAILED(hr))
        return hr;
    ComObject<CProxyAggregate>* aggregate = nullptr;
    hr = CreateComObject(&aggregate);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // Owns the creation reference: if initialising or the final query fails, leaving the method
    // releases the aggregate, whose FinalRelease closes what was opened.
    ComPtr<IMarshal> keep;
    keep.Attach(static_cast<IMarshal*>(aggregate));
    hr = aggregate->Initialize(spConnection.Get(), clsid, connection ? std::u16string(connection) : std::u16string());
    // Connection errors go back without a trace entry, since the caller is expected to deal with
    // them.
    if (FAILED(hr))
        return IsConnectionError(hr) ? hr : TRACE_FAILED_HR(hr);
    return keep->QueryInterface(riid, ppv);
}

STDMETHODIMP CQVDCOMManager::ConnectToObject(DWORD handle, REFIID riid, const char* address, DWORD cbAddress,
                                             void** ppv)
{
    if (!ppv || !address)
        return TRACE_FAILED_CHECK(ppv && szAddress, E_POINTER);
    *ppv = nullptr;
    // The length is bounded by cbAddress, so an address without a terminator is not read past its
    // end. For "abc" with its terminator and cbAddress 4, the length is 3.
    const std::size_t length = strnlen(address, cbAddress);
    CComBSTR text(Utf8ToUtf16(std::string_view(address, length)).c_str());
    ComPtr<IConnectionEx> spConnection;
    HRESULT hr = m_channels->GetConnection(text, &spConnection);
    if (FAILED(hr))
        return IsConnectionError(hr) ? hr : TRACE_FAILED_HR(hr);
    ComObject<CProxyAggregate>* aggregate = nullptr;
    hr = CreateComObject(&aggregate);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    ComPtr<IMarshal> keep;
    keep.Attach(static_cast<IMarshal*>(aggregate));
    // The aggregate gets the original bytes with the full cbAddress, terminator included, so a
    // reference marshalled from it later carries the same address data as the one received.
    hr = aggregate->Initialize(spConnection.Get(), handle, reinterpret_cast<const BYTE*>(address), cbAddress);
    // A failure from either step is traced once below, and keep releases the aggregate on return.
    if (SUCCEEDED(hr))
        hr = keep->QueryInterface(riid, ppv);
    if (FAILED(hr))
        TraceMessage(TRACE_POS(), u"FAILED(hr)", u"hr=0x%x\n", static_cast<DWORD>(hr));
    return hr;
}

STDMETHODIMP CQVDCOMManager::GetLocalMoniker(BSTR* address)
{
    return m_channels->GetLocalMoniker(address);
}

}  // namespace qvdc
