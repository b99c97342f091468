#include "transport/protocol/messageconnection.h"

#include <netinet/in.h>
#include <poll.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <span>
#include <vector>

#include "trace/trace.h"
#include "platform/sync/wait.h"
#include "transport/protocol/connectionstring.h"
#include "transport/protocol/messageframing.h"
#include "transport/protocol/streamconnection.h"

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// Waits for fd or the stop event: 1 ready, 0 time-out, -1 stopped or failed.
int WaitReadyOrStop(int fd, short events, Event& stop, int timeoutMs)
{
    const WaitItem items[] = {WaitItem::ForEvent(stop), WaitItem::ForFd(fd, events)};
    const int r = WaitAny(items, timeoutMs);
    if (r == 1)
        return 1;
    return r == kWaitTimeout ? 0 : -1;
}

// The delivery running on this thread, for HandOffReading.
struct HandOffFrame {
    const MessageConnection* connection;
    bool handedOff;
};
thread_local HandOffFrame* t_handOffFrame = nullptr;

// How long a reader whose served delivery returned waits for the next hand-off.
constexpr auto kParkTime = std::chrono::seconds(2);

}   // namespace

struct MessageConnection::ReaderState {
    explicit ReaderState(std::uint32_t maxMessage) : parser(maxMessage), buffer(kReadChunk) {}
    MessageFrameParser parser;
    std::vector<BYTE> buffer;
    std::size_t pendingAt = 0;     // received bytes in buffer the parser has not taken
    std::size_t pendingSize = 0;
    bool mustWait = true;
    std::shared_ptr<void> incoming;   // an incoming connection's count, held by its reader
    // The delivering thread's own: set for the hand-off in progress.
    HandOffFrame* frame = nullptr;
};

void ConfigureMessageSocket(int fd)
{
    (void)SetNoDelay(fd);
    const int on = 1, idle = 30, interval = 5, count = 4, userTimeoutMs = 60000;
    // Failures only make a vanished peer take longer to notice.
    (void)setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
    (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval));
    (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count));
    (void)setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof(userTimeoutMs));
}

MessageConnection::MessageConnection(UniqueSocket socket, std::shared_ptr<ProtocolShared> shared, bool incoming)
    : m_socket(std::move(socket)), m_shared(std::move(shared)), m_incoming(incoming)
{
}

void MessageConnection::Evict()
{
    // A loss, not a local close: the receiver hears of it (a null delivery), so the host
    // lets go of what it keeps for this connection at once.
    BreakConnection(WSAECONNABORTED);
}

HRESULT MessageConnection::MarkBound()
{
    if (!m_incoming)
        return S_FALSE;
    if (!m_shared->incoming.MarkBound(this))
        return HRESULT_FROM_WIN32(WSAECONNABORTED);
    m_bound = true;
    return S_OK;
}

HRESULT MessageConnection::MarkBinding(bool binding)
{
    if (!m_incoming)
        return S_FALSE;
    return m_shared->incoming.MarkBinding(this, binding) ? S_OK : HRESULT_FROM_WIN32(WSAECONNABORTED);
}

