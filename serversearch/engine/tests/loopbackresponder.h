/*
 * The constructor binds and listens on the caller's thread, then starts a thread that accepts
 * connections and serves them one at a time. Port() is nonzero only once binding and listening
 * have succeeded, so callers test it before use. The two counters are atomic because the serving
 * thread raises them while a test reads them.
 */
#pragma once
// An HTTP responder bound to one loopback address and a port (0: any), so several addresses
// can answer on one port. It answers every request with one reply and closes; a silent one
// accepts and never answers (it holds the connections until destroyed).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace search_test_kit {

class LoopbackResponder {
public:
    LoopbackResponder(const char* address, std::uint16_t port, std::string reply, bool silent = false)
        : m_reply(std::move(reply)), m_silent(silent)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        // A failure, such as a port already taken on this address, leaves m_port at 0 and starts
        // no thread.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(m_fd, 16) != 0)
            return;
        // For port 0 the system picks the port at bind, so the real one is read back here.
        socklen_t length = sizeof(a);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        m_thread = std::jthread([this](std::stop_token st) { Serve(st); });
    }
    ~LoopbackResponder()
    {
        // Assigning an empty jthread requests a stop and joins, so Serve no longer uses m_fd or
        // m_held when they are closed below.
        m_thread = {};
        for (int c : m_held)
            ::close(c);
        ::close(m_fd);
    }
    LoopbackResponder(const LoopbackResponder&) = delete;
    LoopbackResponder& operator=(const LoopbackResponder&) = delete;

    std::uint16_t Port() const { return m_port; }
    int Accepted() const { return m_accepted.load(); }
    int Answered() const { return m_answered.load(); }

private:
    void Serve(std::stop_token st)
    {
        while (!st.stop_requested()) {
            pollfd p{m_fd, POLLIN, 0};
            // The 50 ms limit lets an idle loop notice a stop request.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            ++m_accepted;
            if (m_silent) {
                m_held.push_back(c);
                continue;
            }
            std::string request;
            char buffer[1024];
            // Searching all the text so far finds a blank line split between two reads. A client
            // that closes or stays quiet for 5 seconds ends the wait and is still sent the reply.
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 5000) <= 0)
                    break;
                const ssize_t n = ::recv(c, buffer, sizeof(buffer), 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            (void)!::send(c, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            ::close(c);
            ++m_answered;
        }
    }
    std::string m_reply;
    bool m_silent;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_answered{0};
    std::vector<int> m_held;   // a silent responder's connections
    std::jthread m_thread;
};

}   // namespace search_test_kit
