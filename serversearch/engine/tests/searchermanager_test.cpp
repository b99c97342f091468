// The searcher manager over a stub transport (no probe leaves the process): dealing of an
// address walk, its ends, the address cap, Stop in the middle, the time-out watch on a
// manual clock, actualization and a found server.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/base/textconv.h"
#include "platform/sync/event.h"
#include "transport/protocol/tests/mhptestkit.h"
#include "platform/com/moniker.h"
#include <set>
#include "serversearch/engine/searchengine.h"
#include "serversearch/engine/enumreply.h"
#include "serversearch/engine/searchermanager.h"
#include "serversearch/engine/serversearcher.h"
#include "serversearch/http/httpreply.h"
#include "platform/com/taskmem.h"
#include "serversearch/engine/tests/loopbackhosts.h"
#include "serversearch/engine/tests/servedmonikers.h"
#include "testsupport/waitfor.h"

namespace {

using namespace NSServerSearch;
using namespace search_test_kit;

// The stub network. Knobs per host text: a reply body, or silence (the probe blocks until
// aborted); any other host fails to connect at once. Records every connect and path, by the
// transport (one per searcher) that made it.
class StubNetwork {
public:
    std::map<std::u16string, std::u16string> replies;
    std::set<std::u16string> silent;

    struct Call {
        int transport;
        std::u16string host;
        std::u16string path;
    };

    ProbeTransportFactory Factory()
    {
        return [this] { return std::make_unique<Transport>(*this, m_next++); };
    }
    std::vector<Call> Calls()
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    int Blocked() const { return m_blocked.load(); }

private:
    class Transport : public IProbeTransport {
    public:
        Transport(StubNetwork& net, int index) : m_net(net), m_index(index) {}
        std::uint64_t AbortGeneration() const override { return 0; }
        void AbortGeneration(std::uint64_t) noexcept override { Abort(); }
        void Connect(const std::u16string& bar, const std::vector<BYTE>&, std::u16string& address,
                     std::uint64_t) override
        {
            m_aborted = false;
            const auto start = bar.find(u"http://") + 7;
            m_host = bar.substr(start, bar.find(u':', start) - start);
            address = m_host;
            if (!m_net.replies.count(m_host) && !m_net.silent.count(m_host))
                throw CServerCommunicator::SError{u"Address " + m_host + u" is not available: refused (0x8007274D)"};
        }
        void GetText(const std::u16string& path, std::u16string& body) override
        {
            {
                std::lock_guard lock(m_net.m_lock);
                m_net.m_calls.push_back({m_index, m_host, path});
            }
            if (m_net.silent.count(m_host)) {
                ++m_net.m_blocked;
                std::unique_lock lock(m_abortLock);
                m_abortChanged.wait_for(lock, std::chrono::seconds(30), [&] { return m_aborted; });
                --m_net.m_blocked;
                throw CServerCommunicator::SError{u"Address " + m_host + u" is not available: aborted (0x800703E3)"};
            }
            body = m_net.replies.at(m_host);
        }
        void Abort() noexcept override
        {
            std::lock_guard lock(m_abortLock);
            m_aborted = true;
            m_abortChanged.notify_all();
        }

    private:
        StubNetwork& m_net;
        int m_index;
        std::u16string m_host;
        std::mutex m_abortLock;
        std::condition_variable m_abortChanged;
        bool m_aborted = false;
    };

    std::mutex m_lock;
    std::vector<Call> m_calls;
    std::atomic<int> m_next{0};
    std::atomic<int> m_blocked{0};
};


class SearcherManager : public ::testing::Test {
protected:
    ServedMonikers m_monikers;
    StubNetwork m_net;
    ManualClock m_clock;
    std::vector<SFoundObject> m_found;
    std::mutex m_foundLock;
    std::shared_ptr<RecordingDialog> m_dialog = std::make_shared<RecordingDialog>();
    std::unique_ptr<CServerSearcherManager> m_manager;

