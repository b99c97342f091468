/*
 * Wraps the POSIX socket calls so that callers get Winsock codes, deadlines and a stop event.
 * WaitSocket is the centre: sending, receiving, connecting and accepting all wait through it, and
 * WaitResultError turns its outcome into their return code. Functions that may wait more than once
 * fix a Deadline at the start and pass on only what is left of it, so retries don't extend the
 * caller's time. Error codes come from errno, so it must be read before another call can overwrite
 * it.
 */
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "platform/base/hresult.h"
#include "platform/sync/event.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// A deadline that a negative time-out never reaches.
struct Deadline {
    // A negative time-out sets the flag and adds zero, so the time point is then never consulted.
    explicit Deadline(int timeoutMs)
        : forever(timeoutMs < 0), at(SteadyClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs))
    {
    }
    // The result goes straight to poll or WaitSocket, where -1 again means no limit.
    int RemainingMs() const
    {
        if (forever)
            return -1;
        // Rounding up keeps a remainder of 0.4 ms at 1, so the wait neither ends early nor spins
        // on zero time-outs.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - SteadyClock::now()).count();
        return left <= 0 ? 0 : (left > INT_MAX ? INT_MAX : static_cast<int>(left));
    }
    bool forever;
    SteadyClock::time_point at;
};

// Ready maps to success, which only means the socket call can now be tried.
DWORD WaitResultError(SocketWait wait)
{
    switch (wait) {
    case SocketWait::Ready:
        return ERROR_SUCCESS;
    case SocketWait::Timeout:
        return WSAETIMEDOUT;
    case SocketWait::Stopped:
        return ERROR_OPERATION_ABORTED;
    case SocketWait::Failed:
        break;
    }
    return WSAEBADF;
}

}   // namespace

DWORD WsaErrorFromErrno(int err)
{
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAEBADF;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
        return WSAEWOULDBLOCK;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    // Writing to a peer that has gone can fail with either value; callers see a single code for
    // both.
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTUNREACH:
    case EHOSTDOWN:
        return WSAEHOSTUNREACH;
    default:
        return Win32ErrorFromErrno(err);
    }
}

DWORD LastSocketError()
{
    return WsaErrorFromErrno(errno);
}

UniqueSocket& UniqueSocket::operator=(UniqueSocket&& other) noexcept
{
    // Release empties the other object before Reset closes this one's old descriptor, so the
    // descriptor taken over has one owner throughout.
    if (this != &other)
        Reset(other.Release());
    return *this;
}

// The caller must close the returned descriptor; the destructor no longer will.
int UniqueSocket::Release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void UniqueSocket::Reset(int fd)
{
    // Resetting to the descriptor already held must not close it, or the object would keep a dead
    // number.
    if (m_fd >= 0 && m_fd != fd)
        ::close(m_fd);
    m_fd = fd;
}

DWORD OpenTcpSocket(int family, UniqueSocket& out)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return LastSocketError();
    out.Reset(fd);
    return ERROR_SUCCESS;
}

bool SetNonBlocking(int fd, bool nonBlocking)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    // Only O_NONBLOCK changes; the other status flags are carried over, and F_SETFL is skipped
    // when the mode is already right.
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

bool SetReuseAddress(int fd)
{
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool SetNoDelay(int fd)
{
    const int on = 1;
    return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool SetReceiveTimeout(int fd, int timeoutMs)
{
    // Unlike the waits here, a negative value is refused rather than read as no limit.
    if (timeoutMs < 0)
        return false;
    timeval tv{};
    // 1500 ms becomes 1 s and 500000 µs; tv_usec has to stay below one million.
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

// Reading SO_ERROR also clears it, so a second call reports success unless a new error has come
// up.
DWORD PendingSocketError(int fd)
{
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return LastSocketError();
    return WsaErrorFromErrno(err);
}

std::optional<in_addr> ParseIPv4(std::string_view text)
{
    // inet_pton takes exactly four decimal parts, unlike inet_aton's short and octal forms.
    if (text.empty() || text.size() > 15)
        return std::nullopt;
    // inet_pton needs a terminating null, which a string_view doesn't promise.
    const std::string copy(text);
    in_addr address{};
    if (::inet_pton(AF_INET, copy.c_str(), &address) != 1)
        return std::nullopt;
    return address;
}

std::string FormatIPv4(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &address, text, sizeof text))
        return std::string();
    return text;
}

sockaddr_in MakeIPv4Address(const in_addr& address, std::uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr = address;
    // The port is stored in network byte order; LocalPort converts it back with ntohs.
    result.sin_port = htons(port);
    return result;
}

std::string FormatAddress(const sockaddr* address)
{
    if (!address)
        return std::string();
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text))
            return text;
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text))
            return text;
    }
    return std::string();
}

std::uint16_t LocalPort(int fd)
{
    // sockaddr_storage has room for either family, which is known only after the call. After a
    // bind to port 0 this is how the port the system chose is found.
    sockaddr_storage address{};
    socklen_t len = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) != 0)
        return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return 0;
}

