/*
 * Connects the transport to the socket protocol component in both directions. OnConnection gives
 * an incoming connection a CConnectionHandler, which decodes messages and passes create and
 * connect requests to the request server. GetConnection opens an outgoing connection, whose
 * answers can reach a target through CConnectionExReceiver. An incoming connection moves between
 * open, serving and closing by atomic exchange, so that the deadline watch and a request being
 * served cannot both take it. FinalConstruct creates the protocol object and starts the worker and
 * the watch; FinalRelease stops them again.
 */
#include "transport/qvdc/channelmanager.h"

#include <cstring>
#include <string>

#include "trace/trace.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"

namespace qvdc {

bool IsConnectionError(HRESULT hr) noexcept
{
    if (hr == RPC_E_CONNECTION_TERMINATED)
        return true;
    const auto code = static_cast<DWORD>(hr);
    // A Win32 error in an HRESULT has the top bit set and facility 7. 0x80072746, for instance,
    // gives 0x8007 & 0x1FFF = 7 and the low word 0x2746 = 10054, connection reset, so it counts as
    // a lost connection.
    if ((code & 0x80000000u) == 0 || ((code >> 16) & 0x1FFF) != 7)
        return false;
    switch (code & 0xFFFF) {
    case 10049: case 10050: case 10051: case 10052: case 10053: case 10054:
    case 10060: case 10061: case 10064: case 10065:
        return true;
    default:
        return false;
    }
}

HRESULT ReadConnectionAddress(IConnectionEx* connection, HGLOBAL* address)
{
    if (!connection || !address)
        return TRACE_FAILED_CHECK(pConnection && phAddress, E_POINTER);
    *address = nullptr;
    ComPtr<IConnectionInfo> info;
    HRESULT hr = connection->QueryInterface(IIDOf<IConnectionInfo>(), reinterpret_cast<void**>(&info));
    if (FAILED(hr) || !info)
        return TRACE_FAILED_CHECK(spConnectionInfo, E_NOINTERFACE);
    CComBSTR text;
    hr = info->GetAddress(&text);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    const std::string narrow = Utf16ToUtf8(text ? std::u16string_view(text) : std::u16string_view());
    // The extra byte stays zero from GPTR and ends the text: "abc" takes 4 bytes. A null BSTR
    // counts as empty text and gives a block for one zero byte, not an error.
    HGLOBAL block = GlobalAlloc(GPTR, narrow.size() + 1);
    if (!block)
        return TRACE_FAILED_CHECK(hConnData, E_OUTOFMEMORY);
    std::memcpy(block, narrow.data(), narrow.size());
    *address = block;
    return S_OK;
}

// ---- CConnectionHandler ----

HRESULT CConnectionHandler::Init(std::shared_ptr<IIncomingRequestServer> server, IConnectionEx* connection,
                                 std::shared_ptr<CUnboundWatch> watch)
{
    if (!connection)
        return TRACE_FAILED_CHECK(pConnectionEx, E_POINTER);
    {
        std::lock_guard guard(m_lock);
        m_server = std::move(server);
        m_spConnectionEx = connection;
        m_watch = std::move(watch);
    }
    // The fields are set first because a message may arrive as soon as the receiver is known, and
    // m_lock is released by now because DataReady takes it.
    HRESULT hr = connection->SetReceiver(this);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    if (m_watch)
        m_watch->Add(this, static_cast<IConnectionExReceiver*>(this));
    return S_OK;
}

void CConnectionHandler::FinalRelease()
{
    std::lock_guard guard(m_lock);
    m_spConnectionEx = nullptr;
    m_server.reset();
    m_watch.reset();
}

void CConnectionHandler::Unwatch()
{
    if (m_watch)
        m_watch->Remove(this);
}

bool CConnectionHandler::CloseIfUnbound()
{
    // Marked first: a create or connect being served now that fails finds the mark when it
    // gives the connection back, and closes it then.
    m_deadlinePassed = true;
    return CloseIfOpen();
}

bool CConnectionHandler::CloseIfOpen()
{
    // The exchange succeeds only from kOpen. If a request is being served or has bound the
    // connection, or it was closed here before, nothing happens and the caller gets false.
    int open = kOpen;
    if (!m_phase.compare_exchange_strong(open, kClosing))
        return false;
    // Not under m_lock: a delivery may hold it; the connection pointer stays set until the
    // handler goes, and the watch holds the handler.
    (void)m_spConnectionEx->Close();
    return true;
}

STDMETHODIMP CConnectionHandler::DataReady(HGLOBAL message, BOOL* taken)
{
    if (!taken)
        return TRACE_FAILED_CHECK(pbTaken, E_POINTER);
    *taken = FALSE;
    // Closing or unwatching may drop the last other reference to this handler. self is declared
    // before guard, so the lock is released before the handler can go away.
    ComPtr<IConnectionExReceiver> self(this);
    std::lock_guard guard(m_lock);
    if (!m_spConnectionEx)
        return TRACE_FAILED_CHECK(m_spConnectionEx, E_UNEXPECTED);
    if (!message) {
        (void)m_spConnectionEx->Close();
        Unwatch();
        return E_FAIL;
    }
    SDecodedRequest request;
    HRESULT hr = DecodeRequest(static_cast<const BYTE*>(message), GlobalSize(message), &request);
    if (SUCCEEDED(hr)) {
        switch (request.kind) {
        case MessageKind::CreateRemoteObject:
        case MessageKind::ConnectRemoteObject: {
            int open = kOpen;
            if (!m_phase.compare_exchange_strong(open, kServing))
                return S_FALSE;  // closed by the watch: nothing more is served here
            // While the request is served, and once it bound the connection, the protocol does
            // not close the connection to make room for new ones.
            ComPtr<IConnectionPeer> peer;
            if (FAILED(m_spConnectionEx->QueryInterface(IIDOf<IConnectionPeer>(), reinterpret_cast<void**>(&peer))))
                peer = nullptr;
            if (peer && FAILED(peer->MarkBinding(TRUE))) {
                m_phase = kOpen;
                hr = RPC_E_CONNECTION_TERMINATED;  // closed to make room before its request came
                break;
            }
            hr = m_server ? m_server->ServeRequest(request, m_spConnectionEx.Get()) : E_NOINTERFACE;
            if (hr == S_OK) {
                Unwatch();  // a stub has the connection now
                if (peer)
                    (void)peer->MarkBound();
                return hr;
            }
            if (peer)
                (void)peer->MarkBinding(FALSE);
            // kOpen is stored before the mark is read, while CloseIfUnbound sets the mark before
            // it tries the phase. Whichever side comes second sees the other's write, so a
            // deadline that passes just now is not lost. With the order reversed here, both sides
            // could leave the connection open.
            m_phase = kOpen;
            if (m_deadlinePassed) {
                // The bind limit passed while the request was served: unbound, it goes now.
                if (SUCCEEDED(hr))
                    (void)CloseIfOpen();
                Unwatch();
            }
            break;
        }
        default:
            // Requests for a stub before there is one, and the marshal kinds that this
            // system neither sends nor serves.
            hr = E_NOINTERFACE;
            break;
        }
    }
    if (FAILED(hr)) {
        (void)m_spConnectionEx->Close();
        Unwatch();
        if (!IsConnectionError(hr))
            return TRACE_FAILED_HR(hr);
    }
    return hr;
}

// ---- CConnectionExReceiver ----

void CConnectionExReceiver::SetTarget(IConnectionTarget* target)
{
    std::unique_lock guard(m_lock);
    m_target = target;
    // A target that clears itself from inside its own delivery must not wait: m_delivering cannot
    // reach zero until that very call returns.
    if (!target && m_deliveryThread != std::this_thread::get_id())
        m_idle.wait(guard, [&] { return m_delivering == 0; });
}

STDMETHODIMP CConnectionExReceiver::DataReady(HGLOBAL message, BOOL* taken)
{
    if (!taken)
        return TRACE_FAILED_CHECK(pbTaken, E_POINTER);
    *taken = FALSE;
    // A block too short for its header or whose size field disagrees is dropped here;
    // the target decodes the rest once it has matched the reference.
    DWORD receiveRef = 0;
    // A null message skips the check because it tells the target that the connection is gone.
    // receiveRef is read only to test the header; its value is not used here.
    if (message && !PeekReceiveRef(static_cast<const BYTE*>(message), GlobalSize(message), &receiveRef))
        return TRACE_FAILED_CHECK(PeekReceiveRef(pMessage), S_FALSE);
    IConnectionTarget* target = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (!m_target)
            return S_FALSE;
        // The pointer is copied and the count raised under one lock. A SetTarget(nullptr) on
        // another thread thus either comes first, and this message is dropped, or sees the count
        // and waits for the call to return.
        target = m_target;
        ++m_delivering;
        m_deliveryThread = std::this_thread::get_id();
    }
    const HRESULT hr = target->OnConnectionMessage(message, taken);
    std::lock_guard guard(m_lock);
    if (--m_delivering == 0) {
        m_deliveryThread = {};
        m_idle.notify_all();
    }
    return hr;
}