    void Make(DWORD mask = kTypeAllServers)
    {
        SSearchSetup setup;
        setup.mask = mask;
        setup.credentialBlob = {1, 2, 3};
        setup.store = [this](SFoundObject o) {
            std::lock_guard lock(m_foundLock);
            m_found.push_back(std::move(o));
        };
        m_manager = std::make_unique<CServerSearcherManager>(setup, m_clock, m_net.Factory());
        m_manager->Subscribe(m_dialog, EServerSearchEvents::kServerFound, 1124);
        m_manager->Subscribe(m_dialog, EServerSearchEvents::kMessage, 1125);
    }
    bool WaitCompleted() { return WaitFor([&] { return m_dialog->Count(kMessageSearchCompleted) == 1 && !m_manager->IsRunning(); }); }
    std::vector<std::pair<int, std::u16string>> HostsByTransport()
    {
        std::vector<std::pair<int, std::u16string>> out;
        for (const auto& c : m_net.Calls())
            out.emplace_back(c.transport, c.host);
        return out;
    }
    static DWORD Ip(int a, int b, int c, int d) { return DWORD(a) << 24 | DWORD(b) << 16 | DWORD(c) << 8 | DWORD(d); }
};

TEST_F(SearcherManager, DealsAddressesInTurnAndCompletesOnceLast)
{
    Make();
    for (int i = 1; i <= 4; ++i)
        m_net.replies[u"127.0.0." + Utf8ToUtf16(std::to_string(i))] = u"<not a reply/>";
    ASSERT_EQ(m_manager->SearchRange(u"", 3107, {{Ip(127, 0, 0, 1), Ip(127, 0, 0, 4)}}, 2, 10000), 1);
    ASSERT_TRUE(WaitCompleted());
    auto calls = HostsByTransport();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::pair<int, std::u16string>>{
                         {0, u"127.0.0.1"}, {0, u"127.0.0.3"}, {1, u"127.0.0.2"}, {1, u"127.0.0.4"}}));
    EXPECT_EQ(m_dialog->Count(kMessageChecking), 4);
    EXPECT_EQ(m_dialog->Count(kMessageError), 4);   // four replies without a host element
    const auto seen = m_dialog->Seen_();
    EXPECT_EQ(seen.back().kind, kMessageSearchCompleted);
    EXPECT_EQ(seen.back().text, "Search completed");
    EXPECT_EQ(seen.front().text.rfind("Checking address host{http://127.0.0.", 0), 0u) << seen.front().text;
    m_manager->Stop();   // after completion: no second "Search completed"
    EXPECT_EQ(m_dialog->Count(kMessageSearchCompleted), 1);
}

TEST_F(SearcherManager, WalkEndsAtAddressZeroAndAfterTheLastAddress)
{
    Make();
    ASSERT_EQ(m_manager->SearchRange(u"", 3107, {{0, 5}, {Ip(127, 0, 0, 1), Ip(127, 0, 0, 1)}}, 2, 10000), 1);
    ASSERT_TRUE(WaitCompleted());
    EXPECT_TRUE(m_net.Calls().empty());
    EXPECT_EQ(m_dialog->Count(kMessageChecking), 0);

    m_dialog = std::make_shared<RecordingDialog>();
    Make();
    ASSERT_EQ(m_manager->SearchRange(u"", 3107,
                                     {{Ip(127, 0, 0, 9), Ip(127, 0, 0, 8)},   // last below first: the first only
                                      {0xFFFFFFFE, 0xFFFFFFFF},
                                      {Ip(127, 0, 0, 7), Ip(127, 0, 0, 7)}},
                                     1, 10000),
              1);
    ASSERT_TRUE(WaitCompleted());
    std::vector<std::string> checked;
    for (const auto& s : m_dialog->Seen_())
        if (s.kind == kMessageChecking)
            checked.push_back(s.text);
    EXPECT_EQ(checked, (std::vector<std::string>{"Checking address host{http://127.0.0.9:3107}",
                                                 "Checking address host{http://255.255.255.254:3107}",
                                                 "Checking address host{http://255.255.255.255:3107}"}));
}

