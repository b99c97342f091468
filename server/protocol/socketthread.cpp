#include "server/protocol/socketthread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "configuration/trace/trace.h"
#include "platform/base/hresult.h"
#include "platform/net/socket.h"
#include "platform/sync/threadpool.h"
#include "server/protocol/processsocket.h"
#include "server/protocol/qvn2frame.h"

namespace {

// How long the listener rests when the process is out of descriptors or memory: the
// waiting connection keeps its listening socket readable, and without a pause the loop
// would spin until something is freed.
constexpr std::int64_t kAcceptBackoffMs = 100;

}   // namespace

struct CSocketThread::Listener {
    UniqueSocket socket;
};

CSocketThread::CSocketThread(std::vector<CInterfaceConfig> interfaces, CDeviceList& devices, ServerIdentity identity,
                             SocketThreadOptions options)
    : m_interfaces(std::move(interfaces)),
      m_devices(devices),
      m_identity(std::move(identity)),
      m_options(options)
{
}

CSocketThread::~CSocketThread()
{
    Stop(kThreadWaitForever);
}

bool CSocketThread::OpenListeners(std::vector<Listener>& listeners)
{
    ScopedLock lock(m_lock);
    m_ports.clear();
    for (const CInterfaceConfig& item : m_interfaces) {
        if (!ParseIPv4(item.address)) {
            TRACE_MESSAGE("warning", "qvn2 interface \"%s\" skipped: not a dotted IPv4 address\n",
                          item.address.c_str());
            continue;
        }
        if (item.port < 0 || item.port > 65535) {
            TRACE_MESSAGE("warning", "qvn2 interface %s: port %d is outside 0..65535, skipped\n",
                          item.address.c_str(), item.port);
            continue;
        }
        Listener listener;
        const DWORD error =
            ListenTcp(item.address, static_cast<std::uint16_t>(item.port), kBacklog, listener.socket);
        if (error != ERROR_SUCCESS) {
            TRACE_MESSAGE("warning", "qvn2 interface %s:%d cannot listen (error %lu), skipped\n",
                          item.address.c_str(), item.port, static_cast<unsigned long>(error));
            continue;
        }
        m_ports.push_back(LocalPort(listener.socket.Get()));
        listeners.push_back(std::move(listener));
    }
    return !listeners.empty();
}

void CSocketThread::EntryPoint()
{
    std::vector<Listener> listeners;
    if (!OpenListeners(listeners)) {
        TRACE_MESSAGE("warning", "qvn2 listener: no interface listens; serving no clients\n");
        return;
    }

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
    // The pool's destructor joins its (now idle) threads.
}

void CSocketThread::AcceptAll(int listenFd, ThreadPool& pool)
{
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            AddClient(fd, peer, pool);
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

void CSocketThread::AddClient(int fd, const sockaddr_in& peer, ThreadPool& pool)
{
    UniqueSocket socket(fd);
    const std::string address = FormatIPv4(peer.sin_addr);
    const int port = ntohs(peer.sin_port);

    ScopedLock lock(m_lock);
    if (m_clients.size() >= m_options.maxClients) {
        ++m_refused;
        TRACE_MESSAGE("warning", "qvn2 listener: %zu clients served; connection from %s:%d closed\n",
                      m_clients.size(), address.c_str(), port);
        return;
    }
    m_clients.push_back(std::make_unique<CProcessSocket>(std::move(socket), address, port, m_devices, m_identity,
                                                         m_options.sendQueueLimit));
    CProcessSocket* client = m_clients.back().get();
    const bool queued = pool.Submit([this, client](std::stop_token token) {
        client->Run(token);
        RemoveClient(client);
    });
    if (!queued) {
        TRACE_MESSAGE("error", "qvn2 listener: no worker for %s:%d; connection closed\n", address.c_str(), port);
        m_clients.pop_back();
    }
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
