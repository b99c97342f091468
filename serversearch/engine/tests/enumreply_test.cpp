// The enumeration reply reader with the moniker server's own classes: records, events,
// summaries, the kind mask, info objects and replies that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "monikers/monikerids.h"
#include "monikers/monikermodule.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/taskmem.h"
#include "serversearch/engine/enumreply.h"
#include "serversearch/engine/tests/servedmonikers.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

using namespace NSServerSearch;

constexpr char kBar[] = "host{http://127.0.0.2:3107}";

// Records everything the reader hands out.
class RecordingTarget : public IReplyTarget {
public:
    std::vector<SFoundObject> objects;
    std::vector<SServerInfo> servers;
    std::vector<std::pair<int, std::string>> messages;

    void StoreFoundObject(SFoundObject object) override { objects.push_back(std::move(object)); }
    void ServerFound(SServerInfo server) override { servers.push_back(std::move(server)); }
    void Message(int kind, std::u16string text) override { messages.emplace_back(kind, Utf16ToUtf8(text)); }

    std::vector<DWORD> Types() const
    {
        std::vector<DWORD> t;
        for (const auto& o : objects)
            t.push_back(o.type);
        return t;
    }
};

// An owner that counts its references, standing for the engine.
class CountingOwner : public IUnknown {
public:
    std::atomic<ULONG> refs{0};
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
};

std::string Moniker(const char* clsid, const char* machine)
{
    return std::string("<moniker>NetMoniker::{") + clsid + "}:" + machine + ":</moniker>";
}

constexpr const char* kVideo = "0B3EF77D-295D-11D8-823E-0008C7B3416D";
constexpr const char* kArchive = "0B3EF755-295D-11D8-823E-0008C7B3416D";
constexpr const char* kMultimedia = "0B3EF791-295D-11D8-823E-0008C7B3416D";
constexpr const char* kRemote = "A47061C2-69BA-4499-B12A-82297DC627AF";
constexpr const char* kDevice = "0B3EF741-295D-11D8-823E-0008C7B3416D";
constexpr const char* kMicrophone = "0B3EF723-295D-11D8-823E-0008C7B3416D";

std::string Reply(const std::string& servers)
{
    return "<?xml version=\"1.0\"?><host><name>CAMHOST</name><servers>" + servers + "</servers></host>";
}

class EnumReply : public ::testing::Test {
protected:
    ServedMonikers m_monikers;
    RecordingTarget m_target;
    CountingOwner m_owner;

    bool Read(const std::string& body, DWORD mask = kTypeAllServers, const std::u16string& installed = u"4.2")
    {
        SProbeResult result{u"127.0.0.2", Utf8ToUtf16(kBar), u"127.0.0.2", Utf8ToUtf16(body)};
        return ReadEnumerationReply(result, SReplyContext{mask, installed, &m_owner, &m_target});
    }
};