TEST_F(SearcherManager, AWalkBeyondTheAddressCapIsCutWithAMessage)
{
    Make();
    m_net.silent = {u"0.0.0.1"};   // the first probe blocks, so the rest stays queued
    ASSERT_EQ(m_manager->SearchRange(u"", 3107, {{1, 0xFFFFFFFF}}, 8, kNoTimeout), 1);   // returns once dealt
    bool capped = false;
    for (const auto& s : m_dialog->Seen_())
        capped = capped || s.text == "The address ranges hold more than 65536 addresses; only the first ones are searched";
    EXPECT_TRUE(capped);
    m_manager->Stop();
    EXPECT_EQ(m_dialog->Count(kMessageSearchCompleted), 1);
}

TEST_F(SearcherManager, StopMidRangeEndsBlockedProbesAndCompletesOnce)
{
    Make();
    m_net.silent = {u"127.0.0.1", u"127.0.0.2"};
    ASSERT_EQ(m_manager->SearchRange(u"", 3107, {{Ip(127, 0, 0, 1), Ip(127, 0, 0, 200)}}, 2, kNoTimeout), 1);
    ASSERT_TRUE(WaitFor([&] { return m_net.Blocked() == 2; }));
    m_manager->Stop();
    EXPECT_FALSE(m_manager->IsRunning());
    EXPECT_EQ(m_net.Blocked(), 0);
    EXPECT_EQ(m_dialog->Count(kMessageSearchCompleted), 1);
    EXPECT_EQ(m_dialog->Seen_().back().kind, kMessageSearchCompleted);
    EXPECT_EQ(m_net.Calls().size(), 2u);   // the rest of the walk was dropped
    // A new search can start on the same manager.
    m_net.silent.clear();
    ASSERT_EQ(m_manager->SearchHost(u"", 3107, u"127.0.0.5", kNoTimeout), 1);
    ASSERT_TRUE(WaitFor([&] { return m_dialog->Count(kMessageSearchCompleted) == 2; }));
}

TEST_F(SearcherManager, ASilentHostIsAbortedAfterTheTimeOutOnTheInjectedClock)
{
    Make();
    m_net.silent = {u"127.0.0.1"};
    ASSERT_EQ(m_manager->SearchHost(u"", 3107, u"127.0.0.1", 10000), 1);
    ASSERT_TRUE(WaitFor([&] { return m_net.Blocked() == 1; }));
    m_clock.Advance(9000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // several watch rounds
    EXPECT_EQ(m_net.Blocked(), 1);
    m_clock.Advance(1500);
    ASSERT_TRUE(WaitCompleted());
    EXPECT_EQ(m_dialog->Count(kMessageError), 1);
}

TEST_F(SearcherManager, ActualizationAsksTheMonikersHostForItsClass)
{
    Make();
    ComPtr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, &context), S_OK);
    ComPtr<IMoniker> moniker;
    ULONG eaten = 0;
    ASSERT_EQ(MkParseDisplayName(context, u"NetMoniker::{0B3EF77D-295D-11D8-823E-0008C7B3416D}:m:", &eaten, &moniker), S_OK);
    ComPtr<IBindInfo> bindInfo;
    ASSERT_EQ(moniker.QueryInterface(&bindInfo), S_OK);
    ASSERT_EQ(bindInfo->SetBindInfo(u"host{http://127.0.0.9:3108} proxy{socks://127.0.0.1:1080}"), S_OK);
    ASSERT_EQ(m_manager->ActualizeServer(moniker, kNoTimeout), 1);
    ASSERT_TRUE(WaitCompleted());
    ASSERT_EQ(m_net.Calls().size(), 0u);   // the stub refuses the unknown host at connect
    const auto seen = m_dialog->Seen_();
    ASSERT_GE(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Checking address host{http://127.0.0.9:3108} proxy{socks://127.0.0.1:1080}");

    m_net.replies[u"127.0.0.9"] = u"<x/>";
    ASSERT_EQ(m_manager->ActualizeServer(moniker, kNoTimeout), 1);
    ASSERT_TRUE(WaitFor([&] { return !m_manager->IsRunning() && m_net.Calls().size() == 1; }));
    EXPECT_EQ(m_net.Calls()[0].path, u"/enum/all?{0B3EF77D-295D-11D8-823E-0008C7B3416D}");
}

TEST_F(SearcherManager, AFoundServerIsStoredAndReportedBeforeCompletion)
{
    Make();
    m_net.replies[u"127.0.0.3"] =
        u"<host><name>CAMHOST</name><servers><server version=\"1\"><moniker>NetMoniker::{"
        u"0B3EF77D-295D-11D8-823E-0008C7B3416D}:srv:</moniker><description>Video</description></server></servers></host>";
    ASSERT_EQ(m_manager->SearchHost(u"", 3107, u"127.0.0.3", kNoTimeout), 1);
    ASSERT_TRUE(WaitCompleted());
    {
        std::lock_guard lock(m_foundLock);
        ASSERT_EQ(m_found.size(), 1u);
        EXPECT_EQ(m_found[0].type, kTypeVideoCameraServer);
    }
    const auto seen = m_dialog->Seen_();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].event, 1124);
    EXPECT_EQ(seen[1].text, "CAMHOST");
    EXPECT_EQ(seen[2].kind, kMessageServerFound);
    EXPECT_EQ(seen[3].kind, kMessageSearchCompleted);
}


