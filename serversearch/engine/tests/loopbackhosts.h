#pragma once
// Loopback hosts of the search tests: an HTTP responder bound to one loopback address, the
// replies of a good host, a hostile host beside a good one on the same port, and a recorder
// of the manager's events.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/textconv.h"
#include "serversearch/engine/searchermanager.h"
#include "serversearch/engine/tests/loopbackresponder.h"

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

using AddressResponder = LoopbackResponder;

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
