#pragma once
// Raw peers of the transport on sockets of their own, from any loopback address: a client
// whose every byte and read the test controls, and a flood of silent connections that is
// reopened as fast as the server closes it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"
#include "testsupport/waitfor.h"
#include "transport/protocol/messageframing.h"
#include "transport/qvdc/transportmessages.h"

namespace qvdc_test_kit {

// Holds `count` connections from each address of `from` that speak the preamble and then
// nothing, and opens a new one from the same address for each the server closes, at once,
// until stopped. Connects do not wait: a connection still being made is polled with the rest,
// so the flood keeps the server's queue as full as it can. Knobs: the addresses, the count.
// Counts what it reopened.
class ReopeningSilentPeer {
public:
    ReopeningSilentPeer(std::vector<std::string> from, std::uint16_t port, int count) : m_port(port)
    {
        for (int i = 0; i < count; ++i) {
            for (const std::string& address : from) {
                m_from.push_back(address);
                m_sockets.push_back(Open(address));
                m_connecting.push_back(true);
            }
        }
        m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
    }
    ReopeningSilentPeer(const char* from, std::uint16_t port, int count)
        : ReopeningSilentPeer(std::vector<std::string>{from}, port, count)
    {
    }
    int Reopened() const { return m_reopened.load(); }

private:
    UniqueSocket Open(const std::string& from)
    {
        UniqueSocket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        (void)bind(s.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(m_port);
        (void)connect(s.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at);   // EINPROGRESS
        return s;
    }
    void Reopen(std::size_t i)
    {
        m_sockets[i] = Open(m_from[i]);
        m_connecting[i] = true;
        ++m_reopened;
    }
    void Run(std::stop_token stop)
    {
        std::vector<pollfd> fds(m_sockets.size());
        while (!stop.stop_requested()) {
            for (std::size_t i = 0; i < m_sockets.size(); ++i)
                fds[i] = pollfd{m_sockets[i].Get(), short(m_connecting[i] ? POLLOUT : POLLIN), 0};
            if (poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            for (std::size_t i = 0; i < m_sockets.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                if (m_connecting[i]) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    (void)getsockopt(m_sockets[i].Get(), SOL_SOCKET, SO_ERROR, &error, &length);
                    if (error != 0 ||
                        send(m_sockets[i].Get(), kMessagePreamble.data(), kMessagePreamble.size(), MSG_NOSIGNAL) < 0)
                        Reopen(i);
                    else
                        m_connecting[i] = false;
                    continue;
                }
                char buffer[256];
                const ssize_t n = recv(m_sockets[i].Get(), buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR)))
                    continue;   // the server's preamble
                Reopen(i);
            }
        }
    }

    std::vector<std::string> m_from;   // of each socket
    std::uint16_t m_port;
    std::vector<UniqueSocket> m_sockets;
    std::vector<bool> m_connecting;
    std::atomic<int> m_reopened{0};
    std::jthread m_thread;   // last: stops before the sockets go
};

// A raw client of the transport on a socket of its own, whose reading the test controls.
class RawTransportClient {
public:
    // Connects to 127.0.0.1:port (from `from` when given) with small socket buffers of its
    // own, so that what is in flight sits mostly with the server, and sends the preamble.
    bool Connect(std::uint16_t port, const char* from = nullptr)
    {
        m_socket.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!m_socket)
            return false;
        const int small = 16 * 1024;
        (void)setsockopt(m_socket.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        (void)setsockopt(m_socket.Get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, from, &local.sin_addr);
            if (bind(m_socket.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
                return false;
        }
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(port);
        if (connect(m_socket.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
            return false;
        sockaddr_in local{};
        socklen_t length = sizeof local;
        (void)getsockname(m_socket.Get(), reinterpret_cast<sockaddr*>(&local), &length);
        m_localPort = ntohs(local.sin_port);
        m_serverPort = port;
        return SendAll(kMessagePreamble.data(), kMessagePreamble.size());
    }
    static std::vector<BYTE> Frame(const qvdc::CTransportMessage& m)
    {
        std::vector<BYTE> frame(4);
        EncodeFrameHeader(std::uint32_t(m.FixedSize() + m.PayloadSize()), frame.data());
        const BYTE* fixed = static_cast<const BYTE*>(m.Fixed());
        frame.insert(frame.end(), fixed, fixed + m.FixedSize());
        const BYTE* payload = static_cast<const BYTE*>(m.Payload());
        if (payload)
            frame.insert(frame.end(), payload, payload + m.PayloadSize());
        return frame;
    }
    bool SendAll(const void* data, std::size_t size)
    {
        return send(m_socket.Get(), data, size, MSG_NOSIGNAL) == ssize_t(size);
    }
    int Fd() const { return m_socket.Get(); }
    // Sends what the socket takes now; the count (0 when it is full).
    std::size_t SendSome(const BYTE* data, std::size_t size)
    {
        const ssize_t n = send(m_socket.Get(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        return n > 0 ? std::size_t(n) : 0;
    }
    // Reads what has arrived (without waiting); false when the connection is gone.
    bool ReadSome()
    {
        BYTE buffer[64 * 1024];
        const ssize_t n = recv(m_socket.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        if (n > 0)
            m_received.insert(m_received.end(), buffer, buffer + n);
        return true;
    }
    // The next whole message after the server's preamble, or empty.
    std::vector<BYTE> TakeMessage()
    {
        if (!m_preambleSeen) {
            if (m_received.size() < kMessagePreamble.size())
                return {};
            m_received.erase(m_received.begin(), m_received.begin() + std::ptrdiff_t(kMessagePreamble.size()));
            m_preambleSeen = true;
        }
        if (m_received.size() < 4)
            return {};
        const std::size_t length = qvdc::LoadLE32(m_received.data());
        if (m_received.size() < 4 + length)
            return {};
        std::vector<BYTE> message(m_received.begin() + 4, m_received.begin() + std::ptrdiff_t(4 + length));
        m_received.erase(m_received.begin(), m_received.begin() + std::ptrdiff_t(4 + length));
        return message;
    }
    bool WaitForMessage(std::vector<BYTE>* message)
    {
        return WaitFor([&] {
            *message = TakeMessage();
            return !message->empty() || !ReadSome();
        }, 60000) && !message->empty();
    }
    // Bytes waiting in the kernel, from /proc/net/tcp: {this side's unsent or unacknowledged,
    // this side's unread, the server side's unsent, the server side's unread}.
    std::array<std::size_t, 4> Queues() const
    {
        std::array<std::size_t, 4> q{};
        std::ifstream table("/proc/net/tcp");
        char local[32];
        char remote[32];
        std::snprintf(local, sizeof local, "0100007F:%04X", m_localPort);
        std::snprintf(remote, sizeof remote, "0100007F:%04X", m_serverPort);
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string slot, from, to, state, queues;
            fields >> slot >> from >> to >> state >> queues;
            const std::size_t colon = queues.find(':');
            if (colon == std::string::npos)
                continue;
            const std::size_t tx = std::stoul(queues.substr(0, colon), nullptr, 16);
            const std::size_t rx = std::stoul(queues.substr(colon + 1), nullptr, 16);
            if (from == local && to == remote) {
                q[0] = tx;
                q[1] = rx;
            } else if (from == remote && to == local) {
                q[2] = tx;
                q[3] = rx;
            }
        }
        return q;
    }

private:
    UniqueSocket m_socket;
    std::uint16_t m_localPort = 0;
    std::uint16_t m_serverPort = 0;
    std::vector<BYTE> m_received;
    bool m_preambleSeen = false;
};

}  // namespace qvdc_test_kit