// A transport that counts aborts as the search's HTTP client does: a Connect given a
// generation that an Abort has passed fails at once; otherwise it waits until an Abort comes
// (a host that never answers the connect), or succeeds at once for an answering host.
class GenerationTransport : public IProbeTransport {
public:
    bool answering = false;
    int refusedAtStart = 0;
    int connected = 0;

    std::uint64_t AbortGeneration() const override
    {
        std::lock_guard lock(m_lock);
        return m_generation;
    }
    void Connect(const std::u16string&, const std::vector<BYTE>&, std::u16string&, std::uint64_t generation) override
    {
        std::unique_lock lock(m_lock);
        if (generation != m_generation) {
            ++refusedAtStart;
            throw CServerCommunicator::SError{u"aborted before the connect"};
        }
        if (answering) {
            ++connected;
            return;
        }
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_generation != generation; });
        throw CServerCommunicator::SError{u"aborted while connecting"};
    }
    void GetText(const std::u16string&, std::u16string& body) override { body = u"<host/>"; }
    void Abort() noexcept override
    {
        std::lock_guard lock(m_lock);
        ++m_generation;
        m_changed.notify_all();
    }
    void AbortGeneration(std::uint64_t generation) noexcept override
    {
        std::lock_guard lock(m_lock);
        if (generation == m_generation) {
            ++m_generation;
            m_changed.notify_all();
        }
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::uint64_t m_generation = 0;
};

// Records a searcher's posts; its "checking" post, which comes after the searcher's stop
// check and before its connect, may run a Stop there.
class SearcherOwner : public ISearcherOwner {
public:
    std::function<void()> onChecking;
    std::vector<std::u16string> errors;
    int results = 0;
    Event finished{true, false};

    std::vector<BYTE> CredentialBlob() const override { return {}; }
    void PostChecking(std::u16string) override
    {
        if (onChecking)
            std::exchange(onChecking, nullptr)();
    }
    void PostMarkBusy(CServerSearcher*) override {}
    void PostResult(std::u16string, std::u16string, std::u16string, std::u16string) override { ++results; }
    void PostError(std::u16string text) override { errors.push_back(std::move(text)); }
    void PostFinished(CServerSearcher*) override { finished.Set(); }
};

// A Stop that lands after the searcher's stop check and before its connect ends that
// connect before it is made; probes one after the other, each closed by its own Abort, all
// connect.
TEST(ServerSearcher, AStopBeforeTheConnectEndsItAndNoProbeEndsTheNext)
{
    {
        SearcherOwner owner;
        auto transport = std::make_unique<GenerationTransport>();
        GenerationTransport& t = *transport;
        CServerSearcher searcher(owner, std::move(transport));
        owner.onChecking = [&] { searcher.Stop(); };
        ASSERT_TRUE(searcher.Start());
        searcher.PostProbe(SSearchProbe{3107, u"", u"127.0.0.2", u"", 0x7F000002});
        searcher.PostProbe(std::nullopt);
        searcher.EndAndJoin();
        EXPECT_EQ(t.refusedAtStart, 1);
        EXPECT_EQ(owner.errors, std::vector<std::u16string>{u"aborted before the connect"});
    }
    {
        SearcherOwner owner;
        auto transport = std::make_unique<GenerationTransport>();
        GenerationTransport& t = *transport;
        t.answering = true;
        CServerSearcher searcher(owner, std::move(transport));
        ASSERT_TRUE(searcher.Start());
        for (DWORD a = 2; a < 5; ++a)
            searcher.PostProbe(SSearchProbe{3107, u"", u"127.0.0." + Utf8ToUtf16(std::to_string(a)), u"", 0x7F000000 + a});
        searcher.PostProbe(std::nullopt);
        ASSERT_TRUE(owner.finished.Wait(60000));
        searcher.EndAndJoin();
        EXPECT_EQ(t.connected, 3);
        EXPECT_EQ(t.refusedAtStart, 0);
        EXPECT_EQ(owner.results, 3);
    }
}

