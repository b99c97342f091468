#include "server/protocol/socketthread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <string>

#include "trace/trace.h"
#include "platform/base/clock.h"
#include "platform/base/errortext.h"
#include "platform/base/hresult.h"
#include "platform/net/socket.h"
#include "platform/sync/threadpool.h"
#include "server/config/interfacerule.h"
#include "server/protocol/processsocket.h"
#include "server/connections/clockwait.h"
#include "server/protocol/qvn2frame.h"
#include "server/shared/serverlines.h"

namespace {

// How long the listener rests when the process is out of descriptors or memory: the
// waiting connection keeps its listening socket readable, and without a pause the loop
// would spin until something is freed.
constexpr std::int64_t kAcceptBackoffMs = 100;

// The system's text for a bind or listen failure, without the message table's line end.
std::string ListenFailure(DWORD error)
{
    std::string text = SystemErrorTextUtf8(error);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(error) : text;
}

}   // namespace

struct CSocketThread::Listener {
    CInterfaceConfig item;
    bool never = false;     // can never listen: not tried at all
    bool named = false;     // its failure was named; its listening will be named too
    UniqueSocket socket;    // open while it listens
    std::uint16_t port = 0; // the port as bound
};

CSocketThread::CSocketThread(std::vector<CInterfaceConfig> interfaces, CDeviceList& devices, ServerIdentity identity,
                             SocketThreadOptions options)
    : m_interfaces(std::move(interfaces)),
      m_devices(devices),
      m_identity(std::move(identity)),
      m_options(std::move(options)),
      m_clock(m_options.clock != nullptr ? *m_options.clock : SystemClock::Instance())
{
}

CSocketThread::~CSocketThread()
{
    Stop(kThreadWaitForever);
}

bool CSocketThread::OpenListeners(std::vector<Listener>& listeners)
{
    bool opened = false;
    for (Listener& listener : listeners) {
        if (listener.never || listener.socket)
            continue;
        const CInterfaceConfig& item = listener.item;
        const std::string name = item.address + ":" + std::to_string(item.port);
        const DWORD error =
            ListenTcp(item.address, static_cast<std::uint16_t>(item.port), kBacklog, listener.socket);
        if (error != ERROR_SUCCESS) {
            listener.socket.Reset();
            // Named once, not at every retry; the others are served meanwhile.
            if (!listener.named)
                ServerLine("warning", name + " cannot listen: " + ListenFailure(error) + "; trying again every " +
                                          std::to_string(kListenRetryMs / 1000) + " s");
            listener.named = true;
            continue;
        }
        listener.port = LocalPort(listener.socket.Get());
        opened = true;
        if (listener.named)
            ServerLine("info", "listening on " + item.address + ":" + std::to_string(listener.port));
    }
    {
        ScopedLock lock(m_lock);
        m_ports.clear();
        for (const Listener& listener : listeners)
            if (listener.socket)
                m_ports.push_back(listener.port);
    }
    ++m_listenRounds;
    return opened;
}

std::int64_t CSocketThread::PollSliceMs(std::int64_t dueMs) const
{
    const std::int64_t left = std::max<std::int64_t>(0, dueMs - m_clock.NowMs());
    // Another clock (a test's) does not announce its progress: it is read again often.
    constexpr std::int64_t kClockSliceMs = 10;
    return &m_clock == &SystemClock::Instance() ? left : std::min(left, kClockSliceMs);
}

