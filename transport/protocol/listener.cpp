#include "transport/protocol/listener.h"

#include "trace/trace.h"
#include "transport/protocol/messageconnection.h"

#include <vector>

HRESULT Listener::Start()
{
    m_address = m_shared->settings.listenAddress;
    if (const DWORD err = ListenTcp(m_address, m_shared->settings.listenPort, 64, m_socket)) {
        TRACE_MESSAGE("error", "mhp: cannot listen on %s:%u (%u)\n", m_address.c_str(),
                      unsigned(m_shared->settings.listenPort), unsigned(err));
        return HRESULT_FROM_WIN32(err);
    }
    m_port = LocalPort(m_socket.Get());
    auto self = shared_from_this();
    if (!StartModuleThread(self, [self] { self->AcceptLoop(); }))
        return E_OUTOFMEMORY;
    return S_OK;
}

void Listener::Stop()
{
    m_stop.Set();
}

void Listener::AcceptLoop()
{
    while (!m_stop.IsSet()) {
        UniqueSocket client;
        sockaddr_in peer{};
        const DWORD err = AcceptConnection(m_socket.Get(), -1, &m_stop, client, &peer);
        if (err == ERROR_OPERATION_ABORTED)
            return;
        if (err) {
            // Out of descriptors and the like: pause instead of spinning.
            (void)m_stop.Wait(100);
            continue;
        }
        if (!SetNonBlocking(client.Get(), true))
            continue;
        ConfigureMessageSocket(client.Get());
        auto connection = std::make_shared<MessageConnection>(std::move(client), m_shared, true);
        std::vector<std::shared_ptr<MessageConnection>> evicted;
        const bool admitted = m_shared->incoming.Admit(peer.sin_addr.s_addr, connection, evicted);
        if (!evicted.empty())
            TRACE_MESSAGE("info", "mhp: closed %u unbound connections to make room for one from %s\n",
                          unsigned(evicted.size()), FormatIPv4(peer.sin_addr).c_str());
        for (const auto& e : evicted)
            e->Evict();
        if (!admitted) {
            TRACE_MESSAGE("warning", "mhp: closed a connection from %s: %u bound connections are served already\n",
                          FormatIPv4(peer.sin_addr).c_str(), unsigned(m_shared->settings.maxConnections));
            continue;   // `connection` closes its socket here
        }
        if (!StartModuleThread(connection, [connection] { connection->RunIncoming(); }))
            m_shared->incoming.Remove(connection.get());
    }
}