// A real range search over loopback addresses through the socket protocol component: two
// addresses answer on the search port, the two around them refuse.
TEST(SearcherManagerLoopback, RangeSearchFindsBothServersAndReportsTheOthers)
{
    ServedMonikers monikers;   // its registry also holds mhp's registration below
    ASSERT_EQ(RegisterMhpComponent(), S_OK);
    std::unique_ptr<AddressResponder> second, third;
    for (int attempt = 0; attempt < 5 && !(third && third->Port()); ++attempt) {
        second = std::make_unique<AddressResponder>("127.0.0.2", 0, ServerReply("HOST2", "two"));
        ASSERT_NE(second->Port(), 0);
        third = std::make_unique<AddressResponder>("127.0.0.3", second->Port(), ServerReply("HOST3", "three"));
    }
    ASSERT_TRUE(third && third->Port());
    const std::uint16_t port = second->Port();

    std::vector<SFoundObject> found;
    std::mutex foundLock;
    SSearchSetup setup;
    setup.mask = kTypeVideoCameraServer;
    setup.store = [&](SFoundObject o) {
        std::lock_guard lock(foundLock);
        found.push_back(std::move(o));
    };
    // On a manual clock: no time-out passes, however long a loaded machine takes.
    ManualClock clock;
    CServerSearcherManager manager(setup, clock);
    auto dialog = std::make_shared<RecordingDialog>();
    manager.Subscribe(dialog, EServerSearchEvents::kServerFound, 1124);
    manager.Subscribe(dialog, EServerSearchEvents::kMessage, 1125);
    ASSERT_EQ(manager.SearchRange(u"", port, {{0x7F000001, 0x7F000004}}, 2, 20000), 1);
    ASSERT_TRUE(WaitFor([&] { return dialog->Count(kMessageSearchCompleted) == 1 && !manager.IsRunning(); }, 60000));

    EXPECT_EQ(second->Answered(), 1);
    EXPECT_EQ(third->Answered(), 1);
    EXPECT_EQ(dialog->Count(kMessageServerFound), 2);
    EXPECT_EQ(dialog->Count(kMessageError), 2);   // .1 and .4 refuse
    std::vector<std::string> errors, computers;
    for (const auto& s : dialog->Seen_()) {
        if (s.kind == kMessageError)
            errors.push_back(s.text);
        if (s.event == 1124)
            computers.push_back(s.text);
    }
    std::sort(errors.begin(), errors.end());
    std::sort(computers.begin(), computers.end());
    const std::string p = std::to_string(port);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("Address host{http://127.0.0.1:" + p + "} is not available: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("Address host{http://127.0.0.4:" + p + "} is not available: ", 0), 0u) << errors[1];
    EXPECT_EQ(computers, (std::vector<std::string>{"HOST2", "HOST3"}));
    EXPECT_EQ(dialog->Seen_().back().kind, kMessageSearchCompleted);
    std::lock_guard lock(foundLock);
    EXPECT_EQ(found.size(), 6u);   // per host: server, unit, camera
}


// What a range search over both hosts stored and showed, run to its end by one searcher, so
// the hosts are asked, and their replies read, in address order.
struct BothHostsSearch {
    std::vector<SFoundObject> found;
    std::shared_ptr<RecordingDialog> dialog = std::make_shared<RecordingDialog>();
};

void SearchBothHosts(const HostileAndNext& hosts, int waitMs, BothHostsSearch& search)
{
    std::mutex foundLock;
    SSearchSetup setup;
    setup.mask = kTypeVideoCameraServer;
    setup.store = [&](SFoundObject o) {
        std::lock_guard lock(foundLock);
        search.found.push_back(std::move(o));
    };
    // On a manual clock: no time-out passes, however long a loaded machine takes to read.
    ManualClock clock;
    CServerSearcherManager manager(setup, clock);
    manager.Subscribe(search.dialog, EServerSearchEvents::kServerFound, 1124);
    manager.Subscribe(search.dialog, EServerSearchEvents::kMessage, 1125);
    ASSERT_EQ(manager.SearchRange(u"", hosts.hostile->Port(), {{0x7F000002, 0x7F000003}}, 1, 20000), 1);
    ASSERT_TRUE(WaitFor(
        [&] { return search.dialog->Count(kMessageSearchCompleted) == 1 && !manager.IsRunning(); }, waitMs));
}

// A host of the walk answers with a reply whose parse would recurse 50,000 levels (each
// level a start tag whose quoted value holds "/>"). The search reports that host with the
// reply error, lives on, and finds the next host's server.
TEST(SearcherManagerLoopback, ADeeplyNestedReplyIsRefusedAndTheSearchGoesOnWithTheNextHost)
{
    ServedMonikers monikers;
    ASSERT_EQ(RegisterMhpComponent(), S_OK);
    std::string deep = "HTTP/1.1 200 OK\r\ncontent-type: text/xml\r\n\r\n";
    for (int i = 0; i < 50000; ++i)
        deep += "<a b=\"/>\">";
    HostileAndNext hosts;
    ASSERT_NO_FATAL_FAILURE(StartHostileAndNext(deep, hosts));
    const std::string p = std::to_string(hosts.hostile->Port());
    BothHostsSearch search;
    ASSERT_NO_FATAL_FAILURE(SearchBothHosts(hosts, 60000, search));

    std::vector<std::string> seen;
    for (const auto& s : search.dialog->Seen_())
        seen.push_back(s.text);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Checking address host{http://127.0.0.2:" + p + "}",
                        "This server contains no source available for the current user",
                        "Checking address host{http://127.0.0.3:" + p + "}",
                        "HOST3",
                        "On computer HOST3 Video found",   // a video server is named by its description
                        "Search completed",
                    }));
    EXPECT_EQ(hosts.hostile->Answered(), 1);
    EXPECT_EQ(search.found.size(), 3u);   // HOST3's server, unit and camera
}