SocketWait WaitSocket(int fd, short events, int timeoutMs, const Event* stop)
{
    if (fd < 0)
        return SocketWait::Failed;
    const Deadline deadline(timeoutMs);
    // poll ignores a negative descriptor, so without a stop event the first slot stays silent.
    pollfd fds[2] = {{stop ? stop->Fd() : -1, POLLIN, 0}, {fd, events, 0}};
    for (;;) {
        const int rc = ::poll(fds, 2, deadline.RemainingMs());
        if (rc < 0) {
            // A signal restarts the wait with the time left, not the full time-out.
            if (errno == EINTR)
                continue;
            return SocketWait::Failed;
        }
        // Tested first so that a stop wins over a ready socket.
        if (fds[0].revents & POLLIN)
            return SocketWait::Stopped;
        if (fds[1].revents & POLLNVAL)
            return SocketWait::Failed;
        // poll reports POLLERR and POLLHUP unasked. They count as ready so that the caller's next
        // socket call picks up the actual error.
        if (fds[1].revents != 0)
            return SocketWait::Ready;
        // Reached when poll returned without a usable event. Without a limit RemainingMs gives -1,
        // never 0, and the loop goes on.
        if (deadline.RemainingMs() == 0)
            return SocketWait::Timeout;
        fds[0].revents = fds[1].revents = 0;
    }
}

ssize_t SendNoSignal(int fd, const void* data, std::size_t length, int flags)
{
    ssize_t n;
    do {
        n = ::send(fd, data, length, flags | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Sends first and waits only when the socket has no room, so a time-out of 0 still sends what fits
// at once. Empty data succeeds without looking at the stop event.
DWORD SendAll(int fd, std::string_view data, int timeoutMs, const Event* stop, std::size_t* sent)
{
    const Deadline deadline(timeoutMs);
    std::size_t done = 0;
    DWORD error = ERROR_SUCCESS;
    while (done < data.size()) {
        // Checked on each round, because a peer that reads quickly might never let the loop reach
        // WaitSocket.
        if (stop && stop->IsSet()) {
            error = ERROR_OPERATION_ABORTED;
            break;
        }
        // MSG_DONTWAIT keeps a blocking socket from hanging here, out of reach of the stop event
        // and the deadline.
        const ssize_t n = SendNoSignal(fd, data.data() + done, data.size() - done, MSG_DONTWAIT);
        if (n > 0) {
            // A send may take only part: after 1000 of 4000 bytes the next round starts at offset
            // 1000 with 3000 left.
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = LastSocketError();
            break;
        }
        const SocketWait wait = WaitSocket(fd, POLLOUT, deadline.RemainingMs(), stop);
        if (wait != SocketWait::Ready) {
            error = WaitResultError(wait);
            break;
        }
    }
    // Set on success too, where it equals the data's size.
    if (sent)
        *sent = done;
    return error;
}

DWORD ReceiveSome(int fd, void* buffer, std::size_t capacity, int timeoutMs, const Event* stop,
                  std::size_t& received)
{
    received = 0;
    const SocketWait wait = WaitSocket(fd, POLLIN, timeoutMs, stop);
    if (wait != SocketWait::Ready)
        return WaitResultError(wait);
    ssize_t n;
    do {
        // Readiness can vanish between poll and recv; MSG_DONTWAIT then gives WSAEWOULDBLOCK
        // instead of blocking past the deadline.
        n = ::recv(fd, buffer, capacity, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return LastSocketError();
    received = static_cast<std::size_t>(n);
    return ERROR_SUCCESS;
}

DWORD ConnectWithStop(int fd, const sockaddr* address, socklen_t length, int timeoutMs, const Event* stop)
{
    if (!SetNonBlocking(fd, true))
        return LastSocketError();
    if (::connect(fd, address, length) == 0)
        return ERROR_SUCCESS;
    // After EINTR the connection attempt goes on in the background, so it is awaited just like
    // EINPROGRESS.
    if (errno != EINPROGRESS && errno != EINTR)
        return LastSocketError();
    const SocketWait wait = WaitSocket(fd, POLLOUT, timeoutMs, stop);
    if (wait != SocketWait::Ready)
        return WaitResultError(wait);
    // A writable socket only means the attempt is over; SO_ERROR tells whether it succeeded or,
    // for example, was refused.
    return PendingSocketError(fd);
}

DWORD ListenTcp(std::string_view ipv4, std::uint16_t port, int backlog, UniqueSocket& out)
{
    const auto address = ParseIPv4(ipv4);
    if (!address)
        return WSAEINVAL;
    UniqueSocket socket;
    if (const DWORD error = OpenTcpSocket(AF_INET, socket); error != ERROR_SUCCESS)
        return error;
    const sockaddr_in bound = MakeIPv4Address(*address, port);
    // SO_REUSEADDR has to be set before bind to affect it. The chain stops at the first failure,
    // so errno still belongs to that call.
    if (!SetReuseAddress(socket.Get()) || !SetNonBlocking(socket.Get(), true) ||
        ::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
        ::listen(socket.Get(), backlog) != 0)
        return LastSocketError();
    // The caller's socket is replaced only now; on an earlier failure it stays as it was and the
    // local one closes itself.
    out = std::move(socket);
    return ERROR_SUCCESS;
}

DWORD AcceptConnection(int listenFd, int timeoutMs, const Event* stop, UniqueSocket& out, sockaddr_in* peer)
{
    // One deadline covers every round, so connections that vanish can't prolong the wait.
    const Deadline deadline(timeoutMs);
    for (;;) {
        const SocketWait wait = WaitSocket(listenFd, POLLIN, deadline.RemainingMs(), stop);
        if (wait != SocketWait::Ready)
            return WaitResultError(wait);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // On Linux the accepted socket doesn't inherit O_NONBLOCK from the listener, so it starts
        // out blocking.
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
        if (fd >= 0) {
            out.Reset(fd);
            if (peer)
                *peer = from;
            return ERROR_SUCCESS;
        }
        // A caller that gave up between poll and accept leaves nothing to take; go on
        // waiting for the next one.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR)
            continue;
        return LastSocketError();
    }
}
