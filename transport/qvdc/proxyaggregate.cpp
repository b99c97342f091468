/*
 * Turns calls on a local object into messages on one connection and matches the answers to the
 * waiting threads. An aggregate is first tied to its connection, then sends a create or connect
 * request, and after that makes interface proxies on demand. Outgoing requests carry a key from
 * the table of pending receivers, and the connection's receiver hands incoming messages to that
 * table, which wakes the thread that waits on the key. The main lock guards the connection, the
 * reference data and the proxy map. When the connection ends, waiters are woken first and the
 * connection is let go afterwards.
 */
#include "transport/qvdc/proxyaggregate.h"

#include <cstring>
#include <utility>

#include "trace/trace.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/callcancel.h"
#include "platform/com/taskmem.h"
#include "platform/registry/registry.h"
#include "transport/qvdc/callobject.h"
#include "transport/qvdc/exportquota.h"
#include "transport/qvdc/interfaceproxy.h"
#include "transport/qvdc/transportmessages.h"

namespace qvdc {

namespace {

// The text from StringFromIID belongs to the task allocator, so it is copied into the string and
// then freed. A failure gives "?", which keeps trace output usable; as a registry path it names no
// interface key, so a lookup built on it ends in an error.
std::u16string IidText(const GUID& guid)
{
    LPOLESTR text = nullptr;
    if (FAILED(StringFromIID(guid, &text)) || !text)
        return u"?";
    std::u16string result(text);
    CoTaskMemFree(text);
    return result;
}

// The header's id of the sending thread, asked of the system once per thread.
DWORD SendingThreadId()
{
    thread_local const DWORD id = CoGetCallThreadId();
    return id;
}

// Guards both the pointer and the map behind it, and stays held during the registry reads of a
// lookup.
std::mutex g_pairLock;
std::map<GUID, GUID>* g_pairs = nullptr;  // made on first use, kept for the process

}  // namespace

// Answers from the cache when it can, otherwise reads the registry. Failures are not cached, so an
// interface registered later in the process's life is found by the next lookup.
HRESULT LookupInterfacePair(REFIID iid, IID* partner)
{
    if (!partner)
        return TRACE_FAILED_CHECK(pPartner, E_POINTER);
    std::lock_guard guard(g_pairLock);
    if (!g_pairs)
        g_pairs = new std::map<GUID, GUID>;
    auto it = g_pairs->find(iid);
    if (it != g_pairs->end()) {
        *partner = it->second;
        return S_OK;
    }
    // This pair is answered in code and needs no registry entry.
    if (iid == IIDOf<AsyncIUnknown>()) {
        *partner = IID_IUnknown;
        (*g_pairs)[iid] = IID_IUnknown;
        return S_OK;
    }
    CRegKey key;
    LONG rc = key.Open(HKEY_CLASSES_ROOT, u"Interface\\" + IidText(iid), KEY_READ);
    if (rc != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(rc);
    CRegKey sub;
    // The same lookup works from either side of a pair: an asynchronous IID is expected to have
    // the first subkey, a synchronous one the second. If both opens fail, the caller gets the
    // error of the second.
    rc = sub.Open(key, u"SynchronousInterface", KEY_READ);
    if (rc != ERROR_SUCCESS)
        rc = sub.Open(key, u"AsynchronousInterface", KEY_READ);
    if (rc != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(rc);
    std::u16string text;
    rc = sub.QueryStringValue(nullptr, text);
    if (rc != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(rc);
    // Parsed into a local, so malformed registry text leaves *partner and the cache untouched.
    IID found{};
    HRESULT hr = IIDFromString(text.c_str(), &found);
    if (SUCCEEDED(hr)) {
        *partner = found;
        (*g_pairs)[iid] = found;
    }
    return hr;
}

// ---- initialisation ----

HRESULT CProxyAggregate::SetIpData(DWORD handle, const BYTE* address, DWORD cbAddress)
{
    // The length is checked before the cast to BYTE below. A length of 256 would be stored as 0
    // there, while the total size would still count 256 bytes.
    if (cbAddress > kMaxAddressData)
        return TRACE_FAILED_CHECK(cbAddress <= 255, E_INVALIDARG);
    std::vector<BYTE> data(kIpDataHeaderSize + cbAddress, 0);
    WriteIpData(data.data(), false, handle, BYTE(cbAddress), kIpDataHeaderSize + cbAddress);
    if (cbAddress)
        std::memcpy(data.data() + kIpDataHeaderSize, address, cbAddress);
    // The block is built before the lock is taken and then moved in whole, so a concurrent
    // MarshalInterface sees either the old data or the new, not a mixture.
    std::lock_guard guard(m_lock);
    m_ipData = std::move(data);
    return S_OK;
}

// Reads the handle back from bytes 4 to 7 of the reference data instead of keeping a second copy.
// It is 0 until SetIpData has run, which for a created object is after the create was answered.
DWORD CProxyAggregate::ObjectHandle() const
{
    // The lock is not mutable, so a const method has to cast to take it.
    auto& self = const_cast<CProxyAggregate&>(*this);
    std::lock_guard guard(self.m_lock);
    return m_ipData.size() >= 8 ? LoadLE32(m_ipData.data() + 4) : 0;
}

// Needs m_spConnection to be set already. The receiver gets its target before the connection gets
// the receiver; the other way round, a message arriving in between would find no target. Reading
// the connection address may fail without failing the initialisation.
HRESULT CProxyAggregate::CommonInit()
{
    std::lock_guard guard(m_lock);
    HRESULT hr = CreateComObject(&m_receiver);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    m_receiver->SetTarget(this);
    hr = m_spConnection->SetReceiver(m_receiver);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    (void)ReadConnectionAddress(m_spConnection.Get(), &m_hConnData);
    m_exportQuota = CExportQuota::ForConnection(m_spConnection.Get());
    return S_OK;
}

HRESULT CProxyAggregate::Initialize(IConnectionEx* connection, REFCLSID clsid, const std::u16string& connectionText)
{
    if (!connection)
        return TRACE_FAILED_CHECK(pConnection, E_POINTER);
    // An oversized address is refused before anything is sent. Otherwise the far side would create
    // an object whose reference data could not be written here.
    const std::string address = Utf16ToUtf8(connectionText);
    if (address.size() > kMaxAddressData)
        return TRACE_FAILED_CHECK(cbAddress <= 255, E_INVALIDARG);
    m_spConnection = connection;
    m_name = IidText(clsid);
    HRESULT hr = CommonInit();
    if (FAILED(hr))
        return hr;
    CTransportMessage request;
    // The 1 only fills the receive reference field; Request overwrites it with the real key before
    // sending.
    hr = BuildCreateRemoteObject(1, clsid, &request);
    if (FAILED(hr))
        return TRACE_FAILED_CHECK(pCROIn, E_FAIL);
    SDecodedAnswer answer;
    HGLOBAL block = nullptr;
    hr = Request(request, true, &answer, &block);
    // A create whose connection ended without an answer says so, as a connect does: the
    // caller can tell a lost connection (try again) from a refusal.
    if (hr == RPC_E_CONNECTION_TERMINATED)
        return TRACE_FAILED_CHECK(pCROOut, hr);
    if (FAILED(hr))
        return hr;
    // Two results are kept apart: Request's says whether a valid answer came, answer.result says
    // what the far side made of the create. After a successful Request the block belongs to this
    // method and is freed for either result.
    hr = answer.result;
    const DWORD handle = answer.objectRef;
    GlobalFree(block);
    if (FAILED(hr)) {
        TraceMessage(TRACE_POS(), u"FAILED(hr)", u"hr=0x%x\n", static_cast<DWORD>(hr));
        return hr;
    }
    // The handle is known only from the answer, so the reference data is written last here,
    // whereas the connect variant below writes it first.
    return SetIpData(handle, reinterpret_cast<const BYTE*>(address.data()), DWORD(address.size()));
}

HRESULT CProxyAggregate::Initialize(IConnectionEx* connection, DWORD handle, const BYTE* address, DWORD cbAddress)
{
    if (!connection)
        return TRACE_FAILED_CHECK(pConnection, E_POINTER);
    // Handle and address are both given, so an address that does not fit fails before the
    // connection is touched.
    HRESULT hr = SetIpData(handle, address, cbAddress);
    if (FAILED(hr))
        return hr;
    m_spConnection = connection;
    hr = CommonInit();
    if (FAILED(hr))
        return hr;
    CTransportMessage request;
    hr = BuildConnectRemoteObject(1, handle, &request);
    if (FAILED(hr))
        return TRACE_FAILED_CHECK(pCROIn, E_FAIL);
    SDecodedAnswer answer;
    HGLOBAL block = nullptr;
    hr = Request(request, true, &answer, &block);
    if (FAILED(hr))
        return hr;
    // A refusal by the owner arrives here as a well-formed answer with a failed result.
    hr = answer.result;
    GlobalFree(block);
    return hr;
}

// Sends a request with a fresh receive reference and waits for its answer (*block, which the
// caller frees). RPC_E_CONNECTION_TERMINATED when no answer came.
HRESULT CProxyAggregate::Request(CTransportMessage& message, bool keepLock, SDecodedAnswer* answer, HGLOBAL* block)
{
    *block = nullptr;
    // The receiver is registered before the message goes out, because the answer may arrive on
    // another thread before this one starts to wait.
    auto receiver = std::make_shared<CReceiveObject>();
    const DWORD key = RegisterReceiveObject(receiver);
    if (!key)
        return TRACE_FAILED_CHECK(dwReceiveRef, E_OUTOFMEMORY);
    // Bytes 4 to 7 of the fixed part carry the receive reference, replacing the value the builder
    // put there.
    StoreLE32(message.Fixed() + 4, key);
    HRESULT hr = S_OK;
    {
        std::unique_lock guard(m_lock);
        // The local reference keeps the connection object alive through the wait. With the lock
        // released, Disconnect may empty m_spConnection meanwhile.
        ComPtr<IConnectionEx> connection = m_spConnection;
        if (!connection || m_lost) {
            hr = RPC_E_CONNECTION_TERMINATED;
        } else {
            ++m_sent;
            hr = SendTransportMessage(connection.Get(), message, false);
            if (SUCCEEDED(hr)) {
                // Create and connect keep the main lock while they wait, so no other thread can
                // use the half-initialised aggregate under it. A query lets it go, so calls on
                // existing proxies can proceed during the round trip.
                if (!keepLock)
                    guard.unlock();
                HGLOBAL got = nullptr;
                hr = receiver->WaitAndTake(nullptr, &got);
                // A wait that succeeds without a block was ended by the loss of the connection,
                // not by an answer.
                if (SUCCEEDED(hr) && !got)
                    hr = RPC_E_CONNECTION_TERMINATED;
                if (SUCCEEDED(hr)) {
                    hr = DecodeAnswer(static_cast<const BYTE*>(got), GlobalSize(got), answer);
                    // The answer must be of the request's own kind: a query (3) answered with a
                    // connect (2) gives RPC_E_INVALID_DATA.
                    if (SUCCEEDED(hr) && answer->kind != message.Kind())
                        hr = RPC_E_INVALID_DATA;
                    // Ownership of the block passes to the caller only on success, so callers that
                    // see a failure have nothing to free.
                    if (FAILED(hr))
                        GlobalFree(got);
                    else
                        *block = got;
                }
            }
        }
    }
    // Reached on success and failure alike once the key was registered, so the table does not keep
    // a receiver that nobody waits on.
    UnregisterReceiveObject(key);
    // A lost connection and a cancelled call are ordinary endings and are left out of the trace.
    if (FAILED(hr) && !IsConnectionError(hr) && hr != RPC_E_CALL_CANCELED)
        (void)TRACE_FAILED_HR(hr);
    return hr;
}

// Returns the far side's verdict on riid. Apart from a cancelled wait, a failure of the exchange
// itself is reported as a terminated connection, so a malformed answer also comes back as
// RPC_E_CONNECTION_TERMINATED and is not mistaken for a missing interface.
HRESULT CProxyAggregate::QueryRemoteInterface(REFIID riid)
{
    CTransportMessage request;
    HRESULT hr = BuildQueryRemoteInterface(1, riid, &request);
    if (FAILED(hr))
        return TRACE_FAILED_CHECK(pCRIIn, E_FAIL);
    SDecodedAnswer answer;
    HGLOBAL block = nullptr;
    hr = Request(request, false, &answer, &block);
    if (FAILED(hr))
        return hr == RPC_E_CALL_CANCELED ? hr : RPC_E_CONNECTION_TERMINATED;
    hr = answer.result;
    GlobalFree(block);
    return hr;
}

// ---- teardown ----

void CProxyAggregate::Disconnect()
{
    ComPtr<IConnectionEx> connection;
    ComObject<CConnectionExReceiver>* receiver = nullptr;
    std::vector<ComPtr<CCustomDCOMChannel>> channels;
    {
        // The members are moved out under the lock and dealt with after it. A second call finds
        // them null and has nothing left to close, which matters because both the connection's end
        // and FinalRelease come through here. The proxies stay in the map; their channels are
        // copied as counted pointers so they outlive the lock.
        std::lock_guard guard(m_lock);
        connection = std::move(m_spConnection);
        receiver = std::exchange(m_receiver, nullptr);
        for (auto& [iid, entry] : m_proxies)
            channels.emplace_back(entry.channel);
    }
    // What the requests of this connection exported and the peer never connected to.
    for (auto& channel : channels) {
        if (channel)
            channel->DropUnconnectedExports();
    }
    // Outside the main lock: the receiver's SetTarget waits for a delivery in progress, and
    // that delivery may need the main lock.
    if (receiver) {
        receiver->SetTarget(nullptr);
        receiver->Release();
    }
    if (connection) {
        (void)connection->SetReceiver(nullptr);
        (void)connection->Close();
    }
}

// Runs at the last release. The connection goes first so that no further message is delivered,
// then remaining waiters are woken, and the proxies are taken apart last.
void CProxyAggregate::FinalRelease()
{
    Disconnect();
    m_pending.AbortAll();
    std::map<GUID, SProxyEntry> proxies;
    {
        std::lock_guard guard(m_lock);
        // Swapped out so that the calls into channels and proxies, and their destruction, happen
        // without the main lock. The lock order puts a channel's lock before it.
        proxies.swap(m_proxies);
    }
    // Each channel is cut off from this aggregate before its proxy is disconnected and the
    // references are dropped. A channel that someone still holds then has no way back to the dying
    // object. The itf pointers are uncounted and need no release.
    for (auto& [iid, entry] : proxies) {
        if (entry.channel)
            entry.channel->Detach();
        if (entry.proxyBuffer)
            entry.proxyBuffer->Disconnect();
    }
    proxies.clear();
    if (m_hConnData)
        GlobalFree(std::exchange(m_hConnData, nullptr));
}

HRESULT CProxyAggregate::OnConnectionMessage(HGLOBAL message, BOOL* taken)
{
    *taken = FALSE;
    if (!message) {
        // The order prevents a deadlock. A create waiting in Request holds the main lock; AbortAll
        // wakes it without that lock, it returns and unlocks, and only then can Disconnect get in.
        // Calling Disconnect first would wait for a thread that nothing wakes.
        m_lost = true;
        m_pending.AbortAll();
        Disconnect();
        return S_OK;
    }
    return m_pending.Deliver(message, taken);
}

// ---- ISendReceive ----

DWORD CProxyAggregate::RegisterReceiveObject(std::shared_ptr<CReceiveObject> object)
{
    // Goes straight to the table without the main lock, so a receiver can be registered or removed
    // while a create holds that lock.
    return m_pending.Register(std::move(object));
}

void CProxyAggregate::UnregisterReceiveObject(DWORD key)
{
    m_pending.Unregister(key);
}

// Sends a call and returns without waiting. The caller registers its receiver first and passes the
// key as receiveRef; the answer reaches it through OnConnectionMessage.
HRESULT CProxyAggregate::Begin_Call(REFIID riid, RPCOLEMESSAGE* msg, DWORD receiveRef)
{
    if (!msg)
        return TRACE_FAILED_CHECK(pMsg, E_POINTER);
    // Held across the send, so Disconnect cannot take the connection away between the check and
    // its use.
    std::lock_guard guard(m_lock);
    if (!m_spConnection || m_lost)
        return RPC_E_CONNECTION_TERMINATED;
    CTransportMessage call;
    HRESULT hr = BuildCallObject(receiveRef, riid, static_cast<WORD>(msg->iMethod), SendingThreadId(), msg->rpcFlags,
                                 msg->Buffer, msg->cbBuffer, &call);
    if (FAILED(hr))
        return TRACE_FAILED_CHECK(pCOIn, E_FAIL);
    ++m_sent;
    hr = SendTransportMessage(m_spConnection.Get(), call, false);
    if (FAILED(hr))
        TraceMessage(TRACE_POS(), u"TRASSRET", u"!pReceiveObj! %s:%s->%d, hr=%x\n", m_name.c_str(),
                     IidText(riid).c_str(), static_cast<int>(msg->iMethod), static_cast<DWORD>(hr));
    return hr;
}

// ---- interfaces ----

HRESULT CProxyAggregate::QueryProxy(REFIID riid, void** ppv)
{
    // IUnknown never reaches here (the map answers it); ISendReceive is not offered.
    HRESULT hr = GetProxy(riid, ppv, FALSE);
    if (FAILED(hr))
        return hr;
    // GetProxy hands out an uncounted pointer; this adds the reference the caller of
    // QueryInterface will release. It counts on the aggregate.
    static_cast<IUnknown*>(*ppv)->AddRef();
    return S_OK;
}

// Finds or builds the proxy for riid and returns it without a reference of its own. ppv may be
// null when only the map entry is wanted, as in CreateCall.
HRESULT CProxyAggregate::GetProxy(REFIID riid, void** ppv, BOOL known)
{
    if (ppv)
        *ppv = nullptr;
    std::unique_lock guard(m_lock);
    auto it = m_proxies.find(riid);
    if (it != m_proxies.end()) {
        if (ppv)
            *ppv = it->second.itf;
        return S_OK;
    }
    if (!known) {
        // The lock is dropped for the round trip, so the earlier search result is stale afterwards
        // and the map is searched again. Without that, two threads asking for the same IID would
        // both build a proxy.
        guard.unlock();
        HRESULT hr = QueryRemoteInterface(riid);
        guard.lock();
        if (FAILED(hr))
            return hr;
        it = m_proxies.find(riid);
        if (it != m_proxies.end()) {  // made meanwhile by another thread
            if (ppv)
                *ppv = it->second.itf;
            return S_OK;
        }
    }
    ComObject<CCustomDCOMChannel>* channel = nullptr;
    HRESULT hr = CreateComObject(&channel);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    SProxyEntry entry;
    // Attach takes over the creation reference, so the early returns below release the channel
    // along with the entry.
    entry.channel.Attach(channel);
    if (FAILED(channel->Init(riid, static_cast<ISendReceive*>(this), m_hConnData)))
        (void)TraceVerifyW(TRACE_POS(), "VERIFY", "vProxy.spCustomDCOMChannel->Initialize(riid, this, m_hConnData)");
    channel->SetExportQuota(m_exportQuota);
    void* itf = nullptr;
    // The aggregate is passed as the controlling unknown, which makes the proxy's interfaces part
    // of this object's identity.
    hr = ComTools::ConnectToProxy(riid, &itf, static_cast<IRpcChannelBuffer*>(channel), &entry.proxyBuffer,
                                  GetControllingUnknown());
    if (FAILED(hr)) {
        channel->Detach();
        return hr;
    }
    // The interface pointer counts on this aggregate; the map keeps it uncounted.
    GetControllingUnknown()->Release();
    entry.itf = itf;
    m_proxies.emplace(riid, std::move(entry));
    if (ppv)
        *ppv = itf;
    return S_OK;
}

// Gives access to the interfaces of the underlying connection. Once the connection is gone, the
// answer is E_NOINTERFACE.
STDMETHODIMP CProxyAggregate::QueryConnection(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    std::lock_guard guard(m_lock);
    if (!m_spConnection)
        return E_NOINTERFACE;
    return m_spConnection->QueryInterface(riid, ppv);
}

// Names the class that reads the reference data in the receiving process, where
// StaticUnmarshalInterface turns it back into a proxy.
STDMETHODIMP CProxyAggregate::GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID* pCid)
{
    if (!pCid)
        return E_POINTER;
    *pCid = CLSID_ProxyManager;
    return S_OK;
}

// This is the exact size MarshalInterface writes, not an estimate.
STDMETHODIMP CProxyAggregate::GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD* pSize)
{
    if (!pSize)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    *pSize = static_cast<DWORD>(m_ipData.size());
    return S_OK;
}

STDMETHODIMP CProxyAggregate::MarshalInterface(IStream* pStm, REFIID, void*, DWORD, void*, DWORD)
{
    if (!pStm)
        return E_INVALIDARG;
    // Copied under the lock and written after it, so a slow stream does not hold up calls on this
    // object.
    std::vector<BYTE> data;
    {
        std::lock_guard guard(m_lock);
        data = m_ipData;
    }
    ULONG written = 0;
    HRESULT hr = pStm->Write(data.data(), static_cast<ULONG>(data.size()), &written);
    if (SUCCEEDED(hr) && written != data.size())
        hr = STG_E_WRITEFAULT;
    return hr;
}

// Makes a call object for the asynchronous interface riid and returns its riid2 interface. The
// route is: asynchronous IID to synchronous partner, partner to proxy, proxy's call factory to the
// inner call object, which is aggregated into the outer one made here.
STDMETHODIMP CProxyAggregate::CreateCall(REFIID riid, IUnknown* pCtrlUnk, REFIID riid2, IUnknown** ppv)
{
    if (!ppv)
        return TRACE_FAILED_CHECK(ppv, E_POINTER);
    *ppv = nullptr;
    if (pCtrlUnk)
        return TRACE_FAILED_CHECK(!pOuterUnk, E_NOTIMPL);
    // The asynchronous form of IUnknown has no proxy in the map, so its call object is initialised
    // without a channel.
    if (riid == IIDOf<AsyncIUnknown>()) {
        ComObject<CCallObjectForUnknown>* call = nullptr;
        HRESULT hr = CreateComObject(&call);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        // Holds the creation reference, so a failed step destroys the call object on return, while
        // success leaves the caller's reference from QueryInterface.
        ComPtr<IUnknown> keep;
        keep.Attach(static_cast<AsyncIUnknown*>(call));
        hr = call->Init(nullptr, static_cast<ISendReceive*>(this), nullptr);
        if (SUCCEEDED(hr))
            hr = keep->QueryInterface(riid2, reinterpret_cast<void**>(ppv));
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        return S_OK;
    }
    IID syncIid{};
    HRESULT hr = LookupInterfacePair(riid, &syncIid);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // The proxy map is keyed by synchronous IIDs. TRUE skips the query to the far side, so this
    // step sends no message.
    hr = GetProxy(syncIid, nullptr, TRUE);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    ComPtr<ICallFactory> spCallFactory;
    ComPtr<CCustomDCOMChannel> channel;
    {
        std::lock_guard guard(m_lock);
        auto it = m_proxies.find(syncIid);
        if (it == m_proxies.end())
            return TRACE_FAILED_CHECK(vProxy, E_UNEXPECTED);
        // A counted copy, because the channel is used after the lock is released.
        channel = it->second.channel;
        if (FAILED(it->second.proxyBuffer->QueryInterface(IIDOf<ICallFactory>(),
                                                          reinterpret_cast<void**>(&spCallFactory))))
            return TRACE_FAILED_CHECK(spCallFactory, E_NOINTERFACE);
    }
    ComObject<CCallObjectEx>* call = nullptr;
    hr = CreateComObject(&call);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    ComPtr<IUnknown> keep;
    keep.Attach(static_cast<ICancelMethodCalls*>(call));
    hr = call->Init(channel.Get(), static_cast<ISendReceive*>(this), nullptr);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    ComPtr<IUnknown> inner;
    // Under COM's aggregation rules an inner object made with an outer one must be asked for
    // IUnknown first; that pointer is its own, non-delegating one.
    hr = spCallFactory->CreateCall(riid, keep.Get(), IID_IUnknown, &inner);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // The inner object is handed over before riid2 is queried, so the query meets a completely
    // assembled call object.
    call->SetInner(inner.Get());
    hr = keep->QueryInterface(riid2, reinterpret_cast<void**>(ppv));
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return S_OK;
}

}  // namespace qvdc
