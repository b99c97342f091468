#include "testsupport/loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <utility>

#include "testsupport/waitfor.h"

namespace {

// Clamped at 0, because poll() takes a negative time-out as waiting without end.
int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Polls fd for `events` together with the stop event. 1 ready, 0 time-out, -1 stop or error.
int PollWithStop(int fd, short events, int stopFd, int timeoutMs)
{
    pollfd pfds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        const int rc = poll(pfds, 2, timeoutMs);
        if (rc < 0 && errno == EINTR)
            continue;
        // Stop is tested before the result for fd, so it wins when both are ready.
        if (rc < 0 || (pfds[1].revents & POLLIN))
            return -1;
        if (rc == 0)
            return 0;
        return 1;
    }
}

}   // namespace

bool LoopbackConnection::Stopping() const
{
    pollfd pfd{m_stopFd, POLLIN, 0};
    return poll(&pfd, 1, 0) > 0;
}

bool LoopbackConnection::WaitReadable(int timeoutMs) const
{
    if (!m_pending.empty())
        return true;
    return m_fd >= 0 && PollWithStop(m_fd, POLLIN, m_stopFd, timeoutMs) == 1;
}

std::string LoopbackConnection::Read(int timeoutMs)
{
    if (!m_pending.empty())
        return std::exchange(m_pending, std::string());
    if (!WaitReadable(timeoutMs))
        return std::string();
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
}

// One deadline covers all the reads, so a slow sender can't extend the time. Without the delimiter
// the partial data is returned, and the caller must check for that.
std::string LoopbackConnection::ReadUntil(std::string_view delimiter, int timeoutMs, std::size_t limit)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string data = std::exchange(m_pending, std::string());
    for (;;) {
        // find() would match an empty delimiter at 0; it counts as never found instead, so reading
        // goes on to one of the other ends.
        const auto at = delimiter.empty() ? std::string::npos : data.find(delimiter);
        if (at != std::string::npos) {
            // With "GET;abc" and the delimiter ";", at is 3: "GET;" is returned and "abc" is kept
            // for the next read.
            m_pending = data.substr(at + delimiter.size());
            data.resize(at + delimiter.size());
            return data;
        }
        if (data.size() >= limit)
            return data;
        const std::string more = Read(RemainingMs(deadline));
        if (more.empty())
            return data;
        data += more;
    }
}

bool LoopbackConnection::WriteAll(std::string_view data)
{
    std::size_t done = 0;
    while (m_fd >= 0 && done < data.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE.
        // MSG_DONTWAIT makes a full buffer return at once, so the waiting happens below, where the
        // stop event is watched too.
        const ssize_t n = send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (PollWithStop(m_fd, POLLOUT, m_stopFd, 10'000) != 1)
            return false;
    }
    return done == data.size();
}

void LoopbackConnection::Close()
{
    if (m_fd >= 0) {
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        // The server calls Close() again after the handler; -1 keeps that second call from closing
        // a number the system may have reused.
        m_fd = -1;
    }
}

LoopbackServer::LoopbackServer(Handler handler) : m_handler(std::move(handler))
{
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname() below writes the chosen port back into addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (m_stopFd < 0 || m_listenFd < 0 || bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_listenFd, 16) != 0 || getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ADD_FAILURE() << "loopback server cannot listen: errno " << errno;
        return;
    }
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::jthread([this](std::stop_token st) { AcceptLoop(st); });
}

LoopbackServer::~LoopbackServer()
{
    Stop();
    if (m_listenFd >= 0)
        close(m_listenFd);
    if (m_stopFd >= 0)
        close(m_stopFd);
}

// The accept thread is joined first, so no connection can be added once the list is taken. A
// second call finds no joinable thread and an empty list.
void LoopbackServer::Stop()
{
    if (m_stopFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = write(m_stopFd, &one, sizeof one);
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::list<std::jthread> connections;
    {
        std::lock_guard lock(m_lock);
        connections.swap(m_connections);
    }
    connections.clear();   // joins each handler
}

void LoopbackServer::AcceptLoop(std::stop_token st)
{
    while (!st.stop_requested()) {
        if (PollWithStop(m_listenFd, POLLIN, m_stopFd, -1) != 1)
            return;
        // The listener is non-blocking, so a connection that vanished after the poll gives an
        // error here and the loop waits again.
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_accepted;
        std::lock_guard lock(m_lock);
        m_connections.emplace_back([this, fd] {
            LoopbackConnection connection(fd, m_stopFd);
            if (m_handler)
                m_handler(connection);
            connection.Close();
        });
    }
}

bool WaitForLoopbackListener(std::uint16_t port, int timeoutMs)
{
    char wanted[8];
    // Port 8080 becomes ":1F90", the upper-case hex form used in the table.
    std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
    return WaitFor(
        [&] {
            std::ifstream table("/proc/net/tcp");
            std::string line;
            std::getline(table, line);   // the heading
            while (std::getline(table, line)) {
                std::istringstream fields(line);
                std::string slot, local, remote, state;
                fields >> slot >> local >> remote >> state;
                if (state == "0A" && (local == std::string("0100007F") + wanted ||
                                      local == std::string("00000000") + wanted))
                    return true;
            }
            return false;
        },
        timeoutMs);
}