void CSocketThread::EntryPoint()
{
    // Whatever ends the listener, even an exception (which the thread base traces), the
    // port list must not go on naming ports that no longer listen.
    struct PortsCleared {
        CSocketThread& owner;
        ~PortsCleared()
        {
            ScopedLock lock(owner.m_lock);
            owner.m_ports.clear();
        }
    } portsCleared{*this};

    // Each interface is tried on its own: one whose port is taken, or whose address is not
    // yet up when the server starts before the network, is tried again every
    // kListenRetryMs while the others serve. One that can never listen is left out for
    // good; the start-up named it (interfacerule.h).
    std::vector<Listener> listeners(m_interfaces.size());
    std::size_t retriable = 0;
    for (std::size_t i = 0; i < m_interfaces.size(); ++i) {
        listeners[i].item = m_interfaces[i];
        if (const std::optional<std::string> never = InterfaceNeverListens(m_interfaces[i])) {
            listeners[i].never = true;
            TRACE_MESSAGE("warning", "qvn2 interface skipped: %s\n", never->c_str());
        } else {
            ++retriable;
        }
    }
    if (retriable == 0)
        return;

    // On an exception the pool's destructor stops every client and joins its worker; the
    // workers remove their clients themselves.
    ThreadPool pool(m_options.maxClients);
    bool saidNone = false;
    std::vector<pollfd> fds;
    for (;;) {
        // The next try's time is taken before this one is counted (ListenRounds), so a
        // clock that moves once the count is seen brings the next try.
        const std::int64_t due = m_clock.NowMs() + kListenRetryMs;
        (void)OpenListeners(listeners);
        std::size_t open = 0;
        fds.clear();
        // The stop event first, so a stop wins over waiting connections. poll has no limit
        // on the number of listening sockets.
        fds.push_back({m_stopEvent.Fd(), POLLIN, 0});
        for (const Listener& listener : listeners) {
            if (listener.socket) {
                fds.push_back({listener.socket.Get(), POLLIN, 0});
                ++open;
            }
        }
        if (open == 0 && !saidNone) {
            ServerLine("warning", "no interface listens; trying again every " + std::to_string(kListenRetryMs / 1000) +
                                      " s");
            saidNone = true;
        }
        const bool pending = open < retriable;
        m_waitingToListen = open == 0;
        if (!ServeUntil(fds, pending ? due : -1, pool)) {
            m_waitingToListen = false;
            break;
        }
        m_waitingToListen = false;
    }

    listeners.clear();
    EndClients();
    // The pool's destructor joins its (now idle) threads.
}

bool CSocketThread::ServeUntil(std::vector<pollfd>& fds, std::int64_t dueMs, ThreadPool& pool)
{
    for (;;) {
        const int timeout = dueMs < 0 ? -1 : static_cast<int>(PollSliceMs(dueMs));
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            TRACE_MESSAGE("error", "qvn2 listener: poll failed (errno %d)\n", errno);
            return false;
        }
        if (fds[0].revents != 0)
            return false;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) != 0)
                AcceptAll(fds[i].fd, pool);
            else if ((fds[i].revents & (POLLERR | POLLNVAL)) != 0)
                fds[i].fd = -1;   // a broken listening socket is left out of later waits
        }
        if (dueMs >= 0 && m_clock.NowMs() >= dueMs)
            return true;
    }
}

void CSocketThread::EndClients()
{
    {
        ScopedLock lock(m_lock);
        m_ports.clear();
        // A list that emptied earlier left the event set; only this broadcast counts.
        m_allClientsGone.Reset();
        for (auto it = m_clients.rbegin(); it != m_clients.rend(); ++it)
            (*it)->SignalStop();
        if (m_clients.empty())
            m_allClientsGone.Set();
    }
    m_allClientsGone.Wait();
}

void CSocketThread::AcceptAll(int listenFd, ThreadPool& pool)
{
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            if (!AddClient(fd, peer, pool)) {
                // What the client lacked (descriptors, memory, a thread) is what the next
                // one would lack too: rest, as for a failed accept.
                (void)m_stopEvent.Wait(kAcceptBackoffMs);
                return;
            }
            continue;
        }
        switch (errno) {
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
            continue;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            TRACE_MESSAGE("error", "qvn2 listener: accept failed (errno %d); pausing\n", errno);
            (void)m_stopEvent.Wait(kAcceptBackoffMs);
            return;
        default:
            return;   // EAGAIN: nothing more waits
        }
    }
}