TEST_F(EnumReply, VideoServerWithUnitsAndSourcesGivesRecordsEventsAndSummary)
{
    const std::string body = Reply(
        "<server version=\"4.2\">" + Moniker(kVideo, "srv") +
        "<description>Video CAMHOST server</description><children>"
        "<child>" + Moniker(kVideo, "unit1") + "<description>Dome unit</description><grandchildren>"
        "<grandchild>" + Moniker(kVideo, "cam1") + "<description>Gate</description></grandchild>"
        "<grandchild>" + Moniker(kVideo, "cam2") + "<description>Yard</description><type>video</type>"
        "<videosignal>false</videosignal></grandchild>"
        "<grandchild>" + Moniker(kVideo, "mic1") + "<description>Mic</description><type>audio</type></grandchild>"
        "<grandchild>" + Moniker(kVideo, "x") + "<description>X</description><type>other</type></grandchild>"
        "</grandchildren></child></children></server>");
    ASSERT_TRUE(Read(body));
    EXPECT_EQ(m_target.Types(), (std::vector<DWORD>{kTypeVideoUnit, kTypeVideoSource, kTypeVideoSource,
                                                    kTypeAudioSource, kTypeVideoCameraServer}));
    ASSERT_EQ(m_target.servers.size(), 1u);
    const SServerInfo& server = m_target.servers[0];
    EXPECT_EQ(server.kindLabel, u"Video  server");   // the description without the computer name
    EXPECT_EQ(server.summary, u"Total number of video and audio sources: 4, with signal: 1");
    EXPECT_EQ(server.version, u"4.2");
    EXPECT_TRUE(server.versionMatches);
    EXPECT_EQ(server.computerName, u"CAMHOST");
    ASSERT_EQ(m_target.messages.size(), 1u);
    EXPECT_EQ(m_target.messages[0], (std::pair<int, std::string>{kMessageServerFound, "On computer CAMHOST Video  server found"}));

    // Signal flags of the two video sources: absent videosignal has a signal, "false" has none.
    LONG signals[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        ComPtr<IVideoSourceInfo> info;
        ASSERT_EQ(m_target.objects[1 + i].info.QueryInterface(&info), S_OK);
        EXPECT_EQ(info->GetSignal(&signals[i]), S_OK);
    }
    EXPECT_EQ(signals[0], 1);
    EXPECT_EQ(signals[1], 0);

    // Parents, names, the compact XML and the connection bar set on the found monikers.
    const SFoundObject& cam = m_target.objects[1];
    EXPECT_EQ(cam.name, u"Gate");
    EXPECT_EQ(cam.parent.Get(), m_target.objects[0].moniker.Get());
    EXPECT_EQ(Utf16ToUtf8(cam.xml), "<?xml version=\"1.0\" encoding=\"Unicode\"?><grandchild>" + Moniker(kVideo, "cam1") +
                                        "<description>Gate</description></grandchild>");
    ComPtr<IBindInfo> bindInfo;
    ASSERT_EQ(cam.moniker.QueryInterface(&bindInfo), S_OK);
    LPOLESTR bar = nullptr;
    ASSERT_EQ(bindInfo->GetBindInfo(&bar), S_OK);
    EXPECT_EQ(Utf16ToUtf8(bar), kBar);
    CoTaskMemFree(bar);
    EXPECT_EQ(m_target.objects.back().parent.Get(), nullptr);
}