HRESULT MessageConnection::GetPeerAddress(BSTR* address)
{
    if (!address)
        return E_POINTER;
    *address = nullptr;
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    if (getpeername(m_socket.Get(), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return HRESULT_FROM_WIN32(LastSocketError());
    const std::string text = FormatAddress(reinterpret_cast<const sockaddr*>(&peer));
    *address = SysAllocStringFrom(std::u16string(text.begin(), text.end()));
    return *address ? S_OK : E_OUTOFMEMORY;
}

MessageConnection::~MessageConnection() = default;

void MessageConnection::Stop()
{
    ComPtr<IConnectionExReceiver> dropped;
    {
        std::lock_guard lock(m_lock);
        m_closed = true;
        dropped = std::move(m_receiver);
    }
    m_receiverChanged.notify_all();
    m_parkedWake.notify_all();
    m_stop.Set();
    // The reader owns the descriptor's lifetime; shutting down ends its waits at once.
    (void)shutdown(m_socket.Get(), SHUT_RDWR);
}

HRESULT MessageConnection::SetReceiver(IConnectionExReceiver* receiver)
{
    ComPtr<IConnectionExReceiver> old;
    {
        std::lock_guard lock(m_lock);
        if (receiver && m_closed)
            return HRESULT_FROM_WIN32(WSAECONNABORTED);
        if (receiver && m_lost)
            return HRESULT_FROM_WIN32(m_lost);   // its null delivery found no receiver
        old = std::move(m_receiver);
        m_receiver = receiver;
    }
    m_receiverChanged.notify_all();
    return S_OK;
}

HRESULT MessageConnection::Send(const SConnectionPiece* pieces, DWORD count)
{
    if (!pieces || count < 1 || count > 2)
        return E_INVALIDARG;
    std::uint64_t total = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (!pieces[i].pData && pieces[i].cbData)
            return E_POINTER;
        total += pieces[i].cbData;
    }
    if (total > m_shared->settings.maxMessage)
        return HRESULT_FROM_WIN32(WSAEMSGSIZE);
    {
        std::lock_guard lock(m_lock);
        if (m_closed)
            return HRESULT_FROM_WIN32(WSAECONNABORTED);
        if (m_lost)
            return HRESULT_FROM_WIN32(m_lost);
    }

    BYTE header[4];
    EncodeFrameHeader(std::uint32_t(total), header);
    iovec iov[3] = {{header, 4}, {}, {}};
    int iovCount = 1;
    for (DWORD i = 0; i < count; ++i) {
        if (pieces[i].cbData)
            iov[iovCount++] = {const_cast<void*>(pieces[i].pData), pieces[i].cbData};
    }

    std::lock_guard sendLock(m_sendLock);
    std::uint64_t left = total + 4;
    int first = 0;
    while (left > 0) {
        msghdr msg{};
        msg.msg_iov = iov + first;
        msg.msg_iovlen = std::size_t(iovCount - first);
        const ssize_t n = sendmsg(m_socket.Get(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                const int w = WaitReadyOrStop(m_socket.Get(), POLLOUT, m_stop, kSendTimeoutMs);
                if (w > 0)
                    continue;
                const DWORD code = w == 0 ? WSAETIMEDOUT : WSAECONNABORTED;
                if (left != total + 4)
                    BreakConnection(code);
                return HRESULT_FROM_WIN32(code);
            }
            const DWORD code = LastSocketError();
            BreakConnection(code);
            return HRESULT_FROM_WIN32(code);
        }
        left -= std::uint64_t(n);
        std::size_t done = std::size_t(n);
        while (first < iovCount && done >= iov[first].iov_len) {
            done -= iov[first].iov_len;
            ++first;
        }
        if (first < iovCount) {
            iov[first].iov_base = static_cast<BYTE*>(iov[first].iov_base) + done;
            iov[first].iov_len -= done;
        }
    }
    return S_OK;
}

void MessageConnection::BreakConnection(DWORD code)
{
    {
        std::lock_guard lock(m_lock);
        if (!m_lost && !m_closed)
            m_lost = code;
    }
    (void)shutdown(m_socket.Get(), SHUT_RDWR);   // the reader reports the loss
}

HRESULT MessageConnection::GetAddress(BSTR* address)
{
    if (!address)
        return E_POINTER;
    *address = nullptr;
    std::string host;
    std::uint16_t port = 0;
    {
        std::lock_guard lock(m_shared->lock);
        host = m_shared->listenAddress;
        port = m_shared->listenPort;
    }
    if (port == 0)
        return HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE);
    if (host == "0.0.0.0") {
        // The listener takes every interface: name the one this peer reached.
        sockaddr_storage local{};
        socklen_t length = sizeof(local);
        if (getsockname(m_socket.Get(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return HRESULT_FROM_WIN32(LastSocketError());
        host = FormatAddress(reinterpret_cast<const sockaddr*>(&local));
    }
    *address = SysAllocStringFrom(FormatConnectionString(host, port));
    return *address ? S_OK : E_OUTOFMEMORY;
}

MessageConnection::Preamble MessageConnection::ReadPreamble(std::string& received)
{
    received.clear();
    for (;;) {
        switch (MatchPreamble(received)) {
        case PreambleMatch::Complete:
            return Preamble::Message;
        case PreambleMatch::Foreign:
            return Preamble::Foreign;
        case PreambleMatch::Partial:
            break;
        }
        if (WaitReadyOrStop(m_socket.Get(), POLLIN, m_stop, kPreambleTimeoutMs) <= 0)
            return Preamble::Failed;
        char buffer[256];
        // Never past the preamble: what follows belongs to the frames or the HTTP side.
        const std::size_t want = kMessagePreamble.size() > received.size() ? kMessagePreamble.size() - received.size() : 1;
        const ssize_t n = recv(m_socket.Get(), buffer, std::min(want, sizeof(buffer)), MSG_DONTWAIT);
        if (n == 0)
            return Preamble::Failed;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return Preamble::Failed;
        }
        received.append(buffer, std::size_t(n));
    }
}

void MessageConnection::RunOutgoing()
{
    std::string received;
    const Preamble p = ReadPreamble(received);
    if (p == Preamble::Message) {
        RunReader(std::make_shared<ReaderState>(m_shared->settings.maxMessage));
        return;
    }
    if (p == Preamble::Foreign)
        TRACE_MESSAGE("warning", "mhp: the peer does not speak the message protocol\n");
    ReportLoss(p == Preamble::Foreign ? ERROR_INVALID_DATA : WSAECONNRESET);
}

void MessageConnection::RunIncoming()
{
    // Counted until the last reader of this connection has left (readers hand over).
    struct Count {
        Count(const Count&) = delete;
        Count& operator=(const Count&) = delete;
        Count(std::shared_ptr<ProtocolShared> s, const MessageConnection* c) : shared(std::move(s)), connection(c) {}
        ~Count() { shared->incoming.Remove(connection); }
        std::shared_ptr<ProtocolShared> shared;
        const MessageConnection* connection;
    };
    auto count = std::make_shared<Count>(m_shared, this);

    std::string received;
    const Preamble p = ReadPreamble(received);
    if (p == Preamble::Foreign) {
        ServeForeign(received);
        return;
    }
    if (p == Preamble::Failed)
        return;
    m_preambleRead = true;
    if (SendAll(m_socket.Get(), kMessagePreamble, kPreambleTimeoutMs, &m_stop) != 0)
        return;

    ComPtr<IConnectionSink> sink;
    {
        std::lock_guard lock(m_shared->lock);
        sink = m_shared->sink;
    }
    if (!sink)
        return;   // the sink went while the connection came in
    ComPtr<IConnectionEx> connection;
    if (FAILED(CreateConnectionObject(shared_from_this(), &connection)))
        return;
    const HRESULT hr = sink->OnConnection(connection);
    if (FAILED(hr)) {
        TRACE_MESSAGE("warning", "mhp: the sink refused an incoming connection (0x%08X)\n", unsigned(hr));
        connection->Close();
        return;
    }
    connection = nullptr;   // the sink keeps its own reference, or the connection ends
    auto state = std::make_shared<ReaderState>(m_shared->settings.maxMessage);
    state->incoming = std::move(count);
    RunReader(std::move(state));
}

void MessageConnection::ServeForeign(const std::string& received)
{
    ComPtr<IStreamConnectionSink> sink;
    {
        std::lock_guard lock(m_shared->lock);
        sink = m_shared->streamSink;
    }
    if (!sink) {
        TRACE_MESSAGE("info", "mhp: closed a connection without the message preamble (no HTTP side)\n");
        return;
    }
    // The stream gets its own descriptor of the same socket: Stop's shutdown still ends its
    // waits, and each side closes only its own descriptor.
    UniqueSocket copy(fcntl(m_socket.Get(), F_DUPFD_CLOEXEC, 0));
    if (!copy)
        return;
    ComPtr<ISocketStream> stream;
    if (FAILED(CreateStreamConnection(std::move(copy), nullptr, received, &stream)))
        return;
    (void)sink->OnStreamConnection(stream);
}

void MessageConnection::RunReader(std::shared_ptr<ReaderState> state)
{
    while (ReadMessages(std::move(state))) {
        if (!ParkForHandOff(state))
            return;
    }
}

bool MessageConnection::ParkForHandOff(std::shared_ptr<ReaderState>& state)
{
    std::unique_lock lock(m_lock);
    ++m_parked;
    // Also ends on a local close or a loss: a state handed over meanwhile is still taken, so
    // its reader reports the end.
    m_parkedWake.wait_for(lock, kParkTime, [&] { return m_handedState || m_closed || m_lost; });
    --m_parked;
    state = std::move(m_handedState);
    return state != nullptr;
}

HRESULT MessageConnection::HandOffReading()
{
    HandOffFrame* frame = t_handOffFrame;
    if (!frame || frame->connection != this || frame->handedOff)
        return S_FALSE;
    ReaderState* current = nullptr;
    std::shared_ptr<ReaderState> state;
    {
        std::unique_lock lock(m_lock);
        state = m_delivering;
        current = state.get();
        if (!current || current->frame != frame)
            return S_FALSE;
        if (m_closed || m_lost)
            return S_FALSE;
        // More is buffered, or the last read filled the buffer (more may wait in the
        // socket): this reader goes on at once, rather than wait for the next one to be
        // woken. Bytes that come after the last read are the next reader's.
        if (current->pendingSize > 0 || current->parser.InFrame() || !current->mustWait)
            return S_FALSE;
        current->frame = nullptr;
        m_delivering = nullptr;
        frame->handedOff = true;
        if (m_parked > 0 && !m_handedState) {
            m_handedState = std::move(state);
            // Woken after the lock is left: the parked reader's first act is to take it.
            lock.unlock();
            m_parkedWake.notify_one();
            SetModuleThreadServing(true);
            return S_OK;
        }
        // No parked reader: a new thread reads with the state; this one touches it no more
        // once DataReady returns.
    }
    auto self = shared_from_this();
    if (!StartModuleThread(self, [self, state] { self->RunReader(state); })) {
        std::lock_guard lock(m_lock);
        current->frame = frame;
        m_delivering = state;
        frame->handedOff = false;
        return E_OUTOFMEMORY;
    }
    SetModuleThreadServing(true);
    return S_OK;
}

bool MessageConnection::ReadMessages(std::shared_ptr<ReaderState> state)
{
    MessageFrameParser& parser = state->parser;
    std::vector<BYTE>& buffer = state->buffer;
    for (;;) {
        while (state->pendingSize > 0 || parser.HasMessage()) {
            if (parser.HasMessage()) {
                switch (Deliver(state, parser.TakeMessage())) {
                case Delivered::Next:
                    continue;
                case Delivered::Closed:
                    return false;
                case Delivered::HandedOff:
                    return true;   // the state belongs to the next reader now
                }
            }
            const std::size_t used =
                parser.Feed(std::span<const BYTE>(buffer.data() + state->pendingAt, state->pendingSize));
            state->pendingAt += used;
            state->pendingSize -= used;
            if (parser.Failed())
                break;
        }
        if (parser.Failed()) {
            if (parser.Error() == ERROR_INVALID_DATA)
                TRACE_MESSAGE("warning", "mhp: a peer sent a message of %u bytes; the limit is %u\n",
                              unsigned(parser.RejectedLength()), unsigned(m_shared->settings.maxMessage));
            ReportLoss(parser.Error() == ERROR_INVALID_DATA ? WSAECONNABORTED : WSAENOBUFS);
            return false;
        }

        // Waits only after the socket ran dry: a busy stream is read without a poll per chunk.
        if (state->mustWait) {
            const int w = WaitReadyOrStop(m_socket.Get(), POLLIN, m_stop, parser.InFrame() ? kFrameIdleTimeoutMs : -1);
            if (w < 0) {
                ReportLoss(WSAECONNABORTED);   // nothing is delivered after a local close
                return false;
            }
            if (w == 0) {
                ReportLoss(WSAETIMEDOUT);
                return false;
            }
        } else if (m_stop.IsSet()) {
            return false;
        }
        // A body is received straight into its block; headers and small messages through
        // the buffer.
        const std::span<BYTE> window = parser.BodyWindow();
        const bool direct = window.size() >= buffer.size();
        BYTE* target = direct ? window.data() : buffer.data();
        const std::size_t capacity = direct ? window.size() : buffer.size();
        const ssize_t n = recv(m_socket.Get(), target, capacity, MSG_DONTWAIT);
        if (n == 0) {
            ReportLoss(WSAECONNRESET);
            return false;
        }
        if (n < 0) {
            state->mustWait = errno == EAGAIN || errno == EWOULDBLOCK;
            if (state->mustWait || errno == EINTR)
                continue;
            ReportLoss(LastSocketError());
            return false;
        }
        state->mustWait = std::size_t(n) < capacity;   // a short read emptied the socket
        if (direct) {
            parser.CommitBody(std::size_t(n));
        } else {
            state->pendingAt = 0;
            state->pendingSize = std::size_t(n);
        }
    }
}

MessageConnection::Delivered MessageConnection::Deliver(const std::shared_ptr<ReaderState>& state, HGLOBAL block)
{
    // A request of a connection not bound yet: from here until the host has served it, the
    // listener does not close the connection to make room.
    if (m_incoming && !m_bound.load())
        (void)m_shared->incoming.MarkSpeaking(this);
    ComPtr<IConnectionExReceiver> receiver;
    HandOffFrame frame{this, false};
    {
        std::unique_lock lock(m_lock);
        m_receiverChanged.wait(lock, [&] { return m_closed || m_receiver; });
        if (m_closed) {
            GlobalFree(block);
            return Delivered::Closed;
        }
        receiver = m_receiver;
        state->frame = &frame;
        m_delivering = state;
    }
    HandOffFrame* const outer = std::exchange(t_handOffFrame, &frame);
    BOOL taken = FALSE;
    (void)receiver->DataReady(block, &taken);
    t_handOffFrame = outer;
    if (!taken)
        GlobalFree(block);
    if (frame.handedOff) {
        SetModuleThreadServing(false);
        return Delivered::HandedOff;
    }
    std::lock_guard lock(m_lock);
    state->frame = nullptr;
    m_delivering = nullptr;
    return Delivered::Next;
}

void MessageConnection::ReportLoss(DWORD code)
{
    ComPtr<IConnectionExReceiver> receiver;
    {
        std::lock_guard lock(m_lock);
        if (m_closed)
            return;
        if (!m_lost)
            m_lost = code;
        receiver = std::move(m_receiver);   // the connection has ended: the receiver goes
    }
    m_parkedWake.notify_all();
    // The peer learns of the end too, also when it broke the protocol.
    (void)shutdown(m_socket.Get(), SHUT_RDWR);
    if (receiver) {
        BOOL taken = FALSE;
        (void)receiver->DataReady(nullptr, &taken);
    }
}

void CMhpConnection::FinalRelease()
{
    if (m_core)
        m_core->Stop();
}

STDMETHODIMP CMhpConnection::SetReceiver(IConnectionExReceiver* receiver)
{
    return com_detail::Guard([&] { return m_core->SetReceiver(receiver); });
}

STDMETHODIMP CMhpConnection::Send(const SConnectionPiece* pieces, DWORD count)
{
    return com_detail::Guard([&] { return m_core->Send(pieces, count); });
}

STDMETHODIMP CMhpConnection::Close()
{
    m_core->Stop();
    return S_OK;
}

STDMETHODIMP CMhpConnection::GetAddress(BSTR* address)
{
    return com_detail::Guard([&] { return m_core->GetAddress(address); });
}

STDMETHODIMP CMhpConnection::GetPeerAddress(BSTR* address)
{
    return com_detail::Guard([&] { return m_core->GetPeerAddress(address); });
}

STDMETHODIMP CMhpConnection::MarkBound()
{
    return com_detail::Guard([&] { return m_core->MarkBound(); });
}

STDMETHODIMP CMhpConnection::MarkBinding(BOOL binding)
{
    return com_detail::Guard([&] { return m_core->MarkBinding(binding != FALSE); });
}

STDMETHODIMP CMhpConnection::HandOffReading()
{
    return com_detail::Guard([&] { return m_core->HandOffReading(); });
}

HRESULT CreateConnectionObject(std::shared_ptr<MessageConnection> core, IConnectionEx** out)
{
    ComObject<CMhpConnection>* object = nullptr;
    const HRESULT hr = CreateComObject(&object);
    if (FAILED(hr))
        return hr;
    object->Init(std::move(core));
    *out = object;   // the creation reference
    return S_OK;
}
