// A search of a host whose one server lists many units, over loopback through the socket
// protocol component: the reply's budget, and a Stop at several moments of the search.
#include <gtest/gtest.h>

#include <functional>

#include "platform/base/clock.h"
#include "serversearch/engine/searchermanager.h"
#include "serversearch/engine/tests/loopbackhosts.h"
#include "serversearch/engine/tests/servedmonikers.h"
#include "testsupport/waitfor.h"
#include "transport/protocol/tests/mhptestkit.h"

namespace {

using namespace NSServerSearch;
using namespace search_test_kit;

// One server of `units` units in a reply, each unit with its moniker and description.
std::string UnitsReply(int units)
{
    std::string reply = "HTTP/1.1 200 OK\r\ncontent-type: text/xml\r\n\r\n<host><name>UNITS</name><servers><server>"
                        "<moniker>NetMoniker::{0B3EF77D-295D-11D8-823E-0008C7B3416D}:big:</moniker>"
                        "<description>Video</description><children>";
    for (int i = 0; i < units; ++i)
        reply += "<child><moniker>NetMoniker::{0B3EF77D-295D-11D8-823E-0008C7B3416D}:u" + std::to_string(i) +
                 ":</moniker><description>U</description></child>";
    return reply + "</children></server></servers></host>";
}

// A search of the hostile host and its neighbour on a manual clock (no time-out passes),
// one searcher, with `onStore(manager, count)` run on the manager's thread as each object
// is stored and `onChecking` as the first host is checked.
struct HookedSearch {
    std::vector<SFoundObject> found;
    std::shared_ptr<RecordingDialog> dialog = std::make_shared<RecordingDialog>();
    std::function<void(CServerSearcherManager&, std::size_t)> onStore;
    std::function<void(CServerSearcherManager&)> onChecking;
};

class CheckingHook : public IEventReceiverT<SSearchEvent> {
public:
    std::function<void()> hook;
    void OnEventMessage(UINT, EventParam wParam, EventParam, SSearchEvent, DWORD) override
    {
        if (wParam == kMessageChecking && hook)
            std::exchange(hook, nullptr)();
    }
};

void RunHookedSearch(const HostileAndNext& hosts, HookedSearch& search)
{
    ManualClock clock;
    std::mutex foundLock;
    CServerSearcherManager* self = nullptr;
    SSearchSetup setup;
    setup.mask = kTypeVideoCameraServer;
    setup.store = [&](SFoundObject o) {
        std::size_t count = 0;
        {
            std::lock_guard lock(foundLock);
            search.found.push_back(std::move(o));
            count = search.found.size();
        }
        if (search.onStore)
            search.onStore(*self, count);
    };
    CServerSearcherManager manager(setup, clock);
    self = &manager;
    auto checking = std::make_shared<CheckingHook>();
    if (search.onChecking)
        checking->hook = [&] { search.onChecking(manager); };
    manager.Subscribe(search.dialog, EServerSearchEvents::kServerFound, 1124);
    manager.Subscribe(search.dialog, EServerSearchEvents::kMessage, 1125);
    manager.Subscribe(checking, EServerSearchEvents::kMessage, 1125);
    ASSERT_EQ(manager.SearchRange(u"", hosts.hostile->Port(), {{0x7F000002, 0x7F000003}}, 1, 20000), 1);
    ASSERT_TRUE(WaitFor([&] { return search.dialog->Count(kMessageSearchCompleted) == 1 && !manager.IsRunning(); },
                        120000));
    manager.Stop();   // after the end: nothing more
}

// A host whose one server lists 60,000 units (5.7 MB): the search keeps the server and the
// first units up to the reply's budget, says so once, and goes on with the next host.
TEST(SearcherManagerLoopback, AServerOf60000UnitsGivesTheReplysBudgetAndTheSearchGoesOn)
{
    ServedMonikers monikers;
    ASSERT_EQ(RegisterMhpComponent(), S_OK);
    HostileAndNext hosts;
    ASSERT_NO_FATAL_FAILURE(StartHostileAndNext(UnitsReply(60000), hosts));
    HookedSearch search;
    ASSERT_NO_FATAL_FAILURE(RunHookedSearch(hosts, search));
    EXPECT_EQ(search.found.size(), kMaxReplyObjects + 3);   // the big server's budget; HOST3's three
    EXPECT_EQ(search.found[kMaxReplyObjects - 1].type, DWORD(kTypeVideoCameraServer));   // stored after its units
    std::vector<std::string> errors;
    for (const auto& s : search.dialog->Seen_())
        if (s.kind == kMessageError)
            errors.push_back(s.text);
    EXPECT_EQ(errors, std::vector<std::string>{"The reply of 127.0.0.2 describes more than 4096 objects; the rest "
                                               "of it is not listed"});
    EXPECT_EQ(search.dialog->Count(kMessageServerFound), 2);
}

// A Stop asked for at several moments of the search (as the first host is checked, at the
// first object stored, deep in the reply): the search completes once, and nothing is
// stored or reported after the stop was asked for, from that reply or the next host's.
TEST(SearcherManagerLoopback, AStopAtAnyMomentStoresNothingAfterIt)
{
    ServedMonikers monikers;
    ASSERT_EQ(RegisterMhpComponent(), S_OK);
    HostileAndNext hosts;
    ASSERT_NO_FATAL_FAILURE(StartHostileAndNext(UnitsReply(3000), hosts));
    for (const std::size_t at : {std::size_t(0), std::size_t(1), std::size_t(2000)}) {
        HookedSearch search;
        std::atomic<std::size_t> storedAtStop{0};
        std::atomic<bool> asked{false};
        if (at == 0) {
            search.onChecking = [&](CServerSearcherManager& m) {
                asked = true;
                m.RequestStop();
            };
        } else {
            search.onStore = [&](CServerSearcherManager& m, std::size_t count) {
                if (count == at && !asked.exchange(true)) {
                    storedAtStop = count;
                    m.RequestStop();
                }
            };
        }
        ASSERT_NO_FATAL_FAILURE(RunHookedSearch(hosts, search));
        EXPECT_TRUE(asked) << at;
        EXPECT_EQ(search.found.size(), at) << at;
        EXPECT_EQ(search.dialog->Count(kMessageSearchCompleted), 1) << at;
        EXPECT_EQ(search.dialog->Count(kMessageServerFound), 0) << at;
        EXPECT_EQ(search.dialog->Seen_().back().kind, kMessageSearchCompleted) << at;
    }
}

}   // namespace