TEST_F(EnumReply, EveryServerKeepsItsOwnVersionAndInfoObjectsOutliveTheList)
{
    const std::string body = Reply("<server version=\"4.1\">" + Moniker(kDevice, "a") + "</server>"
                                   "<server>" + Moniker(kDevice, "b") + "<description>second</description></server>");
    ASSERT_TRUE(Read(body));
    ASSERT_EQ(m_target.servers.size(), 2u);
    EXPECT_EQ(m_target.servers[0].version, u"4.1");
    EXPECT_FALSE(m_target.servers[0].versionMatches);
    EXPECT_EQ(m_target.servers[1].version, u"");
    EXPECT_FALSE(m_target.servers[1].versionMatches);
    EXPECT_EQ(m_target.servers[1].summary, u"");   // no children: no summary of the first server's

    ComPtr<IUnknown> info = m_target.objects[1].info;
    EXPECT_GT(m_owner.refs.load(), 0u);
    m_target.objects.clear();   // the engine's list goes; the client's reference stays usable
    ComPtr<IGenericServerInfo> server;
    ASSERT_EQ(info.QueryInterface(&server), S_OK);
    LPOLESTR text = nullptr;
    ASSERT_EQ(server->GetVersion(&text), S_OK);
    EXPECT_EQ(Utf16ToUtf8(text), "");
    CoTaskMemFree(text);
    ASSERT_EQ(server->GetComputerName(&text), S_OK);
    EXPECT_EQ(Utf16ToUtf8(text), "CAMHOST");
    CoTaskMemFree(text);
    CLSID clsid{};
    ASSERT_EQ(server->GetClassId(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_DeviceServer);
    EXPECT_EQ(server->GetVersion(nullptr), E_INVALIDARG);
    EXPECT_EQ(server->GetKindLabel(nullptr), E_POINTER);
    server = nullptr;
    info = nullptr;
    m_target.servers.clear();
    EXPECT_EQ(m_owner.refs.load(), 0u);   // every info object let go of its owner
}

TEST_F(EnumReply, MaskSelectsServerKindsAndSiblingsOfAnyNameAreServers)
{
    const std::string servers = "<server>" + Moniker(kVideo, "1") + "</server>"
                                "<server>" + Moniker(kArchive, "2") + "</server>"
                                "<server>" + Moniker(kMultimedia, "3") + "</server>"
                                "<other>" + Moniker(kRemote, "4") + "</other>"
                                "<server>" + Moniker(kDevice, "5") + "</server>"
                                "<server>" + Moniker(kMicrophone, "6") + "</server>"
                                "<server>" + Moniker("0B3EF700-295D-11D8-823E-0008C7B3416D", "7") + "</server>";
    ASSERT_TRUE(Read(Reply(servers)));
    EXPECT_EQ(m_target.Types(), (std::vector<DWORD>{kTypeVideoCameraServer, kTypeArchiveServer, kTypeMultimediaServer,
                                                    kTypeRemoteControlServer, kTypeDeviceServer, kTypeMicrophoneServer}));
    std::vector<std::string> labels;
    for (const auto& s : m_target.servers)
        labels.push_back(Utf16ToUtf8(s.kindLabel));
    EXPECT_EQ(labels, (std::vector<std::string>{"video camera server", "archive server", "multimedia server ",
                                                "remote control server", "device server", "microphone server"}));

    m_target = RecordingTarget();
    ASSERT_TRUE(Read(Reply(servers), kTypeMultimediaServer | kTypeMicrophoneServer));
    EXPECT_EQ(m_target.Types(), (std::vector<DWORD>{kTypeMultimediaServer, kTypeMicrophoneServer}));
}

TEST_F(EnumReply, MultimediaArchiveControllerAndMicrophoneSummaries)
{
    const std::string child = "<child>" + Moniker(kDevice, "c") + "<description>C</description><grandchildren>"
                              "<grandchild>" + Moniker(kDevice, "g") + "<description>G</description></grandchild>"
                              "</grandchildren></child>";
    const std::string body = Reply(
        "<server>" + Moniker(kMultimedia, "mm") + "<children>" + child + "</children></server>"
        "<server>" + Moniker(kArchive, "ar") + "<children>" + child +
        "<child>" + Moniker(kArchive, "empty") + "<description>E</description></child>" + child + "</children></server>"
        "<server>" + Moniker(kMicrophone, "mi") + "<children>" + child + "</children></server>");
    ASSERT_TRUE(Read(body));
    ASSERT_EQ(m_target.servers.size(), 3u);
    EXPECT_EQ(m_target.servers[0].summary, u"Total number of video and audio sources: 1, with signal: 1; "
                                           u"Total # of controllers: 1, Total # of channels on all controllers: 1");
    EXPECT_EQ(m_target.servers[1].summary, u"Total # of archives: 3, those with records: 2");
    EXPECT_EQ(m_target.servers[2].summary, u"Total # of microphones: 1");

    // Archive second numbers: 0 once an archive with records has been counted.
    std::vector<LONG> seconds;
    for (const auto& o : m_target.objects) {
        if (o.type != kTypeArchive)
            continue;
        ComPtr<IArchiveInfo> info;
        ASSERT_EQ(o.info.QueryInterface(&info), S_OK);
        LONG first = -1, second = -1;
        EXPECT_EQ(info->GetFirstNumber(&first), S_OK);
        EXPECT_EQ(info->GetSecondNumber(&second), S_OK);
        EXPECT_EQ(first, 0);
        seconds.push_back(second);
    }
    EXPECT_EQ(seconds, (std::vector<LONG>{0, 0, 0}));
}

TEST_F(EnumReply, RepliesThatCannotBeReadGiveOneErrorAndNoRecords)
{
    std::string deep = "<host><name>n</name><servers><server>";
    for (int i = 0; i < 80; ++i)
        deep += "<a>";
    const std::string cases[] = {
        "<nohost><name>n</name><servers><server/></servers></nohost>",
        "<host><servers><server/></servers></host>",
        "<host><name>n</name></host>",
        "<host><name>n</name><servers><other/></servers></host>",
        "<host><name>n</name><servers>",
        "",
        deep,
    };
    for (const std::string& body : cases) {
        m_target = RecordingTarget();
        EXPECT_FALSE(Read(body)) << body;
        EXPECT_TRUE(m_target.objects.empty()) << body;
        ASSERT_EQ(m_target.messages.size(), 1u) << body;
        EXPECT_EQ(m_target.messages[0],
                  (std::pair<int, std::string>{kMessageError, "This server contains no source available for the current user"}));
    }
}

TEST_F(EnumReply, MonikersOfOtherClassesOrWithoutDescriptionsAreSkipped)
{
    const std::string body = Reply(
        "<server><moniker>MarnholtProtocol.MarnholtProtocol:x</moniker></server>"
        "<server><moniker>not a moniker</moniker></server>"
        "<server>" + Moniker(kDevice, "ok") + "<children>"
        "<child>" + Moniker(kDevice, "nodesc") + "</child>"
        "<child><description>no moniker</description></child>"
        "<child>" + Moniker(kDevice, "good") + "<description>Good</description></child>"
        "</children></server>");
    ASSERT_TRUE(Read(body));
    EXPECT_EQ(m_target.Types(), (std::vector<DWORD>{kTypeController, kTypeDeviceServer}));
    EXPECT_EQ(m_target.servers[0].summary, u"Total # of controllers: 3, Total # of channels on all controllers: 0");
}

// The client keeps found monikers as display names: a probe through a SOCKS5 proxy with a
// login gives monikers whose bar names the user but not the password.
TEST_F(EnumReply, FoundMonikersCarryTheBarWithoutTheProxyPassword)
{
    const std::u16string bar = u"host{http://127.0.0.2:3107}proxy{socks://op%40r:s3cr%3At@127.0.0.1:1080}";
    const std::string body = Reply("<server version=\"1\">" + Moniker(kVideo, "srv") +
                                   "<description>Video CAMHOST server</description></server>");
    SProbeResult result{u"127.0.0.2", bar, u"127.0.0.2", Utf8ToUtf16(body)};
    ASSERT_TRUE(ReadEnumerationReply(result, SReplyContext{kTypeAllServers, u"1", &m_owner, &m_target}));
    ASSERT_EQ(m_target.objects.size(), 1u);
    ComPtr<IBindInfo> bindInfo;
    ASSERT_EQ(m_target.objects[0].moniker.QueryInterface(&bindInfo), S_OK);
    LPOLESTR stored = nullptr;
    ASSERT_EQ(bindInfo->GetBindInfo(&stored), S_OK);
    EXPECT_EQ(Utf16ToUtf8(stored), "host{http://127.0.0.2:3107}proxy{socks://op%40r@127.0.0.1:1080}");
    CoTaskMemFree(stored);
    ASSERT_EQ(m_target.servers.size(), 1u);
    EXPECT_EQ(Utf16ToUtf8(m_target.servers[0].connectionBar).find("s3cr"), std::string::npos);
}

// Replies whose parse would recurse tens of thousands of levels, each hiding its levels
// from a plain "<"/">" count in another way (a quoted "/>", a comment opened as "<!-->", end
// tags inside a character reference), and one whose element carries 40,000 attributes
// (seconds of parsing). Each is refused with the reply error before the parser sees it, and
// the process lives on.
TEST_F(EnumReply, AReplyNestedPastTheBoundIsRefusedBeforeItIsParsed)
{
    const auto repeat = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    const std::string bodies[] = {
        repeat("<a b=\"/>\">", 50000),
        "<!-->" + repeat("</x>", 50000) + "-->" + repeat("<a>", 50000),
        "<r>&#x" + repeat("</r>", 50000) + "x;" + repeat("<a>", 50000),
        [] {
            std::string wide = "<host";
            for (int i = 0; i < 40000; ++i)
                wide += " a" + std::to_string(i) + "=''";
            return wide + "/>";
        }(),
    };
    for (const std::string& body : bodies) {
        m_target = RecordingTarget();
        EXPECT_FALSE(Read(body)) << body.substr(0, 40);
        EXPECT_TRUE(m_target.objects.empty());
        EXPECT_EQ(m_target.messages,
                  (std::vector<std::pair<int, std::string>>{
                      {kMessageError, "This server contains no source available for the current user"}}));
    }
    // At the bounds themselves the reply is read.
    std::string attributes;
    for (std::size_t i = 1; i < kMaxReplyAttributes; ++i)
        attributes += " a" + std::to_string(i) + "=''";
    const std::string atBound = Reply("<server version=\"1\"" + attributes + ">" + Moniker(kVideo, "srv") + "<description>" +
                                      repeat("<x>", kMaxReplyNesting - 4) + repeat("</x>", kMaxReplyNesting - 4) +
                                      "</description></server>");
    m_target = RecordingTarget();
    EXPECT_TRUE(Read(atBound));
    EXPECT_EQ(m_target.objects.size(), 1u);
}

// One budget for everything a reply describes, over a table of reply shapes and bounds:
// servers, children and grandchildren take places in the order they are read, the server
// before its children; a server read is kept, with its children read before the bound, so
// no child is kept without its parent; past the bound one error names it, and the reply
// still counts as read.
TEST_F(EnumReply, OneBudgetCountsServersChildrenAndGrandchildrenTogether)
{
    for (int servers = 1; servers <= 3; ++servers) {
        for (int children = 0; children <= 3; ++children) {
            for (int grandchildren = 0; grandchildren <= 2; ++grandchildren) {
                std::string body;
                for (int s = 0; s < servers; ++s) {
                    const std::string srv = "s" + std::to_string(s);
                    body += "<server>" + Moniker(kVideo, srv.c_str()) + "<description>V</description><children>";
                    for (int c = 0; c < children; ++c) {
                        const std::string unit = srv + "u" + std::to_string(c);
                        body += "<child>" + Moniker(kVideo, unit.c_str()) + "<description>U</description><grandchildren>";
                        for (int g = 0; g < grandchildren; ++g) {
                            const std::string cam = unit + "c" + std::to_string(g);
                            body += "<grandchild>" + Moniker(kVideo, cam.c_str()) + "<description>C</description></grandchild>";
                        }
                        body += "</grandchildren></child>";
                    }
                    body += "</children></server>";
                }
                const std::size_t total = std::size_t(servers) * std::size_t(1 + children * (1 + grandchildren));
                for (std::size_t bound = 1; bound <= total + 1; ++bound) {
                    const std::string label = std::to_string(servers) + "/" + std::to_string(children) + "/" +
                                              std::to_string(grandchildren) + " bound " + std::to_string(bound);
                    m_target = RecordingTarget();
                    CSearchBudget budget(bound);
                    budget.Reset();
                    SReplyContext context{kTypeAllServers, u"", &m_owner, &m_target};
                    context.budget = &budget;
                    SProbeResult result{u"127.0.0.2", Utf8ToUtf16(kBar), u"127.0.0.2", Utf8ToUtf16(Reply(body))};
                    EXPECT_TRUE(ReadEnumerationReply(result, context)) << label;
                    EXPECT_EQ(m_target.objects.size(), std::min(total, bound)) << label;
                    EXPECT_EQ(budget.ReplyObjects(), std::min(total, bound)) << label;
                    std::set<IMoniker*> kept;
                    for (const SFoundObject& o : m_target.objects)
                        kept.insert(o.moniker.Get());
                    for (const SFoundObject& o : m_target.objects)
                        EXPECT_TRUE(!o.parent || kept.count(o.parent.Get())) << label;
                    const bool cut = total > bound;
                    const std::size_t errors = std::size_t(std::count_if(
                        m_target.messages.begin(), m_target.messages.end(),
                        [](const auto& m) { return m.first == kMessageError; }));
                    EXPECT_EQ(errors, cut ? 1u : 0u) << label;
                    if (cut) {
                        EXPECT_EQ(m_target.messages.back().second,
                                  "The reply of 127.0.0.2 describes more than " + std::to_string(bound) +
                                      " objects; the rest of it is not listed")
                            << label;
                    }
                }
            }
        }
    }
}

// The search's own bounds span its replies: objects and kept text; the first refusal of
// the search is reported once, and every later reply keeps nothing.
TEST_F(EnumReply, TheSearchsBudgetSpansItsRepliesAndIsReportedOnce)
{
    auto serverList = [](const char* prefix, int n) {
        std::string body;
        for (int i = 0; i < n; ++i) {
            const std::string machine = prefix + std::to_string(i);
            body += "<server>" + Moniker(kVideo, machine.c_str()) + "<description>V</description></server>";
        }
        return Reply(body);
    };
    // What one server of these replies keeps: its name and its description.
    std::size_t perServer = 0;
    {
        SReplyContext context{kTypeAllServers, u"", &m_owner, &m_target};
        SProbeResult result{u"127.0.0.2", Utf8ToUtf16(kBar), u"127.0.0.2", Utf8ToUtf16(serverList("r0s", 1))};
        ASSERT_TRUE(ReadEnumerationReply(result, context));
        ASSERT_EQ(m_target.objects.size(), 1u);
        perServer = (m_target.objects[0].name.size() + m_target.objects[0].xml.size()) * sizeof(char16_t);
    }
    const struct {
        std::size_t objects, text;
        std::size_t kept[3];
    } cases[] = {
        {25, kMaxSearchTextBytes, {10, 10, 5}},
        {100, 0, {0, 0, 0}},
        {100, perServer * 5 / 2, {2, 0, 0}},
    };
    for (const auto& c : cases) {
        CSearchBudget budget(10, c.objects, c.text);
        budget.Reset();
        int errors = 0;
        for (int reply = 0; reply < 3; ++reply) {
            m_target = RecordingTarget();
            SReplyContext context{kTypeAllServers, u"", &m_owner, &m_target};
            context.budget = &budget;
            const std::string prefix = "r" + std::to_string(reply) + "s";
            SProbeResult result{u"127.0.0.2", Utf8ToUtf16(kBar), u"127.0.0.2",
                                Utf8ToUtf16(serverList(prefix.c_str(), 12))};
            EXPECT_TRUE(ReadEnumerationReply(result, context));
            EXPECT_EQ(m_target.objects.size(), c.kept[reply]) << c.objects << " reply " << reply;
            for (const auto& m : m_target.messages)
                errors += m.first == kMessageError && m.second.rfind("The search holds as much as it keeps", 0) == 0;
        }
        EXPECT_EQ(errors, 1) << c.objects;
    }
}

// A clock that sets the search's stop flag at its n-th reading: the reader asks it at every
// point where it looks for a Stop, so each n stands for a Stop at another moment.
class TripClock : public IClock {
public:
    TripClock(std::atomic<bool>& stop, int tripAt) : m_stop(stop), m_tripAt(tripAt) {}
    std::int64_t NowMs() const override
    {
        if (++m_calls == m_tripAt)
            m_stop = true;
        return 0;
    }
    int Calls() const { return m_calls; }

private:
    std::atomic<bool>& m_stop;
    const int m_tripAt;
    mutable int m_calls = 0;
};

// Whatever the reader hands out after the flag was set is a fault.
class StopCheckingTarget : public RecordingTarget {
public:
    explicit StopCheckingTarget(const std::atomic<bool>& stop) : m_stop(stop) {}
    int late = 0;
    void StoreFoundObject(SFoundObject object) override
    {
        late += m_stop.load();
        RecordingTarget::StoreFoundObject(std::move(object));
    }
    void ServerFound(SServerInfo server) override
    {
        late += m_stop.load();
        RecordingTarget::ServerFound(std::move(server));
    }
    void Message(int kind, std::u16string text) override
    {
        late += m_stop.load();
        RecordingTarget::Message(kind, std::move(text));
    }

private:
    const std::atomic<bool>& m_stop;
};

// A Stop at every moment the reader looks: nothing is stored or reported after it, what
// came before stays, and the reading ends (false: the reply was not read to its end).
TEST_F(EnumReply, AStopAtAnyMomentAddsNothingAfterIt)
{
    std::string body;
    for (int s = 0; s < 2; ++s) {
        const std::string srv = "s" + std::to_string(s);
        body += "<server>" + Moniker(kVideo, srv.c_str()) + "<description>V</description><children>";
        for (int c = 0; c < 3; ++c) {
            const std::string unit = srv + "u" + std::to_string(c);
            body += "<child>" + Moniker(kVideo, unit.c_str()) + "<description>U</description><grandchildren><grandchild>" +
                    Moniker(kVideo, (unit + "c").c_str()) + "<description>C</description></grandchild></grandchildren></child>";
        }
        body += "</children></server>";
    }
    SProbeResult result{u"127.0.0.2", Utf8ToUtf16(kBar), u"127.0.0.2", Utf8ToUtf16(Reply(body))};
    // Without a Stop: the number of looks.
    std::atomic<bool> never{false};
    TripClock counting(never, 0);
    {
        RecordingTarget target;
        SReplyContext context{kTypeAllServers, u"", &m_owner, &target};
        context.stop = &never;
        context.clock = &counting;
        context.deadlineMs = 1;
        ASSERT_TRUE(ReadEnumerationReply(result, context));
        ASSERT_EQ(target.objects.size(), 14u);
    }
    ASSERT_GT(counting.Calls(), 14);
    for (int at = 1; at <= counting.Calls(); ++at) {
        std::atomic<bool> stop{false};
        TripClock clock(stop, at);
        StopCheckingTarget target(stop);
        SReplyContext context{kTypeAllServers, u"", &m_owner, &target};
        context.stop = &stop;
        context.clock = &clock;
        context.deadlineMs = 1;
        const bool read = ReadEnumerationReply(result, context);
        EXPECT_EQ(target.late, 0) << at;
        EXPECT_TRUE(stop.load()) << at;
        EXPECT_FALSE(read) << at;
        EXPECT_LT(target.objects.size(), 14u) << at;
    }
}

// Past the deadline on the context's clock the reading ends with one error naming the
// time, keeping what was read: the server whose children were being read is kept too.
TEST_F(EnumReply, ADeadlineThatPassesEndsTheReadingAndKeepsWhatWasRead)
{
    std::string children;
    for (int c = 0; c < 10; ++c)
        children += "<child>" + Moniker(kVideo, ("u" + std::to_string(c)).c_str()) + "<description>U</description></child>";
    const std::string body = Reply("<server>" + Moniker(kVideo, "srv") + "<description>V</description><children>" +
                                   children + "</children></server><server>" + Moniker(kVideo, "next") +
                                   "<description>V</description></server>");
    ManualClock clock;
    // The clock moves past the deadline as the fourth unit is stored.
    class AdvancingTarget : public RecordingTarget {
    public:
        explicit AdvancingTarget(ManualClock& c) : m_clock(c) {}
        void StoreFoundObject(SFoundObject object) override
        {
            RecordingTarget::StoreFoundObject(std::move(object));
            if (objects.size() == 4)
                m_clock.Advance(15000);
        }

    private:
        ManualClock& m_clock;
    } target(clock);
    SReplyContext context{kTypeAllServers, u"", &m_owner, &target};
    context.clock = &clock;
    context.deadlineMs = clock.NowMs() + 15000;
    context.timeoutMs = 15000;
    SProbeResult result{u"127.0.0.2", Utf8ToUtf16(kBar), u"127.0.0.2", Utf8ToUtf16(body)};
    EXPECT_TRUE(ReadEnumerationReply(result, context));
    EXPECT_EQ(target.Types(), (std::vector<DWORD>{kTypeVideoUnit, kTypeVideoUnit, kTypeVideoUnit, kTypeVideoUnit,
                                                  kTypeVideoCameraServer}));
    ASSERT_EQ(target.servers.size(), 1u);
    ASSERT_FALSE(target.messages.empty());
    EXPECT_EQ(target.messages.back(),
              (std::pair<int, std::string>{kMessageError,
                                           "The reply of 127.0.0.2 took longer than 15 s to read; the rest of it is not listed"}));
}

}   // namespace
