// hostsim's HTTP side against the real search component: the searcher manager finds its
// server, units and cameras on loopback through the socket protocol component; the peer's
// misbehaviour modes; configuration documents and the machine id through the component's
// HTTP client; the enumeration's class filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/base/textconv.h"
#include "platform/base/clock.h"
#include "platform/com/taskmem.h"
#include "serversearch/engine/searchermanager.h"
#include "serversearch/engine/tests/servedmonikers.h"
#include "serversearch/http/servercommunicator.h"
#include "testsupport/tempdir.h"
#include "testsupport/waitfor.h"
#include "tools/hostsim/hostsimchild.h"
#include "tools/hostsim/httpside.h"
#include "transport/protocol/tests/mhptestkit.h"

namespace {

using namespace NSServerSearch;

using hostsim::HostsimChild;

// Subscribed twice by Search(): message 1124 carries a found server, and what comes under the
// other number, 1125, is told apart by its kind. The lock is public because Search() reads the
// lists and the counter from its own thread while events may still come in.
class Recorder : public IEventReceiverT<SSearchEvent> {
public:
    void OnEventMessage(UINT message, EventParam kind, EventParam, SSearchEvent payload, DWORD) override
    {
        std::lock_guard lock(m_lock);
        if (message == 1124)
            computers.push_back(Utf16ToUtf8(payload.server.computerName));
        else if (kind == kMessageError)
            errors.push_back(Utf16ToUtf8(payload.text));
        else if (kind == kMessageSearchCompleted)
            ++completed;
    }
    std::mutex m_lock;
    std::vector<std::string> computers, errors;
    int completed = 0;
};

struct SearchOutcome {
    std::vector<std::string> computers, errors, names;
    // "<type> <name> <display name of the moniker>" of each record, sorted.
    std::vector<std::string> records;
};

// One hostsim process serves the suite, with three cameras in two units and one key. Its HTTP mode
// outlasts a test, so a test that changes the mode has to set it back to normal.
class HostsimSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_monikers = new ServedMonikers;   // the test's registry, with mhp's registration below
        ASSERT_EQ(RegisterMhpComponent(), S_OK);
        // The search binds no object: the socket protocol is the only component hostsim needs.
        s_dir = new TempDir;
        // Port 0 lets the system choose, and the http= line tells the result; the searches and the
        // expected monikers are built from that port.
        s_sim = new HostsimChild(
            {HOSTSIM_PATH, "--listen", "127.0.0.2", "--port", "0", "--login", "operator:s3cret", "--registry",
             s_dir->Path(), "--component", MHP_COMPONENT_PATH, "--computer", "LOBBY",
             "--machine-id", "M-0042", "--camera", "Unit1/Gate", "--camera", "Unit1/Yard", "--camera", "Unit2/Dock",
             "--key", "Panel/Door"},
            s_dir->File("hostsim.out"));
        ASSERT_GT(s_sim->Pid(), 0);
        ASSERT_TRUE(s_sim->WaitForLines("ready", 1)) << s_sim->Output();
        s_port = static_cast<DWORD>(std::stoul(s_sim->WaitForLine("http=")));
    }
    static void TearDownTestSuite()
    {
        delete s_sim;
        delete s_dir;
        delete s_monikers;
        s_sim = nullptr;
        s_dir = nullptr;
        s_monikers = nullptr;
    }
    void SetMode(const char* mode) { ASSERT_TRUE(s_sim->Command(std::string("http ") + mode)) << s_sim->Output(); }
    static SearchOutcome Search(DWORD timeoutMs, DWORD mask = kTypeVideoCameraServer)
    {
        SearchOutcome outcome;
        std::mutex lock;
        SSearchSetup setup;
        setup.mask = mask;
        // The lock lets this callback run on whichever threads the manager uses. Lock and outcome
        // are declared before the manager's block and so outlive the manager that is given the
        // callback. An object without a moniker gives a record that ends after its name and a
        // space.
        setup.store = [&](SFoundObject o) {
            std::lock_guard hold(lock);
            outcome.names.push_back(Utf16ToUtf8(o.name));
            LPOLESTR text = nullptr;
            ComPtr<IBindCtx> bindCtx;
            if (o.moniker && SUCCEEDED(CreateBindCtx(0, &bindCtx)))
                (void)o.moniker->GetDisplayName(bindCtx, nullptr, &text);
            outcome.records.push_back(std::to_string(o.type) + " " + Utf16ToUtf8(o.name) + " " +
                                      Utf16ToUtf8(text ? text : u""));
            CoTaskMemFree(text);
        };
        auto recorder = std::make_shared<Recorder>();
        {
            // The block destroys the manager before the results are copied and sorted, which is
            // why names and records are sorted below without taking the callback's lock.
            CServerSearcherManager manager(setup, SystemClock::Instance());
            manager.Subscribe(recorder, EServerSearchEvents::kServerFound, 1124);
            manager.Subscribe(recorder, EServerSearchEvents::kMessage, 1125);
            EXPECT_EQ(manager.SearchHost(u"", s_port, u"127.0.0.2", timeoutMs), 1);
            // Waits for one completion event and for the manager to stop. The 60 seconds lie above
            // the longest search time-out in use, 20 seconds, so a search that runs into its own
            // time-out can still finish here.
            EXPECT_TRUE(WaitFor(
                [&] {
                    std::lock_guard hold(recorder->m_lock);
                    return recorder->completed == 1 && !manager.IsRunning();
                },
                60000));
        }
        std::lock_guard hold(recorder->m_lock);
        outcome.computers = recorder->computers;
        outcome.errors = recorder->errors;
        std::sort(outcome.names.begin(), outcome.names.end());
        std::sort(outcome.records.begin(), outcome.records.end());
        return outcome;
    }

    static ServedMonikers* s_monikers;
    static TempDir* s_dir;
    static HostsimChild* s_sim;
    static DWORD s_port;
};

