#include "transport/protocol/listener.h"

#include <sys/socket.h>

#include <fstream>
#include <set>
#include <vector>

#include "platform/base/clock.h"
#include "trace/trace.h"
#include "transport/protocol/messageconnection.h"

namespace {

// Connections taken from the queue in one pass at most: the pass then gives them their
// places and threads before the next one begins.
constexpr std::size_t kMaxAcceptPass = 1024;

struct SAccepted {
    std::shared_ptr<MessageConnection> connection;
    std::uint32_t peer = 0;
    sockaddr_in address{};
};

}   // namespace

int SystemListenBacklog()
{
    std::ifstream file("/proc/sys/net/core/somaxconn");
    long value = 0;
    if (file >> value && value > 0)
        return value > 65535 ? 65535 : int(value);
    return SOMAXCONN;
}

HRESULT Listener::Start()
{
    m_address = m_shared->settings.listenAddress;
    if (const DWORD err = ListenTcp(m_address, m_shared->settings.listenPort, SystemListenBacklog(), m_socket)) {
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
    std::vector<SAccepted> pass;
    while (!m_stop.IsSet()) {
        pass.clear();
        // Everything the queue holds first: waits for the first, then takes without waiting.
        for (int waitMs = -1; pass.size() < kMaxAcceptPass; waitMs = 0) {
            UniqueSocket client;
            sockaddr_in peer{};
            const DWORD err = AcceptConnection(m_socket.Get(), waitMs, &m_stop, client, &peer);
            if (err == ERROR_OPERATION_ABORTED)
                return;
            if (err) {
                // Out of descriptors and the like: pause instead of spinning.
                if (pass.empty() && err != WSAETIMEDOUT)
                    (void)m_stop.Wait(100);
                break;
            }
            if (!SetNonBlocking(client.Get(), true))
                continue;
            ConfigureMessageSocket(client.Get());
            pass.push_back(SAccepted{std::make_shared<MessageConnection>(std::move(client), m_shared, true),
                                     peer.sin_addr.s_addr, peer});
        }
        if (pass.empty())
            continue;

        const std::int64_t now = SystemClock::Instance().NowMs();
        std::vector<std::shared_ptr<MessageConnection>> evicted;
        std::vector<const SAccepted*> admitted;
        std::size_t refused = 0;
        for (const SAccepted& a : pass) {
            if (m_shared->incoming.Admit(a.peer, a.connection, now, evicted))
                admitted.push_back(&a);
            else
                ++refused;
        }
        std::set<const MessageConnection*> displaced;
        for (const auto& e : evicted) {
            displaced.insert(e.get());
            e->Evict();
        }
        if (!evicted.empty())
            TRACE_MESSAGE("info", "mhp: closed %u unbound connections to make room for %u new ones\n",
                          unsigned(evicted.size()), unsigned(admitted.size()));
        if (refused)
            TRACE_MESSAGE("warning", "mhp: closed %u new connections (the last from %s): %u bound connections are served already\n",
                          unsigned(refused), FormatIPv4(pass.back().address.sin_addr).c_str(),
                          unsigned(m_shared->settings.maxConnections));
        for (const SAccepted* a : admitted) {
            if (displaced.count(a->connection.get()))
                continue;   // gave way within this pass: it closes here, without a thread
            const std::shared_ptr<MessageConnection> connection = a->connection;
            if (!StartModuleThread(connection, [connection] { connection->RunIncoming(); }))
                m_shared->incoming.Remove(connection.get());
        }
        // What is left of the pass (refused, displaced) closes its sockets here.
    }
}
