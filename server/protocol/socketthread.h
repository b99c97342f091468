#pragma once
// CSocketThread: the qvn2 listener. One listening TCP socket per configured interface
// (dotted IPv4 address and port, backlog 5); each accepted connection becomes a
// CProcessSocket served by its own long-running worker of a thread pool. It also delivers
// the drivers' position reports (`rc`) to the one client that asked.
//
// Owner's contract (the main dialog): create it with the interface list, register it as
// the device list's position sink, Start it; to end it, remove it as the sink, then Stop
// it (or destroy it). Stopping closes every listening socket and every client connection
// and returns once all workers have ended. Each interface that cannot listen (its port
// taken, its address not up) is named once with its address and the reason
// (serverlines.h) and tried again every kListenRetryMs while the others serve; it says
// once when it listens. While none listens one more line says so. An interface that can
// never listen (interfacerule.h) is traced and left out; the start-up names it.
//
// Faults: a client that cannot be set up (its events or worker cannot be made) is closed
// and traced, and the listener rests as it does when accept runs out of descriptors; the
// others go on being served. Whatever ends the listener, its clients are stopped and its
// port list is cleared.
//
// Threads: the body runs on the listener thread; SendPosition on driver threads and the
// reply thread (through the device list's report path, often with a device locked);
// ListeningPorts, ClientCount and RefusedCount on any thread. The listener's lock guards
// the client list: accept and append, a worker's self-removal, the stop broadcast and
// SendPosition, which sends while holding it (sends never block: the sockets are
// non-blocking and the rest is queued). Lock order: the listener's lock, then a client's
// send queue. Nothing done under the listener's lock takes a device lock, so a driver may
// report a position while its device is locked.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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
struct pollfd;
class IClock;
class CDeviceList;
class CProcessSocket;
class ThreadPool;

struct SocketThreadOptions {
    // Concurrent clients; a connection beyond them is accepted and closed at once.
    std::size_t maxClients = 256;
    // Concurrent clients from one peer address; a further connection from it is accepted
    // and closed at once, so one host cannot take every place.
    std::size_t maxClientsPerPeer = 32;
    // A client that completes no frame for this long is disconnected (clients poll every
    // 5 s), so idle connections cannot hold the places of operators.
    std::int64_t idleTimeoutMs = 60000;
    // Unsent bytes a client may leave waiting before it is disconnected.
    std::size_t sendQueueLimit = SendQueue::kDefaultLimit;
    // The clock of the idle time-out; null: the system's monotonic clock.
    IClock* clock = nullptr;
    // Test seam: runs before each new client is set up; an exception it throws stands for
    // a set-up that fails (descriptors or memory exhausted).
    std::function<void()> clientSetUpHook;
};

class CSocketThread final : public CThread, public IPositionSink {
public:
    static constexpr int kBacklog = 5;
    // An interface that cannot listen is tried again at this interval.
    static constexpr std::int64_t kListenRetryMs = 5000;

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
    // True while no interface listens and the listener waits to try again.
    bool WaitingToListen() const { return m_waitingToListen; }
    // How often the listener has tried the interfaces that did not listen (the first try
    // at its start included), so a test on a manual clock can wait for each try.
    std::size_t ListenRounds() const { return m_listenRounds; }
    // Clients being served.
    std::size_t ClientCount() const;
    // Connections closed at once because maxClients, or maxClientsPerPeer from their
    // address, were being served.
    std::size_t RefusedCount() const;
    // Connections closed because the client could not be set up.
    std::size_t FailedSetUpCount() const;
    // Clients disconnected for completing no frame within idleTimeoutMs.
    std::size_t IdleClosedCount() const;

private:
    struct Listener;

    // Binds every interface that can listen and does not yet; true when one more listens.
    // A failure is named once per interface, and then its listening too. Publishes the ports.
    bool OpenListeners(std::vector<Listener>& listeners);
    // Accepts on the listening sockets of fds (after the stop event) until the clock reaches
    // dueMs (-1: no limit; true) or the stop event is set or the wait fails (false).
    bool ServeUntil(std::vector<pollfd>& fds, std::int64_t dueMs, ThreadPool& pool);
    // The next poll's time-out towards dueMs on the listener's clock.
    std::int64_t PollSliceMs(std::int64_t dueMs) const;
    // Accepts every connection waiting on `listenFd`.
    void AcceptAll(int listenFd, ThreadPool& pool);
    // Serves a new connection on a worker of `pool`, or closes it when the list is full,
    // its peer has maxClientsPerPeer connections, or it cannot be set up. False when the
    // set-up failed: the listener then rests as when accept runs out of descriptors.
    bool AddClient(int fd, const sockaddr_in& peer, ThreadPool& pool);
    // Stops every client, waits until all have gone and clears the port list.
    void EndClients();
    // Called by a worker once its connection has closed: destroys the client.
    void RemoveClient(CProcessSocket* client);

    const std::vector<CInterfaceConfig> m_interfaces;
    CDeviceList& m_devices;
    const ServerIdentity m_identity;
    const SocketThreadOptions m_options;
    IClock& m_clock;

    mutable RecursiveLock m_lock;                         // guards the members below
    std::list<std::unique_ptr<CProcessSocket>> m_clients;  // in accept order
    std::vector<std::uint16_t> m_ports;
    std::size_t m_refused = 0;
    std::size_t m_failedSetUps = 0;
    std::atomic<std::size_t> m_idleClosed{0};
    std::atomic<bool> m_waitingToListen{false};
    std::atomic<std::size_t> m_listenRounds{0};
    Event m_allClientsGone{false, false};
};
