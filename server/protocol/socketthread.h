#pragma once
// CSocketThread: the qvn2 listener. One listening TCP socket per configured interface
// (dotted IPv4 address and port, backlog 5); each accepted connection becomes a
// CProcessSocket served by its own long-running worker of a thread pool. It also delivers
// the drivers' position reports (`rc`) to the one client that asked.
//
// Owner's contract (the main dialog): create it with the interface list, register it as
// the device list's position sink, Start it; to end it, remove it as the sink, then Stop
// it (or destroy it). Stopping closes every listening socket and every client connection
// and returns once all workers have ended. A listener that could bind no interface ends
// at once; the server goes on without clients.
//
// Threads: the body runs on the listener thread; SendPosition on driver threads and the
// reply thread (through the device list's report path, often with a device locked);
// ListeningPorts, ClientCount and RefusedCount on any thread. The listener's lock guards
// the client list: accept and append, a worker's self-removal, the stop broadcast and
// SendPosition, which sends while holding it (sends never block: the sockets are
// non-blocking and the rest is queued). Lock order: the listener's lock, then a client's
// send queue. Nothing done under the listener's lock takes a device lock, so a driver may
// report a position while its device is locked.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/lock.h"
#include "server/config/camconfig.h"
#include "server/devices/positionrequest.h"
#include "server/protocol/sendqueue.h"
#include "server/protocol/serveridentity.h"
#include "server/shared/thread.h"

struct sockaddr_in;
class CDeviceList;
class CProcessSocket;
class ThreadPool;

struct SocketThreadOptions {
    // Concurrent clients; a connection beyond them is accepted and closed at once.
    std::size_t maxClients = 256;
    // Unsent bytes a client may leave waiting before it is disconnected.
    std::size_t sendQueueLimit = SendQueue::kDefaultLimit;
};

class CSocketThread final : public CThread, public IPositionSink {
public:
    static constexpr int kBacklog = 5;

    // `devices` must outlive the listener; the interfaces and identity are copied.
    CSocketThread(std::vector<CInterfaceConfig> interfaces, CDeviceList& devices, ServerIdentity identity,
                  SocketThreadOptions options = {});
    ~CSocketThread() override;

    // The listener loop; returns once every client worker has ended.
    void EntryPoint() override;

    // Sends the `rc` report to the client whose address and port made the request (the
    // newest such connection); nothing when it has gone.
    void SendPosition(const CPositionRequest& request, float pan, float tilt, float zoom, int status) override;

    // The local ports of the listening interfaces, in the order of the interface list,
    // skipped ones left out (an interface with port 0 shows the port the system chose);
    // empty while the listener does not listen.
    std::vector<std::uint16_t> ListeningPorts() const;
    // Clients being served.
    std::size_t ClientCount() const;
    // Connections closed at once because maxClients were being served.
    std::size_t RefusedCount() const;

private:
    struct Listener;

    // Binds every usable interface; false when none listens.
    bool OpenListeners(std::vector<Listener>& listeners);
    // Accepts every connection waiting on `listenFd`.
    void AcceptAll(int listenFd, ThreadPool& pool);
    // Serves a new connection on a worker of `pool`, or closes it when the list is full.
    void AddClient(int fd, const sockaddr_in& peer, ThreadPool& pool);
    // Called by a worker once its connection has closed: destroys the client.
    void RemoveClient(CProcessSocket* client);

    const std::vector<CInterfaceConfig> m_interfaces;
    CDeviceList& m_devices;
    const ServerIdentity m_identity;
    const SocketThreadOptions m_options;

    mutable RecursiveLock m_lock;                         // guards the members below
    std::list<std::unique_ptr<CProcessSocket>> m_clients;  // in accept order
    std::vector<std::uint16_t> m_ports;
    std::size_t m_refused = 0;
    Event m_allClientsGone{false, false};
};