ServedMonikers* HostsimSearch::s_monikers = nullptr;
TempDir* HostsimSearch::s_dir = nullptr;
HostsimChild* HostsimSearch::s_sim = nullptr;
DWORD HostsimSearch::s_port = 0;

// In byte order, to match the names as Search() sorts them. The key Panel/Door is absent because
// the default mask asks for the video camera server alone.
const std::vector<std::string> kAllFound{"Dock", "Gate", "LOBBY video camera server", "Unit1", "Unit2", "Yard"};

TEST_F(HostsimSearch, TheSearchFindsTheServerItsUnitsAndCameras)
{
    const SearchOutcome outcome = Search(20000);
    EXPECT_EQ(outcome.computers, (std::vector<std::string>{"LOBBY"}));
    // front() is evaluated only when the expectation fails, and then there is an element.
    EXPECT_TRUE(outcome.errors.empty()) << outcome.errors.front();
    EXPECT_EQ(outcome.names, kAllFound);
}

// The keys are the channels of the device server, named by composites of the server's
// network moniker, which carries the connection bar the search reached it by (the
// transport's own port), and two items.
TEST_F(HostsimSearch, KeysAreFoundAsChannelsOfTheDeviceServer)
{
    const SearchOutcome outcome = Search(20000, kTypeDeviceServer);
    EXPECT_TRUE(outcome.errors.empty()) << outcome.errors.front();
    const std::string server = "NetMoniker:,MHOLT:{0B3EF741-295D-11D8-823E-0008C7B3416D}:M-0042:host{http://127.0.0.2:" +
                               std::to_string(s_port) + "}";
    // The records sort as text, not by number: "16 " precedes "16384" because a space is below
    // '3', and "8192" comes last. Each item adds one composition, so Panel has one ComMoniker
    // prefix and Door, inside Panel, has two.
    EXPECT_EQ(outcome.records,
              (std::vector<std::string>{"16 LOBBY device server " + server,
                                        "16384 Door ComMoniker:ComMoniker:" + server +
                                            "~ItemMoniker:Panel~ItemMoniker:Door",
                                        "8192 Panel ComMoniker:" + server + "~ItemMoniker:Panel"}));
}

// Each misbehaviour is one probe's error; the peer answers as before once it is normal.
TEST_F(HostsimSearch, AMisbehavingPeerGivesAnErrorAndNoServer)
{
    for (const char* mode : {"garbage", "dropped", "silent"}) {
        SCOPED_TRACE(mode);
        SetMode(mode);
        // A silent peer is only given up at the time-out.
        const SearchOutcome outcome = Search(std::string(mode) == "silent" ? 500 : 20000);
        EXPECT_TRUE(outcome.computers.empty());
        EXPECT_TRUE(outcome.names.empty());
        ASSERT_EQ(outcome.errors.size(), 1u);
    }
    // A slow peer is no error: within 20 seconds it must give the full result. The step after it
    // also leaves the shared process in normal mode for the other tests.
    SetMode("slow");
    EXPECT_EQ(Search(20000).names, kAllFound);
    SetMode("normal");
    EXPECT_EQ(Search(20000).names, kAllFound);
}

