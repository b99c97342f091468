/*
 * Keeps the client's sockets to its servers: datagram sockets bound to local addresses and one
 * stream per configured server, directly or through a SOCKS4 proxy. CreateSockets sets the
 * positions up, and each Timer2Step polls the ready streams and starts a new attempt for the
 * others. Received bytes go through a frame reader to the owner, and some replies are answered
 * with a poll. Sockets live on the GUI thread; only name lookups use other threads, and they post
 * their answers back. A socket that is done with is buried rather than deleted, because one of its
 * handlers may still be running.
 */
#include "client/net/clientsocket.h"

#include <QSocketNotifier>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <thread>

#include "client/tracemark.h"
#include "platform/base/hresult.h"
#include "platform/net/resolve.h"
#include "platform/sync/event.h"
#include "platform/ui/qt/dispatcher.h"

namespace clientsocket {
namespace {

// Whole datagrams and generous stream reads.
constexpr std::size_t kReadBuffer = 64 * 1024;

void AssertGuiThread() {
    // Checked only in builds where assert is active.
    assert(GuiDispatcher::IsGuiThread());
}

// An IPv4 address for host: a dotted address at once, else the name server's answer
// (waiting only on a lookup thread).
std::optional<sockaddr_in> ResolveIPv4(const std::string& host, std::uint16_t port, const Event* stop) {
    if (const auto numeric = ParseIPv4(host))
        return MakeIPv4Address(*numeric, port);
    std::vector<ResolvedAddress> found;
    if (ResolveHost(host, port, AF_INET, -1, stop, found) != 0)
        return std::nullopt;
    // The first IPv4 answer is taken and further ones are ignored.
    for (const ResolvedAddress& address : found)
        if (address.family == AF_INET) {
            sockaddr_in out{};
            // Copied as bytes, so the storage is not read through a pointer to another type.
            std::memcpy(&out, &address.address, sizeof out);
            return out;
        }
    return std::nullopt;
}

}  // namespace
}  // namespace clientsocket

using namespace clientsocket;

// --- CClientSocket ------------------------------------------------------------------------

CClientSocket::CClientSocket(CClientSockets& sockets, Kind kind) : m_sockets(sockets), m_kind(kind) {
    AssertGuiThread();
}

CClientSocket::~CClientSocket() {
    // The last resort for a socket that was not released; nothing is reported to the collection
    // from here.
    DropDescriptor();
}

void CClientSocket::DropDescriptor() {
    // The notifiers go before the descriptor, or they would watch a closed number that the system
    // may hand out again. Calling this twice is harmless. m_worked is left alone on purpose of
    // use: SocketClosed reads it after the descriptor is gone.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    m_socket.Reset();
    m_ready = false;
    m_connecting = false;
}

template <typename F>
void CClientSocket::Handle(F&& handler) {
    // Frames stay in order, and nothing reads into the buffers the handler still holds.
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    // A count rather than a flag, as a handler can run a nested event loop; while it is above zero
    // Busy keeps a buried socket from being deleted.
    ++m_handling;
    handler();
    if (--m_handling > 0)
        return;
    // Tested again because the handler may have dropped the descriptor, and the notifier with it,
    // or have created the notifier, as OnConnect does.
    if (m_readNotifier)
        m_readNotifier->setEnabled(true);
    m_sockets.HandlerReturned(this);
}

void CClientSocket::Watch(bool forConnect) {
    // A connecting stream is watched for writing only: its failure would also read as
    // readable, and must end the attempt, not a connection.
    if (forConnect) {
        m_writeNotifier = std::make_unique<QSocketNotifier>(m_socket.Get(), QSocketNotifier::Write);
        QObject::connect(m_writeNotifier.get(), &QSocketNotifier::activated, [this] {
            // A socket stays writable after connecting, so the notifier would fire again in any
            // loop run under the handler.
            m_writeNotifier->setEnabled(false);
            Handle([this] { OnConnect(PendingSocketError(m_socket.Get())); });
        });
        return;
    }
    if (m_readNotifier)
        return;
    m_readNotifier = std::make_unique<QSocketNotifier>(m_socket.Get(), QSocketNotifier::Read);
    // Inside a handler the notifier starts disabled; Handle switches it on when the outermost
    // handler returns.
    m_readNotifier->setEnabled(!Busy());
    QObject::connect(m_readNotifier.get(), &QSocketNotifier::activated, [this] { Handle([this] { OnReceive(); }); });
}

