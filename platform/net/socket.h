#pragma once
// Socket helpers in the manner the system's socket code expects: plain descriptors,
// Winsock error codes taken from errno, sends that never raise SIGPIPE, and waits that
// also watch a stop event and end at a deadline.
//
// Every function may be called from any thread; a descriptor is used by one thread at a
// time. Functions that return a DWORD return 0 on success, else a Winsock code (WSAE*),
// ERROR_OPERATION_ABORTED when the stop event ended the wait, or WSAETIMEDOUT when the
// time ran out. A null stop event is never set; a negative time-out waits without limit.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/wintypes.h"

class Event;

// The Winsock code for an errno value; values without a socket meaning go through
// Win32ErrorFromErrno. A connect still under way (EINPROGRESS) reads as WSAEWOULDBLOCK,
// as a non-blocking connect reports it.
DWORD WsaErrorFromErrno(int err);
// WsaErrorFromErrno(errno), for the call that just failed.
DWORD LastSocketError();

// Owns a socket descriptor and closes it.
class UniqueSocket {
public:
    UniqueSocket() = default;
    explicit UniqueSocket(int fd) : m_fd(fd) {}
    ~UniqueSocket() { Reset(); }
    UniqueSocket(UniqueSocket&& other) noexcept : m_fd(other.Release()) {}
    UniqueSocket& operator=(UniqueSocket&& other) noexcept;
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    explicit operator bool() const { return Valid(); }
    int Release();
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

// A TCP socket (close-on-exec, blocking) for family AF_INET or AF_INET6.
DWORD OpenTcpSocket(int family, UniqueSocket& out);
[[nodiscard]] bool SetNonBlocking(int fd, bool nonBlocking);
[[nodiscard]] bool SetReuseAddress(int fd);
[[nodiscard]] bool SetNoDelay(int fd);
// SO_RCVTIMEO; 0 waits without limit.
[[nodiscard]] bool SetReceiveTimeout(int fd, int timeoutMs);
// The socket's pending error (SO_ERROR) as a Winsock code.
DWORD PendingSocketError(int fd);

// A strict dotted IPv4 address ("192.168.0.10"): no host names, ports or short forms.
std::optional<in_addr> ParseIPv4(std::string_view text);
std::string FormatIPv4(const in_addr& address);
sockaddr_in MakeIPv4Address(const in_addr& address, std::uint16_t port);
// The text of an IPv4 or IPv6 socket address without its port; empty for other families.
std::string FormatAddress(const sockaddr* address);
// The local port a socket is bound to; 0 when it is not bound or on failure.
std::uint16_t LocalPort(int fd);

enum class SocketWait {
    Ready,     // the socket has one of the events asked for, an error or a hang-up
    Timeout,
    Stopped,
    Failed,    // poll failed or the descriptor is not open
};
// Waits until fd reports one of `events` (POLLIN, POLLOUT), the stop event is set or the
// time is up. The stop event wins when both are ready, and it is never consumed.
SocketWait WaitSocket(int fd, short events, int timeoutMs, const Event* stop);

// Sends with MSG_NOSIGNAL: a peer that has gone gives -1 with errno EPIPE or ECONNRESET,
// never SIGPIPE. Otherwise as send(2).
ssize_t SendNoSignal(int fd, const void* data, std::size_t length, int flags = 0);
// Sends every byte, waiting for room up to timeoutMs in all. On failure `sent` (when
// given) holds what went out.
DWORD SendAll(int fd, std::string_view data, int timeoutMs, const Event* stop, std::size_t* sent = nullptr);
// One receive: waits up to timeoutMs for data, then takes what is there, at most
// `capacity` bytes. `received` is 0 when the peer closed the connection (result 0).
DWORD ReceiveSome(int fd, void* buffer, std::size_t capacity, int timeoutMs, const Event* stop,
                  std::size_t& received);

// Connects without blocking and waits up to timeoutMs for the connection; the socket
// is left non-blocking. WSAECONNREFUSED for a refused connection, WSAETIMEDOUT when no
// answer came in time.
DWORD ConnectWithStop(int fd, const sockaddr* address, socklen_t length, int timeoutMs, const Event* stop);

// A listening TCP socket on a dotted IPv4 address ("0.0.0.0" for every interface; port 0
// lets the system choose), with SO_REUSEADDR so a restarted server gets its port back at
// once. Non-blocking, so an accept never hangs on a connection that went away.
DWORD ListenTcp(std::string_view ipv4, std::uint16_t port, int backlog, UniqueSocket& out);
// Waits up to timeoutMs for a connection on a listening socket and accepts it (blocking,
// close-on-exec). `peer`, when given, receives the caller's address.
DWORD AcceptConnection(int listenFd, int timeoutMs, const Event* stop, UniqueSocket& out,
                       sockaddr_in* peer = nullptr);
