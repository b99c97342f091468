#include "transport/protocol/listener.h"

#include <sys/socket.h>

#include <fstream>
#include <set>
#include <vector>

#include "platform/base/clock.h"
#include "trace/trace.h"
#include "transport/protocol/messageconnection.h"
#include "transport/protocol/messageframing.h"

namespace {

// Connections taken from the queue in one pass at most: the pass then gives them their
// places and threads before the next one begins.
constexpr std::size_t kMaxAcceptPass = 1024;
// How often the waiting connections are looked at again while no new one comes.
constexpr int kWaitingLookMs = 10;

// Whether a whole message waits on the socket, looked at without reading; after the
// preamble unless the reader has read that already. A client sends its create or connect
// with its preamble, so under a flood it has mostly come by the time the listener takes the
// connection; a silent peer's connection has nothing more.
bool MessageWaiting(int fd, bool preambleRead)
{
    BYTE buffer[256];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 && WholeMessageAhead({buffer, std::size_t(n)}, preambleRead);
}

IncomingTable::ELook LookAt(const MessageConnection& c)
{
    if (!c.PreambleRead())
        return MessageWaiting(c.Fd(), false) ? IncomingTable::ELook::kSpeaking : IncomingTable::ELook::kNotHeardYet;
    return MessageWaiting(c.Fd(), true) ? IncomingTable::ELook::kSpeaking : IncomingTable::ELook::kSilent;
}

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
        // Everything the queue holds first: waits for the first (while connections wait for
        // a look, only a short while), then takes without waiting.
        for (int waitMs = m_waiting.empty() ? -1 : kWaitingLookMs; pass.size() < kMaxAcceptPass; waitMs = 0) {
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
                                     peer.sin_addr.s_addr, peer, SystemClock::Instance().NowMs()});
        }
        AdmitPass(pass);
    }
}

void Listener::AdmitPass(std::vector<SAccepted>& pass)
{
    const std::int64_t now = SystemClock::Instance().NowMs();
    // The waiting connections come first: they came before the new ones.
    std::vector<SAccepted> candidates;
    std::size_t expired = 0;
    for (SAccepted& w : m_waiting) {
        if (now - w.acceptedMs > kMaxWaitMs)
            ++expired;   // closed here: it sent nothing whole in its time
        else
            candidates.push_back(std::move(w));
    }
    m_waiting.clear();
    for (SAccepted& a : pass)
        candidates.push_back(std::move(a));
    if (candidates.empty())
        return;

    std::vector<std::shared_ptr<MessageConnection>> evicted;
    std::vector<const SAccepted*> admitted;
    std::vector<SAccepted*> refused;
    m_shared->incoming.BeginPass();
    for (SAccepted& a : candidates) {
        // Looked at here, after the whole queue was taken: a client's request that
        // follows its connect closely has had that long to come.
        const bool speaking = MessageWaiting(a.connection->Fd(), false);
        if (m_shared->incoming.Admit(a.peer, a.connection, now, speaking, evicted, LookAt))
            admitted.push_back(&a);
        else
            refused.push_back(&a);
    }
    std::set<const MessageConnection*> displaced;
    for (const auto& e : evicted) {
        displaced.insert(e.get());
        e->Evict();
    }
    // A refused connection waits, without a thread, for its first message or its time, the
    // oldest going first past kMaxWaiting.
    for (SAccepted* r : refused)
        m_waiting.push_back(std::move(*r));
    while (m_waiting.size() > kMaxWaiting) {
        m_waiting.pop_front();
        ++expired;
    }
    if (!evicted.empty() || expired)
        TRACE_MESSAGE("info", "mhp: closed %u unbound connections and %u that waited silent for a place\n",
                      unsigned(evicted.size()), unsigned(expired));
    for (const SAccepted* a : admitted) {
        if (displaced.count(a->connection.get()))
            continue;   // gave way within this pass: it closes here, without a thread
        const std::shared_ptr<MessageConnection> connection = a->connection;
        if (!StartModuleThread(connection, [connection] { connection->RunIncoming(); }))
            m_shared->incoming.Remove(connection.get());
    }
    // What is left of the pass (displaced, expired) closes its sockets here.
}
