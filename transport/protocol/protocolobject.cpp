/*
 * Runs at most one listener and opens outgoing message connections, with the ProtocolShared block
 * as the meeting point of object, listener and connections. Registering a sink starts the listener
 * first and then publishes the sink, address and port under the shared lock, where GetLocalAddress
 * reads the last two. Outgoing connections take a separate path: parse the string, connect the
 * socket, send the preamble, wrap the result in a COM object and start its thread. Where both
 * locks are held, m_listenerLock is taken before m_shared->lock.
 */
#include "transport/protocol/protocolobject.h"

#include "trace/trace.h"
#include "platform/base/textconv.h"
#include "platform/net/interfaces.h"
#include "connectionbar/barurl.h"
#include "transport/protocol/barconnect.h"
#include "transport/protocol/connectionstring.h"
#include "transport/protocol/messageconnection.h"
#include "transport/protocol/messageframing.h"
#include "transport/protocol/streamconnection.h"

HRESULT CMarnholtProtocol::FinalConstruct()
{
    m_shared = std::make_shared<ProtocolShared>(ReadProtocolSettings());
    return S_OK;
}

void CMarnholtProtocol::FinalRelease()
{
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard lock(m_listenerLock);
        listener = std::move(m_listener);
    }
    if (listener)
        listener->Stop();
    // Connections may keep m_shared alive longer than this object, so the sinks are released here
    // and not left to the block's destructor.
    std::lock_guard lock(m_shared->lock);
    m_shared->listenPort = 0;
    m_shared->sink = nullptr;
    m_shared->streamSink = nullptr;
}

STDMETHODIMP CMarnholtProtocol::GetConnector(ISocketConnector** connector)
{
    if (!connector)
        return E_POINTER;
    *connector = nullptr;
    ComObject<CSocketConnector>* object = nullptr;
    const HRESULT hr = CreateComObject(&object);
    if (FAILED(hr))
        return hr;
    *connector = object;
    return S_OK;
}

// A null sink stops the listener and clears the registration. Any other sink starts a listener
// only when none is running, so a second registration replaces the sink and keeps the address and
// port.
STDMETHODIMP CMarnholtProtocol::RegisterConnectionSink(DWORD reserved, IConnectionSink* sink)
{
    if (reserved != 0)
        return E_INVALIDARG;
    return com_detail::Guard([&]() -> HRESULT {
        std::lock_guard lock(m_listenerLock);
        if (!sink) {
            if (m_listener) {
                m_listener->Stop();
                m_listener = nullptr;
            }
            // listenAddress keeps its old text; port 0 alone tells GetLocalAddress that nothing is
            // listening.
            std::lock_guard sharedLock(m_shared->lock);
            m_shared->sink = nullptr;
            m_shared->listenPort = 0;
            return S_OK;
        }
        if (!m_listener) {
            // Kept in a local until Start succeeds: after a failure m_listener stays empty and the
            // next registration tries again.
            auto listener = std::make_shared<Listener>(m_shared);
            const HRESULT hr = listener->Start();
            if (FAILED(hr))
                return hr;
            m_listener = std::move(listener);
        }
        std::lock_guard sharedLock(m_shared->lock);
        m_shared->sink = sink;
        m_shared->listenAddress = m_listener->Address();
        m_shared->listenPort = m_listener->Port();
        return S_OK;
    });
}

STDMETHODIMP CMarnholtProtocol::OpenConnection(BSTR connectionString, IConnectionEx** connection)
{
    if (!connection)
        return E_POINTER;
    *connection = nullptr;
    return com_detail::Guard([&] { return Open(connectionString, connection); });
}

HRESULT CMarnholtProtocol::Open(BSTR connectionString, IConnectionEx** connection)
{
    std::u16string bar;
    HRESULT hr = ParseConnectionString(BstrView(connectionString), bar);
    if (FAILED(hr))
        return hr;
    UniqueSocket socket;
    hr = OpenBarConnection(bar, nullptr, socket);
    if (FAILED(hr))
        return hr;
    ConfigureMessageSocket(socket.Get());
    // Sent before the connection's thread exists, so nothing that thread writes can get ahead of
    // the preamble.
    if (const DWORD err = SendAll(socket.Get(), kMessagePreamble, kPreambleTimeoutMs, nullptr))
        return HRESULT_FROM_WIN32(err);
    auto core = std::make_shared<MessageConnection>(std::move(socket), m_shared);
    ComPtr<IConnectionEx> object;
    hr = CreateConnectionObject(core, &object);
    if (FAILED(hr))
        return hr;
    // The lambda holds its own reference to core, which therefore lives as long as the thread
    // needs it. If the thread cannot start, the ComPtr drops the object and the caller's pointer
    // stays null.
    if (!StartModuleThread(core, [core] { core->RunOutgoing(); }))
        return E_OUTOFMEMORY;
    *connection = object.Detach();
    return S_OK;
}

STDMETHODIMP CMarnholtProtocol::GetLocalAddress(BSTR* address)
{
    if (!address)
        return E_POINTER;
    *address = nullptr;
    return com_detail::Guard([&]() -> HRESULT {
        std::string host;
        std::uint16_t port = 0;
        {
            // Address and port are copied together under the lock, so they belong to the same
            // registration; the slower interface search runs without it.
            std::lock_guard lock(m_shared->lock);
            host = m_shared->listenAddress;
            port = m_shared->listenPort;
        }
        if (port == 0)
            return HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE);
        if (host == "0.0.0.0") {
            // Every interface: name the first one another computer could reach.
            host = "127.0.0.1";
            std::vector<LocalInterface> interfaces;
            // If the search fails or finds only loopback or inactive interfaces, the loopback
            // address stands and the call still succeeds.
            if (GetLocalInterfaces(interfaces) == 0) {
                for (const LocalInterface& itf : interfaces) {
                    if (itf.up && !itf.loopback) {
                        host = itf.address;
                        break;
                    }
                }
            }
        }
        *address = SysAllocStringFrom(FormatConnectionString(host, port));
        return *address ? S_OK : E_OUTOFMEMORY;
    });
}

STDMETHODIMP CMarnholtProtocol::RegisterStreamSink(IStreamConnectionSink* sink)
{
    // A null sink is stored like any other and so ends the registration; the listener is neither
    // started nor stopped here.
    std::lock_guard lock(m_shared->lock);
    m_shared->streamSink = sink;
    return S_OK;
}
