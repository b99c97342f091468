#include "server/protocol/socketthread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <string>

#include "trace/trace.h"
#include "platform/base/clock.h"
#include "platform/base/errortext.h"
#include "platform/base/hresult.h"
#include "platform/net/socket.h"
#include "platform/sync/threadpool.h"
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
    UniqueSocket socket;
    std::string name;   // address:port, the port as bound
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

bool CSocketThread::OpenListeners(std::vector<Listener>& listeners, std::vector<bool>& named)
{
    ScopedLock lock(m_lock);
    m_ports.clear();
    named.resize(m_interfaces.size(), false);
    for (std::size_t index = 0; index < m_interfaces.size(); ++index) {
        const CInterfaceConfig& item = m_interfaces[index];
        if (!ParseIPv4(item.address)) {
            TRACE_MESSAGE("warning", "qvn2 interface \"%s\" skipped: not a dotted IPv4 address\n",
                          item.address.c_str());
            continue;
        }
        if (item.port < 0 || item.port > 65535) {
            if (!named[index])
                ServerLine("warning", "interface \"" + item.address + "\": port " + std::to_string(item.port) +
                                          " is outside 0..65535; the interface is skipped");
            named[index] = true;
            continue;
        }
        Listener listener;
        const DWORD error =
            ListenTcp(item.address, static_cast<std::uint16_t>(item.port), kBacklog, listener.socket);
        if (error != ERROR_SUCCESS) {
            // Named once, not at every retry.
            if (!named[index])
                ServerLine("warning", item.address + ":" + std::to_string(item.port) + " cannot listen: " +
                                          ListenFailure(error));
            named[index] = true;
            continue;
        }
        m_ports.push_back(LocalPort(listener.socket.Get()));
        listener.name = item.address + ":" + std::to_string(m_ports.back());
        listeners.push_back(std::move(listener));
    }
    return !listeners.empty();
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

    // While no interface listens (the port is taken, the address not yet up) the server
    // would serve no one for the rest of its run; it tries again and says when it listens.
    std::vector<Listener> listeners;
    std::vector<bool> named;
    bool retried = false;
    while (!OpenListeners(listeners, named)) {
        if (!retried)
            ServerLine("warning", "no interface listens; trying again every " + std::to_string(kListenRetryMs / 1000) +
                                      " s");
        retried = true;
        // The deadline is taken before the flag is raised, so a clock that moves once the
        // flag is seen ends this wait.
        const std::int64_t deadline = m_clock.NowMs() + kListenRetryMs;
        m_waitingToListen = true;
        const bool stopped = WaitStopUntil(m_clock, m_stopEvent, deadline);
        m_waitingToListen = false;
        if (stopped)
            return;
    }
    if (retried) {
        std::string addresses;
        for (const Listener& listener : listeners)
            addresses += (addresses.empty() ? "" : ", ") + listener.name;
        ServerLine("info", "listening on " + addresses);
    }

    // On an exception the pool's destructor stops every client and joins its worker; the
    // workers remove their clients themselves.
    ThreadPool pool(m_options.maxClients);
    // The stop event first, so a stop wins over waiting connections. poll has no limit on
    // the number of listening sockets.
    std::vector<pollfd> fds;
    fds.push_back({m_stopEvent.Fd(), POLLIN, 0});
    for (const Listener& listener : listeners)
        fds.push_back({listener.socket.Get(), POLLIN, 0});

    for (;;) {
        const int ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            TRACE_MESSAGE("error", "qvn2 listener: poll failed (errno %d)\n", errno);
            break;
        }
        if (fds[0].revents != 0)
            break;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) != 0)
                AcceptAll(fds[i].fd, pool);
            else if ((fds[i].revents & (POLLERR | POLLNVAL)) != 0)
                fds[i].fd = -1;   // a broken listening socket is left out of later waits
        }
    }

    listeners.clear();
    EndClients();
    // The pool's destructor joins its (now idle) threads.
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