TEST_F(HostsimSearch, DocumentsAreStoredByPathAndTheMachineIdIsAnswered)
{
    const std::u16string bar = u"host{http://127.0.0.2:" + Utf8ToUtf16(std::to_string(s_port)) + u"}";
    CServerCommunicator communicator;
    std::u16string address, type, body;
    // Each request below runs on a connection of its own: Abort drops the previous one before
    // Connect opens the next. The bar has the same form as the one in the server's network
    // moniker.
    const auto connect = [&] {
        communicator.Abort();
        communicator.Connect(bar.c_str(), nullptr, 0, address);
    };

    connect();
    communicator.GetText(u"/machineid", body);
    EXPECT_EQ(body, u"M-0042");

    connect();
    // Nothing is stored at this path yet, so the failure here shows that the later success comes
    // from the PostDocument in between.
    EXPECT_THROW(communicator.GetDocument(u"/cfg/ptz", type, body), CServerCommunicator::SError);

    std::u16string replyType;
    std::vector<BYTE> replyBody;
    connect();
    // The Ü is outside ASCII, so the comparison below also covers the conversion to bytes and
    // back.
    communicator.PostDocument(u"/cfg/ptz", u"text/xml", u"<ptz speed=\"3\">Ü</ptz>", replyType, replyBody);
    connect();
    communicator.GetDocument(u"/cfg/ptz", type, body);
    EXPECT_EQ(type, u"text/xml");
    EXPECT_EQ(body, u"<ptz speed=\"3\">Ü</ptz>");
    connect();
    EXPECT_THROW(communicator.GetDocument(u"/cfg/other", type, body), CServerCommunicator::SError);
    communicator.Abort();
}

TEST(HostsimEnumeration, CompositeMonikersEscapedNamesAndTheClassFilter)
{
    // With an empty machine id the computer name stands in its place in the monikers, hence the
    // "PC:" expected below.
    hostsim::Enumeration what{"PC", "", {{"U<1>", "Cam&1"}, {"U2", "Lost~"}}, {}};
    const std::string cameras = hostsim::EnumerationBody(what, "");
    EXPECT_NE(cameras.find("<description>U&lt;1&gt;</description>"), std::string::npos);
    EXPECT_NE(cameras.find("<moniker>ComMoniker:ComMoniker:NetMoniker:,MHOLT:{0B3EF77D-295D-11D8-823E-0008C7B3416D}:"
                           "PC:~ItemMoniker:U&lt;1&gt;~ItemMoniker:Cam&amp;1</moniker>"),
              std::string::npos)
        << cameras;
    EXPECT_EQ(cameras.find("Lost"), std::string::npos);   // '~' would end the item
    EXPECT_EQ(cameras.find("U2"), std::string::npos);     // a unit with nothing nameable
    EXPECT_EQ(cameras.find("device server"), std::string::npos);

    // Now the id replaces the computer name, and ':' and '~', which separate the parts of a
    // moniker, each become '-': "M:1~x" is written "M-1-x".
    what.machineId = "M:1~x";   // no text changes a moniker's grammar
    what.keys = {{"Panel", "Door"}};
    const std::string all = hostsim::EnumerationBody(what, "");
    EXPECT_NE(all.find("<moniker>ComMoniker:ComMoniker:NetMoniker:,MHOLT:{0B3EF741-295D-11D8-823E-0008C7B3416D}:"
                       "M-1-x:~ItemMoniker:Panel~ItemMoniker:Door</moniker>"),
              std::string::npos)
        << all;
    // An empty query lists both servers. The lower-case id shows that letter case does not count,
    // and the last id, which belongs to neither server, lists none.
    const struct {
        const char* query;
        bool cameraServer, deviceServer;
    } cases[] = {
        {"", true, true},
        {"{0b3ef77d-295d-11d8-823e-0008c7b3416d}", true, false},
        {"{0B3EF741-295D-11D8-823E-0008C7B3416D}", false, true},
        {"{0B3EF723-295D-11D8-823E-0008C7B3416D}", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const std::string body = hostsim::EnumerationBody(what, c.query);
        // rfind at position 0 tests for a prefix: the host and servers elements are opened even
        // when the filter leaves no server.
        EXPECT_EQ(body.rfind("<host><name>PC</name><servers>", 0), 0u);
        EXPECT_EQ(body.find("PC video camera server") != std::string::npos, c.cameraServer);
        EXPECT_EQ(body.find("PC device server") != std::string::npos, c.deviceServer);
    }
}

}   // namespace
