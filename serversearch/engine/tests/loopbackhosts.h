#pragma once
// Loopback hosts of the search tests: an HTTP responder bound to one loopback address, the
// replies of a good host, a hostile host beside a good one on the same port, and a recorder
// of the manager's events.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/textconv.h"
#include "serversearch/engine/searchermanager.h"

namespace search_test_kit {

using namespace NSServerSearch;

// Records the events in order: (event, kind, text).
class RecordingDialog : public IEventReceiverT<SSearchEvent> {
public:
    struct Seen {
        int event;
        EventParam kind;
        std::string text;
    };
    void OnEventMessage(UINT message, EventParam wParam, EventParam, SSearchEvent payload, DWORD) override
    {
        std::lock_guard lock(m_lock);
        m_seen.push_back({static_cast<int>(message), wParam,
                          Utf16ToUtf8(message == 1124 ? payload.server.computerName : payload.text)});
    }
    std::vector<Seen> Seen_()
    {
        std::lock_guard lock(m_lock);
        return m_seen;
    }
    int Count(EventParam kind)
    {
        int n = 0;
        for (const auto& s : Seen_())
            n += s.event == 1125 && s.kind == kind;
        return n;
    }

private:
    std::mutex m_lock;
    std::vector<Seen> m_seen;
};

// An HTTP responder bound to one loopback address and a given port (0: any), so several
// addresses can answer on the same port. Knobs: the reply. Counts the requests it answered.
class AddressResponder {
public:
    AddressResponder(const char* address, std::uint16_t port, std::string reply) : m_reply(std::move(reply))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(m_fd, 16) != 0)
            return;
        socklen_t length = sizeof(a);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        m_thread = std::jthread([this](std::stop_token st) { Serve(st); });
    }
    ~AddressResponder()
    {
        m_thread = {};
        ::close(m_fd);
    }
    std::uint16_t Port() const { return m_port; }
    int Answered() const { return m_answered.load(); }

private:
    void Serve(std::stop_token st)
    {
        while (!st.stop_requested()) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            std::string request;
            char buffer[1024];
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
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<int> m_answered{0};
    std::jthread m_thread;
};

inline std::string ServerReply(const char* computer, const char* machine)
{
    const std::string body = std::string("<host><name>") + computer +
                             "</name><servers><server version=\"1\"><moniker>NetMoniker::{"
                             "0B3EF77D-295D-11D8-823E-0008C7B3416D}:" + machine +
                             ":</moniker><description>Video</description><children><child><moniker>NetMoniker::{"
                             "0B3EF77D-295D-11D8-823E-0008C7B3416D}:" + machine + "-unit:</moniker><description>Unit"
                             "</description><grandchildren><grandchild><moniker>NetMoniker::{"
                             "0B3EF77D-295D-11D8-823E-0008C7B3416D}:" + machine + "-cam:</moniker><description>Cam"
                             "</description></grandchild></grandchildren></child></children></server></servers></host>";
    return "HTTP/1.1 200 OK\r\ncontent-type: text/xml\r\n\r\n" + body;
}

// A hostile host on 127.0.0.2 answering `reply`, and a good one, HOST3, on 127.0.0.3 at the
// same port (both made again when that port is taken there).
struct HostileAndNext {
    std::unique_ptr<AddressResponder> hostile;
    std::unique_ptr<AddressResponder> next;
};

inline void StartHostileAndNext(const std::string& reply, HostileAndNext& hosts)
{
    for (int attempt = 0; attempt < 5 && !(hosts.next && hosts.next->Port()); ++attempt) {
        hosts.hostile = std::make_unique<AddressResponder>("127.0.0.2", 0, reply);
        ASSERT_NE(hosts.hostile->Port(), 0);
        hosts.next =
            std::make_unique<AddressResponder>("127.0.0.3", hosts.hostile->Port(), ServerReply("HOST3", "three"));
    }
    ASSERT_TRUE(hosts.next && hosts.next->Port());
}

}   // namespace search_test_kit
