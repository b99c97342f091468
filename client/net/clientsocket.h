#pragma once
// The client's qvn2 sockets: one datagram socket per configured binding, on which any peer
// may announce devices, and one stream socket per configured server, connected directly or
// through a SOCKS4 proxy. Sockets are non-blocking descriptors watched by Qt socket
// notifiers; everything they read goes to the IClientSocketOwner.
//
// Threads: the GUI thread only (every call asserts it). Host names are resolved on lookup
// threads; the answer comes back to the GUI thread as a posted call, so the GUI thread
// never waits for a name server.
//
// Security: the protocol has no sender check; any host that reaches a binding may announce
// or withdraw devices there.
//
// A socket's own notification may open a dialog, whose loop runs further notifications
// before it returns (a password asked for by a server's reply). While its handler runs a
// socket is therefore not entered again (its reads rest) and not deleted: sockets that go
// are buried, and a buried socket goes once its handler has returned.

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/net/qvn2reply.h"
#include "client/settings/settingsmodel.h"
#include "platform/base/wintypes.h"
#include "platform/net/socket.h"

class Event;
class QSocketNotifier;
class CClientSockets;

// Resolves a host name to an IPv4 address on a lookup thread; returns early, with none,
// when stop is set.
using HostResolver = std::function<std::optional<sockaddr_in>(const std::string& host, std::uint16_t port,
                                                               const Event* stop)>;

class CClientSocket {
public:
    enum Kind { kDatagram = 0, kStream = 1 };

    CClientSocket(CClientSockets& sockets, Kind kind);
    ~CClientSocket();
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;

    Kind GetKind() const { return m_kind; }
    bool IsReady() const { return m_ready; }
    bool IsConnecting() const { return m_connecting; }
    const sockaddr_in& Target() const { return m_target; }
    // The connection has carried a reply the client acts on (since its last attempt).
    bool HasWorked() const { return m_worked; }
    // A stream's server as the settings' server list names it; empty for a datagram.
    std::string Server() const;
    int Descriptor() const { return m_socket.Get(); }

    // A datagram socket bound to address:port with broadcast reception.
    DWORD CreateDatagram(const in_addr& address, std::uint16_t port);
    // Starts connecting to target, or to the proxy when given (SOCKS4). A fresh descriptor
    // is used for each attempt.
    DWORD ConnectHelper(const sockaddr_in& target, const std::optional<sockaddr_in>& proxy);

    // "qvn2\ng\r" on the socket.
    bool SendPoll();
    // A frame to a device: send-to on a datagram socket; on a stream the address has no
    // effect.
    bool SendTo(std::string_view data, const sockaddr_in& to);
    // Shuts a ready stream down in both directions.
    void Shutdown();
    // Shuts the socket down and drops its descriptor: nothing more is read or sent.
    void Release();
    // True while one of its own notifications runs.
    bool Busy() const { return m_handling > 0; }

    void OnConnect(DWORD error);
    void OnReceive();
    void OnClose();

private:
    // Runs a notification's handler with the socket's reads resting.
    template <typename F>
    void Handle(F&& handler);
    void Watch(bool forConnect);
    void DropDescriptor();
    // Parses the frames cut from stream data; false when the input is over its cap.
    bool ParseStream(std::string_view data);
    void ParseDatagram(std::string_view data, const sockaddr_in& from);

    CClientSockets& m_sockets;
    Kind m_kind;
    bool m_ready = false;
    bool m_connecting = false;
    bool m_viaProxy = false;
    bool m_worked = false;
    int m_handling = 0;   // notifications of its own on the stack
    sockaddr_in m_target{};
    UniqueSocket m_socket;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    Qvn2FrameCutter m_cutter;
    Socks4ReplyStage m_socks;
    std::vector<char> m_buffer;
};

// The main window's two socket lists. Stream position i always stands for server i of the
// settings; a position may be empty for a while.
class CClientSockets {
public:
    CClientSockets(IClientSocketOwner& owner, SNetworkSettings settings);
    ~CClientSockets();
    CClientSockets(const CClientSockets&) = delete;
    CClientSockets& operator=(const CClientSockets&) = delete;

    // Rebuilds both lists from the settings (new settings first when given).
    void CreateSockets();
    void SetSettings(SNetworkSettings settings) { m_settings = std::move(settings); }
    const SNetworkSettings& Settings() const { return m_settings; }
    // The name lookup used for host names (the system's by default).
    void SetResolver(HostResolver resolver) { m_resolver = std::move(resolver); }

    // The timer-2 step (every 5 s): polls every ready stream and starts connecting the others.
    void Timer2Step();

    // Shuts down and deletes every stream socket (end of the client).
    void CloseStreams();

    const std::vector<std::unique_ptr<CClientSocket>>& Datagrams() const { return m_datagrams; }
    const std::vector<std::unique_ptr<CClientSocket>>& Streams() const { return m_streams; }
    // True while a name lookup for stream position i runs.
    bool IsResolving(std::size_t index) const;
    // The settings' text of the server whose position holds that stream; empty when none.
    std::string ServerOf(const CClientSocket* socket) const;

    IClientSocketOwner& Owner() { return m_owner; }
    // A socket closed: the owner is told and a stream's position is emptied. A connection
    // that has worked (runStep) is made again at once, that one alone and once per step;
    // any other waits for the next step. A peer that accepts and closes without a reply the
    // client acts on (a server at its connection limit, or one that writes only "qvn2") is
    // therefore tried once per step, not in a loop, and no other server is polled for it.
    void SocketClosed(CClientSocket* socket, bool runStep);
    // A socket's handler has returned: a buried one may go now.
    void HandlerReturned(CClientSocket* socket);

private:
    struct Lookup;
    void Connect(std::size_t index);
    void Connected(std::size_t index, std::uint64_t generation, std::optional<sockaddr_in> target,
                   std::optional<sockaddr_in> proxy, bool proxyFailed);
    // The socket goes at the next turn of the loop, or once its handler has returned.
    void Bury(std::unique_ptr<CClientSocket> socket);
    void PostGraveyardClear();

    IClientSocketOwner& m_owner;
    SNetworkSettings m_settings;
    std::vector<std::unique_ptr<CClientSocket>> m_datagrams;
    std::vector<std::unique_ptr<CClientSocket>> m_streams;
    std::vector<std::unique_ptr<Lookup>> m_lookups;   // per stream position
    std::vector<bool> m_retried;   // per stream position: made again at once in this step
    std::vector<std::unique_ptr<CClientSocket>> m_graveyard;
    HostResolver m_resolver;
    std::shared_ptr<bool> m_alive;
    std::uint64_t m_generation = 0;
};