// A host of the walk lists 118,260 servers in one reply (13 MB): the search takes the first
// kMaxReplyObjects of them and goes on with the next host.
TEST(SearcherManagerLoopback, AHostListingTooManyServersGivesAtMostTheBoundAndTheSearchGoesOn)
{
    ServedMonikers monikers;
    ASSERT_EQ(RegisterMhpComponent(), S_OK);
    std::string many = "HTTP/1.1 200 OK\r\ncontent-type: text/xml\r\n\r\n<host><name>MANY</name><servers>";
    for (int i = 0; i < 118260; ++i)
        many += "<server><moniker>NetMoniker::{0B3EF77D-295D-11D8-823E-0008C7B3416D}:m" + std::to_string(i) +
                ":</moniker><description>V</description></server>";
    many += "</servers></host>";
    ASSERT_LT(many.size(), kMaxReplyBodyBytes);
    HostileAndNext hosts;
    ASSERT_NO_FATAL_FAILURE(StartHostileAndNext(many, hosts));
    BothHostsSearch search;
    ASSERT_NO_FATAL_FAILURE(SearchBothHosts(hosts, 120000, search));

    EXPECT_EQ(hosts.hostile->Answered(), 1);
    EXPECT_EQ(hosts.next->Answered(), 1);
    EXPECT_EQ(search.dialog->Count(kMessageServerFound), int(kMaxReplyObjects) + 1);
    EXPECT_EQ(search.dialog->Count(kMessageError), 1);   // the bound, named once
    EXPECT_EQ(search.found.size(), kMaxReplyObjects + 3);   // MANY's first servers, HOST3's server, unit and camera
}