// ---- CChannelManager ----

HRESULT CChannelManager::FinalConstruct()
{
    HRESULT hr = CoCreateInstance(CLSID_MarnholtProtocol, nullptr, CLSCTX_ALL, IIDOf<IProtocol>(),
                                  reinterpret_cast<void**>(&m_spProtocol));
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    hr = m_deferred.Start();
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    auto watch = std::make_shared<CUnboundWatch>(ReadBindTimeoutMs());
    if (!watch->Start())
        return TRACE_FAILED_CHECK(spUnboundWatch->Start(), E_OUTOFMEMORY);
    m_watch = std::move(watch);
    return S_OK;
}

void CChannelManager::FinalRelease()
{
    // Watch and worker stop before the protocol pointer is dropped, so a deferred call that is
    // still running finds the protocol in place.
    if (m_watch)
        m_watch->Stop();
    m_deferred.Stop();
    m_spProtocol = nullptr;
}

void CChannelManager::SetRequestServer(std::shared_ptr<IIncomingRequestServer> server)
{
    std::lock_guard guard(m_connectionLock);
    m_server = std::move(server);
}

STDMETHODIMP CChannelManager::OnConnection(IConnectionEx* connection)
{
    std::lock_guard guard(m_connectionLock);
    ComObject<CConnectionHandler>* handler = nullptr;
    HRESULT hr = CreateComObject(&handler);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // The lock makes the handler take the server that is set at this moment; a later
    // SetRequestServer does not change it for this connection. A null server is accepted here, and
    // create and connect requests then fail in DataReady with E_NOINTERFACE.
    hr = handler->Init(m_server, connection, m_watch);
    handler->Release();  // the connection holds the handler as its receiver
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return S_OK;
}