bool CSocketThread::AddClient(int fd, const sockaddr_in& peer, ThreadPool& pool)
{
    UniqueSocket socket(fd);
    const std::string address = FormatIPv4(peer.sin_addr);
    const int port = ntohs(peer.sin_port);

    ScopedLock lock(m_lock);
    if (m_clients.size() >= m_options.maxClients) {
        ++m_refused;
        TRACE_MESSAGE("warning", "qvn2 listener: %zu clients served; connection from %s:%d closed\n",
                      m_clients.size(), address.c_str(), port);
        return true;
    }
    const auto fromPeer = static_cast<std::size_t>(std::count_if(
        m_clients.begin(), m_clients.end(), [&](const auto& client) { return client->PeerAddress() == address; }));
    if (fromPeer >= m_options.maxClientsPerPeer) {
        ++m_refused;
        TRACE_MESSAGE("warning", "qvn2 listener: %zu clients from %s served; connection from port %d closed\n",
                      fromPeer, address.c_str(), port);
        return true;
    }

    // Each client needs descriptors (its events) and memory of its own; when the process
    // has none left, only this connection is lost.
    try {
        if (m_options.clientSetUpHook)
            m_options.clientSetUpHook();
        m_clients.push_back(std::make_unique<CProcessSocket>(std::move(socket), address, port, m_devices, m_identity,
                                                             m_clock, m_options.idleTimeoutMs,
                                                             m_options.sendQueueLimit));
    } catch (const std::exception& e) {
        ++m_failedSetUps;
        TRACE_MESSAGE("error", "qvn2 listener: client %s:%d cannot be set up (%s); connection closed\n",
                      address.c_str(), port, e.what());
        return false;
    }
    CProcessSocket* client = m_clients.back().get();
    bool queued = false;
    try {
        queued = pool.Submit([this, client](std::stop_token token) {
            try {
                client->Run(token);
            } catch (const std::exception& e) {
                TRACE_MESSAGE("error", "qvn2 client %s:%d ended by an exception: %s\n", client->PeerAddress().c_str(),
                              client->PeerPort(), e.what());
            } catch (...) {
                TRACE_MESSAGE("error", "qvn2 client %s:%d ended by an exception\n", client->PeerAddress().c_str(),
                              client->PeerPort());
            }
            if (client->ClosedIdle())
                ++m_idleClosed;
            RemoveClient(client);
        });
    } catch (const std::exception&) {
        queued = false;
    }
    if (!queued) {
        ++m_failedSetUps;
        TRACE_MESSAGE("error", "qvn2 listener: no worker for %s:%d; connection closed\n", address.c_str(), port);
        m_clients.pop_back();
        return false;
    }
    return true;
}

void CSocketThread::RemoveClient(CProcessSocket* client)
{
    ScopedLock lock(m_lock);
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->get() == client) {
            m_clients.erase(it);
            break;
        }
    }
    if (m_clients.empty())
        m_allClientsGone.Set();
}

void CSocketThread::SendPosition(const CPositionRequest& request, float pan, float tilt, float zoom, int status)
{
    ScopedLock lock(m_lock);
    for (auto it = m_clients.rbegin(); it != m_clients.rend(); ++it) {
        CProcessSocket& client = **it;
        if (client.PeerPort() == request.clientPort && client.PeerAddress() == request.clientAddress) {
            const std::string report = Qvn2PositionReport(request.tag, pan, tilt, zoom, status);
            (void)client.SendText(report.data(), report.size());
            return;
        }
    }
}

std::vector<std::uint16_t> CSocketThread::ListeningPorts() const
{
    ScopedLock lock(m_lock);
    return m_ports;
}

std::size_t CSocketThread::ClientCount() const
{
    ScopedLock lock(m_lock);
    return m_clients.size();
}

std::size_t CSocketThread::RefusedCount() const
{
    ScopedLock lock(m_lock);
    return m_refused;
}

std::size_t CSocketThread::FailedSetUpCount() const
{
    ScopedLock lock(m_lock);
    return m_failedSetUps;
}

std::size_t CSocketThread::IdleClosedCount() const
{
    return m_idleClosed.load();
}