// The client's sequence on a search run through the engine: a wizard stand-in runs a range
// search over loopback and ticks every server found; the client then asks kinds 5 at depth
// 0, the cameras (2048) two levels below each server, and their names at levels 0 and 1.
class LoopbackWizard : public ISearchDialogRunner {
public:
    std::uint16_t port = 0;
    bool completed = false;

    HRESULT RunWizard(CServerHostSearchEngine& engine, DWORD mask, HWND, std::vector<ComPtr<IMoniker>>& chosen) override
    {
        SSearchSetup setup;
        setup.mask = mask;
        setup.credentialBlob = engine.GetAuthInfo();
        setup.store = [&](SFoundObject o) {
            if (o.type & mask) {
                std::lock_guard lock(m_lock);
                chosen.push_back(o.moniker);
            }
            engine.AddFoundObject(std::move(o));
        };
        ManualClock clock;   // no time-out passes
        CServerSearcherManager manager(setup, clock);
        auto dialog = std::make_shared<RecordingDialog>();
        manager.Subscribe(dialog, EServerSearchEvents::kMessage, 1125);
        if (manager.SearchRange(u"", port, {{0x7F000001, 0x7F000004}}, 2, 20000) != 1)
            return E_FAIL;
        completed = WaitFor([&] { return dialog->Count(kMessageSearchCompleted) == 1 && !manager.IsRunning(); }, 60000);
        return completed ? S_OK : S_FALSE;
    }
    HRESULT RunActualizer(CServerHostSearchEngine&, IMoniker*, HWND) override { return E_NOTIMPL; }

private:
    std::mutex m_lock;
};

TEST(SearcherManagerLoopback, ClientSequenceThroughTheEngine)
{
    ServedMonikers monikers;
    ASSERT_EQ(RegisterMhpComponent(), S_OK);
    std::unique_ptr<AddressResponder> second, third;
    for (int attempt = 0; attempt < 5 && !(third && third->Port()); ++attempt) {
        second = std::make_unique<AddressResponder>("127.0.0.2", 0, ServerReply("HOST2", "two"));
        ASSERT_NE(second->Port(), 0);
        third = std::make_unique<AddressResponder>("127.0.0.3", second->Port(), ServerReply("HOST3", "three"));
    }
    ASSERT_TRUE(third && third->Port());
    auto wizard = std::make_shared<LoopbackWizard>();
    wizard->port = second->Port();
    SetSearchDialogRunner(wizard);
    ComObject<CServerHostSearchEngine>* engine = nullptr;
    ASSERT_EQ(CreateComObject(&engine), S_OK);
    BYTE blob[128] = {};
    EXPECT_EQ(engine->ShowModalWizard(5, nullptr, blob, sizeof(blob)), S_OK);
    EXPECT_TRUE(wizard->completed);

    auto name = [&](IMoniker* m, UINT level) {
        LPOLESTR text = nullptr;
        EXPECT_EQ(engine->GetObjectName(m, level, &text), S_OK);
        std::string out = text ? Utf16ToUtf8(text) : "?";
        CoTaskMemFree(text);
        return out;
    };
    ComPtr<IEnumMoniker> servers;
    ASSERT_EQ(engine->GetObjectMonikerEnumerator(5, nullptr, 0, &servers), S_OK);
    std::vector<std::string> seen;
    for (;;) {
        ComPtr<IMoniker> server;
        ULONG got = 0;
        if (servers->Next(1, &server, &got) != S_OK)
            break;
        seen.push_back(name(server, 0));
        ComPtr<IEnumMoniker> cameras;
        ASSERT_EQ(engine->GetObjectMonikerEnumerator(2048, server, 2, &cameras), S_OK);
        for (;;) {
            ComPtr<IMoniker> camera;
            if (cameras->Next(1, &camera, &got) != S_OK)
                break;
            seen.push_back(name(camera, 0) + "/" + name(camera, 1));
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Video", "Cam/Unit", "Video", "Cam/Unit"}));
    SetSearchDialogRunner(nullptr);
    engine->Release();
}

}   // namespace