STDMETHODIMP CChannelManager::SetProtocolClass(IProtocolClassSink* sink)
{
    if (sink)
        (void)sink->OnProtocolClass(CLSID_MarnholtProtocol);
    return S_FALSE;
}

STDMETHODIMP CChannelManager::GetConnectionSink(IConnectionSink** sink)
{
    if (!sink)
        return TRACE_FAILED_CHECK(ppConnectionSink, E_POINTER);
    *sink = static_cast<IConnectionSink*>(this);
    (*sink)->AddRef();
    return S_OK;
}

HRESULT CChannelManager::GetConnection(BSTR connectionString, IConnectionEx** connection)
{
    if (!connection)
        return TRACE_FAILED_CHECK(ppConnection, E_POINTER);
    *connection = nullptr;
    if (!m_spProtocol)
        return TRACE_FAILED_CHECK(m_spProtocol, E_UNEXPECTED);
    ComPtr<IConnectionEx> opened;
    HRESULT hr = m_spProtocol->OpenConnection(connectionString, &opened);
    // A lost or refused connection is an expected result, so it goes back to the caller untraced,
    // with *connection still null.
    if (IsConnectionError(hr))
        return hr;
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    // Success without an object is turned into an error, so S_OK guarantees a non-null connection.
    if (!opened)
        return TRACE_FAILED_CHECK(spConnection, E_UNEXPECTED);
    *connection = opened.Detach();
    return S_OK;
}

HRESULT CChannelManager::InitReverseInterfaces()
{
    if (!m_spProtocol)
        return TRACE_FAILED_CHECK(m_spProtocol, E_UNEXPECTED);
    HRESULT hr = m_spProtocol->RegisterConnectionSink(0, this);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return hr;
}

HRESULT CChannelManager::StopReverseInterfaces()
{
    // Without a protocol object there is no registration to remove, so this is not an error,
    // unlike in InitReverseInterfaces.
    if (!m_spProtocol)
        return S_FALSE;
    HRESULT hr = m_spProtocol->RegisterConnectionSink(0, nullptr);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return hr;
}

HRESULT CChannelManager::GetLocalMoniker(BSTR* address)
{
    if (!address)
        return TRACE_FAILED_CHECK(pbstrAddress, E_POINTER);
    ComPtr<IProtocolInfo> spProtocolInfo;
    // When the protocol object or its info interface is missing, *address is not written and keeps
    // the caller's value.
    if (!m_spProtocol || FAILED(m_spProtocol.QueryInterface(&spProtocolInfo)) || !spProtocolInfo)
        return TRACE_FAILED_CHECK(spProtocolInfo, E_NOINTERFACE);
    HRESULT hr = spProtocolInfo->GetLocalAddress(address);
    if (FAILED(hr))
        return TRACE_FAILED_HR(hr);
    return hr;
}

}  // namespace qvdc