DWORD CClientSocket::CreateDatagram(const in_addr& address, std::uint16_t port) {
    AssertGuiThread();
    DropDescriptor();
    // Held in a local until the bind has succeeded, so an error return closes it and leaves this
    // object without a descriptor.
    UniqueSocket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket)
        return LastSocketError();
    const int on = 1;
    // Without this option the system refuses datagrams sent to a broadcast address.
    if (::setsockopt(socket.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return LastSocketError();
    const sockaddr_in local = MakeIPv4Address(address, port);
    if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return LastSocketError();
    m_socket = std::move(socket);
    Watch(false);
    return 0;
}

DWORD CClientSocket::ConnectHelper(const sockaddr_in& target, const std::optional<sockaddr_in>& proxy) {
    AssertGuiThread();
    DropDescriptor();
    // Half a frame or half a proxy reply left from an earlier connection must not be joined to the
    // new one's bytes.
    m_cutter.Clear();
    m_socks = Socks4ReplyStage();
    m_worked = false;
    m_target = target;
    m_viaProxy = proxy.has_value();
    UniqueSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket)
        return LastSocketError();
    // With a proxy the TCP connection goes to the proxy; m_target stays the server and is named in
    // the request sent later.
    const sockaddr_in& to = proxy ? *proxy : target;
    m_socket = std::move(socket);
    m_connecting = true;
    // A non-blocking connect can finish at once; no write notifier is needed then, and OnConnect
    // is called directly.
    if (::connect(m_socket.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        OnConnect(0);
        return 0;
    }
    if (errno != EINPROGRESS) {
        // Fetched before the descriptor is closed, since closing can overwrite errno.
        const DWORD error = LastSocketError();
        DropDescriptor();
        return error;
    }
    // Returning 0 here means the attempt is under way; its outcome arrives in OnConnect.
    Watch(true);
    return 0;
}

bool CClientSocket::SendPoll() {
    return SendTo(kQvn2PollFrame, m_target);
}

bool CClientSocket::SendTo(std::string_view data, const sockaddr_in& to) {
    AssertGuiThread();
    if (!m_socket)
        return false;
    ssize_t sent;
    // A stream goes to its connected peer and `to` is not used; a datagram needs the address.
    if (m_kind == kStream)
        sent = SendNoSignal(m_socket.Get(), data.data(), data.size());
    else
        sent = ::sendto(m_socket.Get(), data.data(), data.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // True only when the whole frame was taken; an error (-1) and a partial send both give false.
    return sent == static_cast<ssize_t>(data.size());
}

void CClientSocket::Shutdown() {
    AssertGuiThread();
    // Only an established stream is shut down; m_ready is never set for a datagram socket or
    // during an attempt.
    if (m_socket && m_ready)
        ::shutdown(m_socket.Get(), SHUT_RDWR);
}

void CClientSocket::Release() {
    Shutdown();
    DropDescriptor();
}

void CClientSocket::OnConnect(DWORD error) {
    AssertGuiThread();
    m_writeNotifier.reset();
    m_connecting = false;
    // A failed attempt leaves its socket in its position without a descriptor, and the next
    // Timer2Step connects it again.
    if (error != 0) {
        const bool wasReady = m_ready;
        DropDescriptor();
        if (wasReady)
            m_sockets.SocketClosed(this, true);
        return;
    }
    // Reading starts before anything is sent, so the answer to the poll or to the proxy request is
    // not missed.
    Watch(false);
    if (!m_viaProxy) {
        m_ready = true;
        SendPoll();
        return;
    }
    // m_ready stays false until the proxy grants the request, so the next bytes received are read
    // as its reply, not as frames.
    const auto request = EncodeSocks4Connect(m_target);
    if (SendNoSignal(m_socket.Get(), request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        DropDescriptor();
}

void CClientSocket::OnReceive() {
    AssertGuiThread();
    if (!m_socket)
        return;
    // Grown on first use and kept for later reads. The frames passed on are views into it.
    if (m_buffer.size() < kReadBuffer)
        m_buffer.resize(kReadBuffer);
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got = ::recvfrom(m_socket.Get(), m_buffer.data(), m_buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (m_kind == kDatagram) {
        // An error (the report of an unreachable port after a send, for one) or an empty
        // datagram costs that datagram only; the binding keeps receiving.
        if (got > 0)
            ParseDatagram(std::string_view(m_buffer.data(), static_cast<std::size_t>(got)), from);
        return;
    }
    // Nothing to read or an interrupted call is no failure; the notifier fires again when data is
    // there.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // Zero means the peer has closed the stream, a negative value a real error; both end the
    // connection.
    if (got <= 0) {
        OnClose();
        return;
    }
    std::string_view data(m_buffer.data(), static_cast<std::size_t>(got));
    // On a stream that is not ready, these bytes can only be the proxy's reply, which may arrive
    // in pieces.
    if (!m_ready) {
        if (!m_viaProxy)
            return;
        std::string_view rest;
        switch (m_socks.Feed(data, rest)) {
        case Socks4ReplyStage::Result::Pending:
            return;
        case Socks4ReplyStage::Result::Refused:
            // The proxy turned the request down: the next step tries again.
            DropDescriptor();
            return;
        case Socks4ReplyStage::Result::Granted:
            m_ready = true;
            SendPoll();
            break;
        }
        // Bytes behind the proxy's reply already belong to the server and are parsed as frames in
        // the same call.
        data = rest;
        if (data.empty())
            return;
    }
    if (!ParseStream(data)) {
        // Input that never ends a frame: the connection is made anew at the next step.
        TraceMark("qvn2 server sent an overlong frame; connection dropped", __func__, __FILE__, __LINE__);
        DropDescriptor();
        // False means no immediate reconnect, so a peer that keeps sending such input is tried
        // once per step at most.
        m_sockets.SocketClosed(this, false);
    }
}

bool CClientSocket::ParseStream(std::string_view data) {
    IClientSocketOwner& owner = m_sockets.Owner();
    owner.TouchServerDevices(m_target);
    // A copy, so every frame of this read is credited to the same server even if m_target changes
    // under a handler.
    const sockaddr_in target = m_target;
    return m_cutter.Feed(data, [&](std::string_view frame) {
        bool answerPoll = false;
        bool actedOn = false;
        // The server's own connections skip a frame they cannot read; so does the client.
        // Only a reply the client acts on shows a working server: a peer that writes "qvn2"
        // and closes is not one.
        (void)ReadQvn2Reply(frame, this, target, owner, answerPoll, &actedOn);
        // Decides in SocketClosed whether a lost connection is made again at once or waits for the
        // next step.
        if (actedOn)
            m_worked = true;
        if (answerPoll)
            SendPoll();
        // A handler may have led to this connection being dropped; the result tells the cutter
        // whether the descriptor is still there.
        return m_socket.Valid();
    });
}

void CClientSocket::ParseDatagram(std::string_view data, const sockaddr_in& from) {
    IClientSocketOwner& owner = m_sockets.Owner();
    owner.TouchServerDevices(from);
    std::size_t start = 0;
    // Frames are separated by '\r'. In 10 bytes with one at offset 4 the frames are bytes 0..3 and
    // 5..9; a '\r' at the very end adds no empty frame, because start then equals the size.
    while (start < data.size()) {
        std::size_t end = data.find('\r', start);
        if (end == std::string_view::npos)
            end = data.size();
        bool answerPoll = false;
        // A frame that is empty or not a qvn2 frame ends the datagram.
        if (!ReadQvn2Reply(data.substr(start, end - start), this, from, owner, answerPoll))
            return;
        // Answered to the sender of this datagram, as one bound socket can hear from many servers.
        if (answerPoll)
            SendTo(kQvn2PollFrame, from);
        start = end + 1;
    }
}

void CClientSocket::OnClose() {
    AssertGuiThread();
    // The descriptor goes first, so the owner is told about a socket that can no longer send.
    DropDescriptor();
    m_sockets.SocketClosed(this, true);
}

// --- CClientSockets -----------------------------------------------------------------------

struct CClientSockets::Lookup {
    // The lookup thread holds a plain pointer to this event. The destructor joins the thread
    // before members are destroyed, and the struct stays in one place on the heap when its
    // unique_ptr is moved.
    Event stop{true, false};
    std::thread thread;
    ~Lookup() {
        // Set before joining, so that the lookup can give up early; the GUI thread waits here
        // until it has.
        stop.Set();
        if (thread.joinable())
            thread.join();
    }
};

CClientSockets::CClientSockets(IClientSocketOwner& owner, SNetworkSettings settings)
    : m_owner(owner), m_settings(std::move(settings)), m_resolver(&ResolveIPv4),
      m_alive(std::make_shared<bool>(true)) {}

CClientSockets::~CClientSockets() {
    *m_alive = false;
    // Joins the lookup threads, which captured `this`. Calls they have already posted find the
    // shared flag false and do nothing.
    m_lookups.clear();
    CloseStreams();
    m_datagrams.clear();
    m_graveyard.clear();
}

void CClientSockets::CreateSockets() {
    AssertGuiThread();
    // Raised first, so answers already posted by lookups of the previous setup are discarded in
    // Connected.
    ++m_generation;
    for (auto& socket : m_datagrams) {
        socket->Release();
        Bury(std::move(socket));
    }
    m_datagrams.clear();
    for (const std::string& text : m_settings.bindings) {
        const auto binding = SplitHostPort(text, kDefaultBindingPort, false);
        if (!binding) {
            TraceMark("binding skipped: port out of range", __func__, __FILE__, __LINE__);
            continue;
        }
        // Bindings must be dotted addresses; a name is skipped without a lookup.
        const auto address = ParseIPv4(binding->host);
        if (!address)
            continue;
        auto socket = std::make_unique<CClientSocket>(*this, CClientSocket::kDatagram);
        // A binding that fails is dropped, so positions in m_datagrams need not match those in the
        // settings.
        if (socket->CreateDatagram(*address, binding->port) == 0)
            m_datagrams.push_back(std::move(socket));
    }
    m_lookups.clear();
    m_retried.clear();
    CloseStreams();
    // Streams, lookups and retry marks are parallel lists, one position per server. Nothing is
    // connected here; the first Timer2Step does that.
    for (std::size_t i = 0; i < m_settings.servers.size(); ++i) {
        m_streams.push_back(std::make_unique<CClientSocket>(*this, CClientSocket::kStream));
        m_lookups.push_back(nullptr);
        m_retried.push_back(false);
    }
}

void CClientSockets::CloseStreams() {
    for (auto& socket : m_streams)
        if (socket) {
            // A position can be empty after SocketClosed, hence the test before it.
            socket->Release();
            Bury(std::move(socket));
        }
    m_streams.clear();
}

std::string CClientSocket::Server() const {
    return m_kind == kStream ? m_sockets.ServerOf(this) : std::string();
}

std::string CClientSockets::ServerOf(const CClientSocket* socket) const {
    // Found by the socket's place in the list, so a buried socket yields an empty string.
    for (std::size_t i = 0; i < m_streams.size() && i < m_settings.servers.size(); ++i)
        if (m_streams[i].get() == socket)
            return m_settings.servers[i];
    return {};
}

bool CClientSockets::IsResolving(std::size_t index) const {
    return index < m_lookups.size() && m_lookups[index] != nullptr;
}

void CClientSockets::Timer2Step() {
    AssertGuiThread();
    // Gives each server one immediate reconnect again until the next step.
    std::fill(m_retried.begin(), m_retried.end(), false);
    for (std::size_t i = 0; i < m_streams.size(); ++i) {
        // Fills a position that SocketClosed left empty.
        if (!m_streams[i])
            m_streams[i] = std::make_unique<CClientSocket>(*this, CClientSocket::kStream);
        CClientSocket& socket = *m_streams[i];
        if (socket.IsReady())
            socket.SendPoll();
        else if (!IsResolving(i))
            // Also a connection still waiting for its server or for a proxy that stays
            // silent: a fresh attempt, so no position hangs.
            Connect(i);
    }
}

// Both callers first check that no lookup is running for this position, so storing a new one never
// has to wait for an old thread. The index must be within the server list.
void CClientSockets::Connect(std::size_t index) {
    const auto server = SplitHostPort(m_settings.servers[index], kDefaultServerPort, false);
    if (!server) {
        TraceMark("server skipped: port out of range", __func__, __FILE__, __LINE__);
        return;
    }
    std::optional<HostPort> proxy;
    if (m_settings.proxyType == 1) {
        proxy = SplitHostPort(m_settings.proxyAddr, kDefaultProxyPort, true);
        if (!proxy) {
            TraceMark("proxy skipped: port out of range", __func__, __FILE__, __LINE__);
            return;
        }
    }
    const auto serverNumeric = ParseIPv4(server->host);
    const auto proxyNumeric = proxy ? ParseIPv4(proxy->host) : std::nullopt;
    // When no name needs resolving, the connection is started in this call, without a thread.
    if (serverNumeric && (!proxy || proxyNumeric)) {
        std::optional<sockaddr_in> proxyAddress;
        if (proxy)
            proxyAddress = MakeIPv4Address(*proxyNumeric, proxy->port);
        Connected(index, m_generation, MakeIPv4Address(*serverNumeric, server->port), proxyAddress, false);
        return;
    }
    // A name: looked up on a thread, the connection made when the answer is back.
    auto lookup = std::make_unique<Lookup>();
    const Event* stop = &lookup->stop;
    // Settings are captured by value, because the thread must not read members that the GUI thread
    // may change. Only `stop` is a pointer, kept valid by the join in ~Lookup.
    lookup->thread = std::thread([this, alive = m_alive, stop, index, generation = m_generation,
                                  server = *server, proxy, resolve = m_resolver] {
        const auto address = [&](const std::string& host, std::uint16_t port) -> std::optional<sockaddr_in> {
            if (const auto numeric = ParseIPv4(host))
                return MakeIPv4Address(*numeric, port);
            return resolve(host, port, stop);
        };
        std::optional<sockaddr_in> target = address(server.host, server.port);
        std::optional<sockaddr_in> proxyAddress;
        bool proxyFailed = false;
        // The proxy is looked up only once the server is known. proxyFailed tells a proxy that
        // could not be resolved from none being set, so a failure does not turn into a direct
        // connection past the proxy.
        if (target && proxy) {
            proxyAddress = address(proxy->host, proxy->port);
            proxyFailed = !proxyAddress;
        }
        // A cancelled lookup posts nothing; its position has been given up.
        if (stop->IsSet())
            return;
        GuiDispatcher::Post([this, alive, index, generation, target, proxyAddress, proxyFailed] {
            if (*alive)
                Connected(index, generation, target, proxyAddress, proxyFailed);
        });
    });
    m_lookups[index] = std::move(lookup);
}

void CClientSockets::Connected(std::size_t index, std::uint64_t generation, std::optional<sockaddr_in> target,
                               std::optional<sockaddr_in> proxy, bool proxyFailed) {
    AssertGuiThread();
    // An answer from before the last CreateSockets may carry an index that now belongs to another
    // server.
    if (generation != m_generation || index >= m_streams.size())
        return;
    // Joins the thread, which has nothing left to do after posting. For a numeric address there is
    // no lookup and this does nothing.
    m_lookups[index].reset();
    // A host or proxy that cannot be resolved is tried again at the next step.
    if (!target || proxyFailed || !m_streams[index])
        return;
    m_streams[index]->ConnectHelper(*target, proxy);
}

void CClientSockets::SocketClosed(CClientSocket* socket, bool runStep) {
    AssertGuiThread();
    // The owner is told while the socket still has its position, so Server() can still name the
    // server; after the burial it would return an empty string.
    m_owner.OnSocketClosed(socket);
    const bool worked = socket->GetKind() == CClientSocket::kStream && socket->HasWorked();
    for (std::size_t i = 0; i < m_streams.size(); ++i) {
        if (m_streams[i].get() != socket)
            continue;
        // The socket may be in its own notification: it goes at the next turn of the loop.
        Bury(std::move(m_streams[i]));
        // A working connection that closes is made again at once, alone: the other servers
        // keep their step. One that closes again within the step waits for the next.
        if (runStep && worked && !m_retried[i]) {
            // Marked before connecting: if the new connection works and closes too, the mark is
            // found and the position stays empty until Timer2Step.
            m_retried[i] = true;
            m_streams[i] = std::make_unique<CClientSocket>(*this, CClientSocket::kStream);
            if (!IsResolving(i))
                Connect(i);
        }
        break;
    }
}

void CClientSockets::Bury(std::unique_ptr<CClientSocket> socket) {
    // Takes ownership, so the caller's position is empty afterwards; the object itself lives until
    // a later turn of the event loop.
    m_graveyard.push_back(std::move(socket));
    PostGraveyardClear();
}

void CClientSockets::PostGraveyardClear() {
    // A dialog's loop may run the clear while a buried socket's handler waits under it.
    GuiDispatcher::Post([this, alive = m_alive] {
        // Busy sockets are passed over here; HandlerReturned asks for another clear once their
        // handler has ended.
        if (*alive)
            std::erase_if(m_graveyard, [](const std::unique_ptr<CClientSocket>& socket) { return !socket->Busy(); });
    });
}

void CClientSockets::HandlerReturned(CClientSocket* socket) {
    // Only a buried socket needs the new clear, and it too is posted, because Handle is still on
    // the stack of the socket it would delete.
    if (std::any_of(m_graveyard.begin(), m_graveyard.end(),
                    [socket](const std::unique_ptr<CClientSocket>& buried) { return buried.get() == socket; }))
        PostGraveyardClear();
}
