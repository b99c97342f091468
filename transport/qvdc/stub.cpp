/*
 * Serves this process's objects to peers, one stub per connection. CStubRequestServer answers a
 * create or connect request by binding a new CStub to the connection as its receiver; from then on
 * each delivered block runs through DataReady, AsynkCall and Dispatch, and CallObject invokes the
 * interface stub and sends the reply. A bound stub keeps itself alive with one reference, which
 * DropSelf gives up when the connection ends. FinalRelease then takes down the interface stubs,
 * the table entries and the object, in that order.
 */
#include "transport/qvdc/stub.h"

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "trace/trace.h"
#include "platform/com/activation.h"
#include "platform/com/taskmem.h"
#include "platform/registry/registry.h"
#include "transport/qvdc/interfaceproxy.h"
#include "transport/qvdc/exportquota.h"
#include "transport/qvdc/referencetable.h"
#include "transport/qvdc/transportmessages.h"
#include "transport/qvdc/workitems.h"

namespace qvdc {

namespace {

// StringFromCLSID allocates its text with the COM task allocator, so it is copied and freed here.
std::u16string GuidText(const GUID& guid)
{
    LPOLESTR text = nullptr;
    if (FAILED(StringFromCLSID(guid, &text)) || !text)
        return u"?";
    std::u16string result(text);
    CoTaskMemFree(text);
    return result;
}

// The bound stubs of the process, so the last manager can end them. A stub leaves the set
// first thing as it dies, under the set's lock.
std::mutex g_liveLock;
// Null until the first stub is bound, hence the checks in CloseAll and DropSelf. It is not deleted
// afterwards.
std::set<CStub*>* g_live = nullptr;

}  // namespace

// Collects counted references under the lock and closes the stubs after leaving it.
// CloseConnection ends in DropSelf, which takes g_liveLock and erases from the set: called inside
// the loop it would deadlock on the mutex and invalidate the iteration.
void CStub::CloseAll()
{
    std::vector<ComPtr<IConnectionExReceiver>> stubs;
    {
        std::lock_guard guard(g_liveLock);
        if (!g_live)
            return;
        for (CStub* stub : *g_live) {
            // A stub in the set still has its self-reference (it leaves the set before it
            // drops it), so it is alive here.
            stubs.emplace_back(static_cast<IConnectionExReceiver*>(stub));
        }
    }
    for (auto& receiver : stubs)
        static_cast<CStub*>(receiver.Get())->CloseConnection();
}

// Looks up the proxy/stub class registered for riid, has its factory make a stub and connects that
// to the object. On success the caller owns one reference; on failure *stub stays null once the
// arguments have passed the check.
HRESULT CreateStubForInterface(IUnknown* object, REFIID riid, IRpcStubBuffer** stub)
{
    if (!object || !stub)
        return TRACE_FAILED_CHECK(pUnk && ppStub, E_POINTER);
    *stub = nullptr;
    CLSID psClsid{};
    HRESULT hr = CoGetPSClsid(riid, &psClsid);
    if (FAILED(hr))
        return hr;
    ComPtr<IPSFactoryBuffer> factory;
    hr = CoGetClassObject(psClsid, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, nullptr, IIDOf<IPSFactoryBuffer>(),
                          reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    ComPtr<IRpcStubBuffer> created;
    // The stub is made without a server object, so a failure to connect shows up separately below.
    hr = factory->CreateStub(riid, nullptr, &created);
    if (FAILED(hr) || !created) {
        GUID libid{};
        WORD major = 0;
        WORD minor = 0;
        // Reached also when the factory reports success but returns no stub. The lookup only picks
        // the error: its own failure when no type library is found, E_FAIL otherwise.
        hr = ComTools::FindInterfaceTypeLib(riid, &libid, &major, &minor);
        if (FAILED(hr))
            return hr;
        // No generator of stubs from type information exists in this runtime.
        return TRACE_FAILED_CHECK(GetProcAddress(hRpcrt4, "CreateStubFromTypeInfo"), E_FAIL);
    }
    hr = created->Connect(object);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    *stub = created.Detach();
    return S_OK;
}

// ---- CStub ----

HRESULT CStub::Initialize(IUnknown* object, IConnectionEx* connection)
{
    if (!object || !connection)
        return TRACE_FAILED_CHECK(pUnk && pConnection, E_POINTER);
    HGLOBAL address = nullptr;
    HRESULT hr = ReadConnectionAddress(connection, &address);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    {
        std::lock_guard guard(m_stubLock);
        m_spConnection = connection;
        m_spObject = object;
        // m_hOwnConnData is the owner that FinalRelease frees; m_hConnData below is a second
        // pointer to the same block and must not be freed.
        m_hOwnConnData = address;
    }
    {
        std::lock_guard guard(m_channelLock);
        m_hConnData = address;
        m_pSendReceive = nullptr;
        m_iid = IID_NULL;
    }
    SetExportQuota(CExportQuota::ForConnection(connection));
    // The stub becomes the receiver only after connection, object and address are in place,
    // because serving a request reads them. On failure m_bound stays false and no self-reference
    // was taken, so the caller's release ends the stub.
    hr = connection->SetReceiver(static_cast<IConnectionExReceiver*>(this));
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // The connection's end (a null delivery) drops this reference.
    static_cast<IConnectionExReceiver*>(this)->AddRef();
    {
        std::lock_guard guard(g_liveLock);
        if (!g_live)
            g_live = new std::set<CStub*>;
        g_live->insert(this);
    }
    // Marks the self-reference as owed; DropSelf clears the flag and pays it back once.
    m_bound = true;
    return S_OK;
}

void CStub::FinalRelease()
{
    // The map is swapped out so that Disconnect and the releases run without m_stubLock: both can
    // enter the served object's code.
    std::map<GUID, ComPtr<IRpcStubBuffer>> stubs;
    {
        std::lock_guard guard(m_stubLock);
        stubs.swap(m_vRpcStubBuffers);
    }
    for (auto& [iid, stub] : stubs) {
        // Each Disconnect has its own try block, so an exception from one stub does not keep the
        // others connected.
        try {
            stub->Disconnect();
        } catch (...) {
            TraceMessage(TRACE_POS(), u"exception", u"RPC_E_SERVERFAULT\n");
        }
    }
    stubs.clear();
    // The entries go before the object, so no connect can be served with an object that is
    // going away.
    if (m_createdHandle)
        CReferenceTable::Instance().Remove(m_createdHandle);
    // Settles the AddStub that Connect made for this stub; the entry ends here if this was its
    // last stub.
    if (m_exportedHandle)
        CReferenceTable::Instance().ReleaseStub(m_exportedHandle);
    DropUnconnectedExports();
    try {
        m_spObject = nullptr;
    } catch (...) {
        TraceMessage(TRACE_POS(), u"exception", u"RPC_E_SERVERFAULT\n");
    }
    m_spConnection = nullptr;
    {
        // The shared pointer is cleared before the block it points to is freed below.
        std::lock_guard guard(m_channelLock);
        m_hConnData = nullptr;
    }
    if (m_hOwnConnData)
        GlobalFree(m_hOwnConnData);
}

// A stub acts as a channel only for replies, so a call sent outward through it is refused.
STDMETHODIMP CStub::SendReceive(RPCOLEMESSAGE*, ULONG*)
{
    return E_UNEXPECTED;
}

std::size_t CStub::InterfaceStubCount()
{
    std::lock_guard guard(m_stubLock);
    return m_vRpcStubBuffers.size();
}

// Takes over each non-null block and serves it by one of three routes: interface queries at once
// on the delivering thread, a lone call on this thread after the reading was handed off, and other
// calls on the pool. A null block means the connection has ended.
STDMETHODIMP CStub::DataReady(HGLOBAL message, BOOL* taken)
{
    if (!taken)
        return TRACE_FAILED_CHECK(pbTaken, E_POINTER);
    *taken = FALSE;
    if (!message) {
        DropSelf();
        return S_FALSE;
    }
    *taken = TRUE;
    HRESULT hr = S_OK;
    // The size test comes first because reading the kind needs 4 bytes. A shorter block goes on to
    // Dispatch like any other.
    if (GlobalSize(message) >= 4 && MessageKindOf(LoadLE32(static_cast<const BYTE*>(message))) ==
                                        MessageKind::QueryRemoteInterface) {
        AsynkCall(message);
    } else if (m_serving.load() == 0 && HandOffReading()) {
        // Served right here: the connection reads on on another thread meanwhile, so the
        // call needs no hand-off of its own to the pool. Only while no other call runs:
        // under load the reader stays on the socket and the pool serves in parallel.
        ComPtr<IConnectionExReceiver> self(this);
        // The local reference above is needed because serving may close the connection and drop
        // the self-reference, while Served still uses members afterwards.
        m_serving.fetch_add(1);
        AsynkCall(message);
        Served();
    } else {
        // Blocks the delivering thread while too many calls are in progress, which holds back
        // further deliveries from it instead of letting the queue grow.
        WaitForRoom();
        // This reference belongs to the queued work and keeps the stub alive until Served has run,
        // even if the connection ends first.
        static_cast<IConnectionExReceiver*>(this)->AddRef();
        m_serving.fetch_add(1);
        hr = QueueLongWork([this, message] {
            AsynkCall(message);
            Served();
            static_cast<IConnectionExReceiver*>(this)->Release();
        });
        if (FAILED(hr)) {
            // The work item will not run, so its count, its reference and the block it would have
            // freed are all settled here.
            Served();
            static_cast<IConnectionExReceiver*>(this)->Release();
            GlobalFree(message);
            // The caller would wait for ever: end the connection instead.
            CloseConnection();
            TraceMessage(TRACE_POS(), u"FAILED(hr)", u"hr=0x%x('%s')\n", static_cast<DWORD>(hr), u"");
        }
    }
    return S_OK;
}

void CStub::WaitForRoom()
{
    std::unique_lock guard(m_roomLock);
    // The wait also ends when the stub is no longer bound, or a delivery could stay blocked on a
    // closed connection.
    m_room.wait(guard, [&] { return m_serving.load() < kMaxQueuedRequests || !m_bound.load(); });
}

void CStub::Served()
{
    {
        // The count drops under the lock so that a waiter cannot test the old value and then fall
        // asleep after the notification has passed.
        std::lock_guard guard(m_roomLock);
        m_serving.fetch_sub(1);
    }
    m_room.notify_all();
}

bool CStub::HandOffReading()
{
    ComPtr<IConnectionEx> connection;
    {
        std::lock_guard guard(m_stubLock);
        connection = m_spConnection;
    }
    ComPtr<IConnectionReaderHandOff> handOff;
    if (!connection ||
        FAILED(connection->QueryInterface(IIDOf<IConnectionReaderHandOff>(), reinterpret_cast<void**>(&handOff))) ||
        !handOff)
        return false;
    // Only S_OK counts as handed off. With any other result, success codes included, this thread
    // must go back to reading, so the call goes to the pool.
    return handOff->HandOffReading() == S_OK;
}

// Owns the block and frees it whether Dispatch returns or throws, so request data is valid only
// until Dispatch ends. Exceptions stop here, which lets DataReady's bookkeeping run afterwards.
void CStub::AsynkCall(HGLOBAL message)
{
    try {
        HRESULT hr = Dispatch(static_cast<const BYTE*>(message), GlobalSize(message));
        (void)hr;
    } catch (...) {
        TraceMessage(TRACE_POS(), u"exception", u"CStub::AsynkCall\n");
    }
    GlobalFree(message);
}

void CStub::CloseConnection()
{
    // The connection is copied under the lock and called without it, since its calls may come back
    // into this stub.
    ComPtr<IConnectionEx> connection;
    {
        std::lock_guard guard(m_stubLock);
        connection = m_spConnection;
    }
    if (connection) {
        (void)connection->SetReceiver(nullptr);
        (void)connection->Close();
    }
    // This may drop the last reference, so a caller that uses the stub afterwards must hold its
    // own. Closing twice is harmless to the count, as DropSelf pays only once.
    DropSelf();
}

void CStub::DropSelf()
{
    // The connection is over: nobody can connect to what only its replies exported.
    DropUnconnectedExports();
    // A null delivery and a CloseConnection may both arrive here; the exchange lets one of them
    // through, so the self-reference is released once.
    if (!m_bound.exchange(false))
        return;
    {
        // A delivery held back for room goes on, and finds the connection closed.
        std::lock_guard guard(m_roomLock);
    }
    // m_bound changed outside m_roomLock, so a waiter may have just tested the old value. Passing
    // through the lock first means it is asleep by now and hears this notification.
    m_room.notify_all();
    {
        // The stub leaves the set before its reference goes, which CloseAll relies on when it adds
        // references to the stubs it finds.
        std::lock_guard guard(g_liveLock);
        if (g_live)
            g_live->erase(this);
    }
    static_cast<IConnectionExReceiver*>(this)->Release();
}

HRESULT CStub::Answer(const CTransportMessage& answer)
{
    ComPtr<IConnectionEx> connection;
    {
        std::lock_guard guard(m_stubLock);
        connection = m_spConnection;
    }
    if (!connection)
        return RPC_E_CONNECTION_TERMINATED;
    HRESULT hr = SendTransportMessage(connection.Get(), answer, true);
    if (FAILED(hr) && !IsConnectionError(hr))
        CloseConnection();  // an answer that cannot go out leaves its caller waiting
    return hr;
}

HRESULT CStub::Dispatch(const BYTE* data, SIZE_T length)
{
    SDecodedRequest request;
    HRESULT hr = DecodeRequest(data, length, &request);
    // A block that cannot be decoded names no receive reference to answer, so the whole connection
    // is ended.
    if (FAILED(hr)) {
        CloseConnection();
        return TRACE_FAILED_HR(hr);
    }
    switch (request.kind) {
    case MessageKind::QueryRemoteInterface:
        return QueryRemoteInterface(request);
    // A close request gets no answer; closing the connection is all it asks for.
    case MessageKind::CloseRemoteObject:
        CloseConnection();
        return S_FALSE;
    case MessageKind::CallObject:
        return CallObject(request);
    default:
        return E_NOTIMPL;
    }
}

// Keeps one interface stub per IID. The lock is held from lookup to insertion, so two first calls
// for the same interface cannot create two stubs. A non-null `stub` receives its own reference.
HRESULT CStub::AddInterfaceStub(REFIID riid, IRpcStubBuffer** stub)
{
    std::lock_guard guard(m_stubLock);
    auto it = m_vRpcStubBuffers.find(riid);
    if (it != m_vRpcStubBuffers.end()) {
        if (stub) {
            *stub = it->second.Get();
            (*stub)->AddRef();
        }
        return S_OK;
    }
    if (!m_spObject)
        return TRACE_FAILED_CHECK(m_spUnk, CO_E_OBJNOTCONNECTED);
    ComPtr<IUnknown> probe;
    // Asks the object first, so an interface it lacks fails with the object's own error before any
    // factory is loaded. The probe's reference is dropped at once.
    HRESULT hr = m_spObject->QueryInterface(riid, reinterpret_cast<void**>(&probe));
    if (FAILED(hr))
        return hr;
    probe = nullptr;
    ComPtr<IRpcStubBuffer> created;
    hr = CreateStubForInterface(m_spObject.Get(), riid, &created);
    if (FAILED(hr))
        return hr;
    // The caller's reference is taken before the move below leaves `created` empty.
    if (stub) {
        *stub = created.Get();
        (*stub)->AddRef();
    }
    m_vRpcStubBuffers.emplace(riid, std::move(created));
    return S_OK;
}

HRESULT CStub::QueryRemoteInterface(const SDecodedRequest& request)
{
    // The stub made here stays in the map for the calls that follow. Its result travels to the
    // peer, while the return value tells only whether the answer went out.
    const HRESULT result = AddInterfaceStub(request.guid, nullptr);
    CTransportMessage answer;
    HRESULT hr = BuildResultAnswer(MessageKind::QueryRemoteInterface, request.receiveRef, result, &answer);
    if (FAILED(hr))
        return TRACE_FAILED_CHECK(pQRIOut, E_OUTOFMEMORY);
    return Answer(answer);
}

HRESULT CStub::CallObject(const SDecodedRequest& request)
{
    // The request's references are checked before anything acts on them: a record marked
    // in-process would hand the unmarshal an entry of this process's table that the peer
    // only guessed, and a chain of nested records is refused before it reaches the
    // unmarshal. The served object is not called.
    HRESULT result = CheckReceivedReferences(const_cast<BYTE*>(request.payload.data()),
                                             static_cast<ULONG>(request.payload.size()));
    if (FAILED(result)) {
        (void)TraceFailedResultW(TRACE_POS(), "SUCCEEDED(CheckReceivedReferences(pRequest))\n", "hr", result);
        // The peer gets this one code for every refused request; the actual cause goes to the
        // trace only.
        result = RPC_X_BAD_STUB_DATA;
    }
    ComPtr<IRpcStubBuffer> stub;
    if (SUCCEEDED(result))
        result = AddInterfaceStub(request.guid, &stub);
    RPCOLEMESSAGE msg{};
    if (SUCCEEDED(result)) {
        msg.dataRepresentation = kNdrLittleEndian;
        // The request data stays in the delivered block; Invoke replaces Buffer with the
        // reply from GetBuffer and never frees the request.
        msg.Buffer = const_cast<BYTE*>(request.payload.data());
        msg.cbBuffer = static_cast<ULONG>(request.payload.size());
        msg.iMethod = request.method;
        msg.rpcFlags = request.rpcFlags;
        void* const requestBuffer = msg.Buffer;
        // An exception in the served object becomes a failure answer, so the caller is not left
        // waiting.
        try {
            result = stub->Invoke(&msg, static_cast<IRpcChannelBuffer*>(this));
        } catch (...) {
            result = RPC_E_SERVERFAULT;
        }
        // An unchanged pointer means Invoke made no reply. It is cleared because it points into
        // the delivered block, which AsynkCall frees; FreeBuffer must not see it.
        if (msg.Buffer == requestBuffer) {
            msg.Buffer = nullptr;
            msg.cbBuffer = 0;
        }
    }
    CTransportMessage answer;
    HRESULT hr = S_OK;
    if (SUCCEEDED(result)) {
        // Scanning, building and sending a reply happen under one lock, so replies of this stub go
        // out one at a time. Invoke ran before it, so the calls themselves can overlap.
        std::lock_guard guard(m_replyLock);
        if (msg.Buffer && msg.cbBuffer) {
            const HRESULT scan = ScanUnderLock(static_cast<BYTE*>(msg.Buffer), msg.cbBuffer);
            if (FAILED(scan))
                result = scan;
        }
        // A reply whose references could not all be exported goes as the failure alone:
        // what it named is let go already.
        const bool withReply = SUCCEEDED(result);
        hr = BuildCallAnswer(request.receiveRef, result, msg.rpcFlags, withReply ? msg.Buffer : nullptr,
                             withReply ? msg.cbBuffer : 0, &answer);
        if (SUCCEEDED(hr))
            hr = Answer(answer);
        else
            hr = TRACE_FAILED_CHECK(pCallObjectOut, E_FAIL);
        // The reply buffer is freed after the send, as the answer was built from it.
        if (msg.Buffer && FAILED(FreeBuffer(&msg)))
            (void)TraceVerifyW(TRACE_POS(), "VERIFY", "SUCCEEDED(CCustomDCOMChannel::FreeBuffer(&rpcmsg))");
        return hr;
    }
    // Invoke may have obtained a buffer before it failed; it is freed here and the failure goes
    // out without data.
    if (msg.Buffer)
        (void)FreeBuffer(&msg);
    hr = BuildCallAnswer(request.receiveRef, result, 0, nullptr, 0, &answer);
    if (FAILED(hr))
        return TRACE_FAILED_CHECK(pCallObjectOut, E_FAIL);
    return Answer(answer);
}

// ---- CStubRequestServer ----

void CStubRequestServer::Detach()
{
    // Taking the pointer out under the lock makes later Create calls answer CO_E_SERVER_STOPPING.
    CDeferedCall* worker = nullptr;
    {
        std::lock_guard guard(m_lock);
        worker = std::exchange(m_worker, nullptr);
    }
    if (worker)
        worker->RequestStop();
    // The stop is requested outside the lock, because a Create that comes back from the worker
    // needs it to count itself out. Once m_users is 0, no Create uses the worker any more and its
    // owner may end it.
    std::unique_lock guard(m_lock);
    m_idle.wait(guard, [&] { return m_users == 0; });
}

// A class must opt in: its key under CLSID needs a DWORD value of exactly 1. A value of 2 or none
// gives E_ACCESSDENIED, and a key that cannot be opened REGDB_E_CLASSNOTREG.
HRESULT CStubRequestServer::CheckRemoteCreatable(REFCLSID clsid)
{
    CRegKey key;
    if (key.Open(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidText(clsid), KEY_READ) != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    DWORD value = 0;
    if (key.QueryDWORDValue(kRemoteCreatable, value) != ERROR_SUCCESS || value != 1)
        return E_ACCESSDENIED;
    return S_OK;
}

HRESULT CStubRequestServer::ServeRequest(const SDecodedRequest& request, IConnectionEx* connection)
{
    switch (request.kind) {
    case MessageKind::CreateRemoteObject:
        return Create(request, connection);
    case MessageKind::ConnectRemoteObject:
        return Connect(request, connection);
    default:
        return E_NOINTERFACE;
    }
}

HRESULT CStubRequestServer::Create(const SDecodedRequest& request, IConnectionEx* connection)
{
    ComObject<CStub>* stub = nullptr;
    HRESULT hr = CreateComObject(&stub);
    if (FAILED(hr))
        return TRACE_FAILED_CHECK(pStub, E_FAIL);
    ComPtr<IConnectionExReceiver> keep;
    // Attach takes over the first reference without adding one. A stub that is never bound
    // therefore dies on return, while a bound one lives on by its self-reference.
    keep.Attach(static_cast<IConnectionExReceiver*>(stub));

    HRESULT result = CheckRemoteCreatable(request.guid);
    ComPtr<IUnknown> object;
    if (SUCCEEDED(result)) {
        CDeferedCall* worker = nullptr;
        {
            // The worker is read and the user counted in one step, so Detach either waits for this
            // call or has already left it a null worker.
            std::lock_guard guard(m_lock);
            worker = m_worker;
            if (worker)
                ++m_users;
        }
        if (!worker) {
            result = CO_E_SERVER_STOPPING;
        } else {
            // The created object comes back through state the callable owns: a stop ends
            // this wait while a slow constructor still runs on the worker.
            const CLSID clsid = request.guid;
            auto created = std::make_shared<ComPtr<IUnknown>>();
            result = worker->CallAndWait([clsid, created] {
                return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                        reinterpret_cast<void**>(&*created));
            });
            // The result is read only after success: when a stop ended the wait, the worker may
            // still be writing it.
            if (SUCCEEDED(result))
                object = *created;
            std::lock_guard guard(m_lock);
            if (--m_users == 0)
                m_idle.notify_all();
        }
        if (FAILED(result))
            (void)TraceFailedResultW(TRACE_POS(), "SUCCEEDED(_ARE(hr))\n", "hr", result);
    }
    // The handle is entered before the stub is bound: a bound stub must be answered with
    // success, and a full table is known before anything is bound.
    DWORD handle = 0;
    if (SUCCEEDED(result))
        result = CReferenceTable::Instance().Enter(ReferenceKind::CreatedStub, object.Get(), &handle);
    if (SUCCEEDED(result)) {
        stub->SetName(GuidText(request.guid));
        stub->SetCreatedHandle(handle);
        result = stub->Initialize(object.Get(), connection);
        if (FAILED(result)) {
            // The handle is cleared before the entry is removed, or FinalRelease would remove it
            // again, when the value might already name another entry.
            stub->SetCreatedHandle(0);
            CReferenceTable::Instance().Remove(handle);
        }
    }
    CTransportMessage answer;
    hr = BuildCreateAnswer(request.receiveRef, result, SUCCEEDED(result) ? handle : 0, &answer);
    if (FAILED(hr))
        return TRACE_FAILED_CHECK(pCROOut, E_FAIL);
    hr = SendTransportMessage(connection, answer, true);
    // S_OK means an object was created and the answer sent, S_FALSE that a refusal was sent; a
    // failure means the answer did not go out.
    return SUCCEEDED(hr) && FAILED(result) ? S_FALSE : hr;
}

HRESULT CStubRequestServer::Connect(const SDecodedRequest& request, IConnectionEx* connection)
{
    ComObject<CStub>* stub = nullptr;
    HRESULT hr = CreateComObject(&stub);
    if (FAILED(hr))
        return TRACE_FAILED_CHECK(pStub, E_FAIL);
    ComPtr<IConnectionExReceiver> keep;
    keep.Attach(static_cast<IConnectionExReceiver*>(stub));

    CReferenceTable& table = CReferenceTable::Instance();
    ComPtr<IUnknown> object;
    bool exported = true;
    // A handle may name an exported object or one made by a create request. Only the first kind
    // counts its stubs; a CreatedStub entry belongs to the stub that created it.
    HRESULT result = table.Find(request.objectRef, ReferenceKind::Exported, &object);
    if (FAILED(result)) {
        exported = false;
        result = table.Find(request.objectRef, ReferenceKind::CreatedStub, &object);
    }
    if (SUCCEEDED(result)) {
        result = stub->Initialize(object.Get(), connection);
        if (SUCCEEDED(result) && exported) {
            // AddStub follows Initialize because it may drop the entry's reference, and by now the
            // stub holds its own. If the entry has gone meanwhile, the stub still serves the
            // object but records no handle to release.
            if (table.AddStub(request.objectRef))
                stub->SetExportedHandle(request.objectRef);
        }
    }
    CTransportMessage answer;
    hr = BuildResultAnswer(MessageKind::ConnectRemoteObject, request.receiveRef, result, &answer);
    if (FAILED(hr))
        return TRACE_FAILED_CHECK(pCROOut, E_FAIL);
    hr = SendTransportMessage(connection, answer, true);
    return SUCCEEDED(hr) && FAILED(result) ? S_FALSE : hr;
}

}  // namespace qvdc
