// Local channels: frames, endpoints of one user in two processes, peers of another user,
// dead endpoints, oversized messages and the endpoint folder.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/ipc/localchannel.h"
#include "platform/base/paths.h"
#include "platform/sync/event.h"
#include "platform/sync/wait.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "testsupport/tiedprocess.h"

namespace {

LocalBytes Bytes(std::string_view text)
{
    return LocalBytes(text.begin(), text.end());
}

std::string Text(const LocalBytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Feeds two frames one byte at a time, then headers that announce too much. Each Feed takes the
// single byte it is given, and Take makes the reader ready for the next frame, so one reader
// serves the whole stream.
TEST(LocalMessageReader, TakesFramesApartByteByByteAndRefusesOversizedUnread)
{
    LocalBytes stream = MakeLocalFrame(Bytes("hello"));
    // A frame without a body is complete as soon as its header is, and must come out as an empty
    // message rather than be skipped.
    const LocalBytes empty = MakeLocalFrame({});
    stream.insert(stream.end(), empty.begin(), empty.end());
    LocalMessageReader reader(16);
    std::vector<std::string> frames;
    for (std::uint8_t byte : stream) {
        ASSERT_EQ(reader.Feed(std::span(&byte, 1)), 1U);
        if (reader.GetState() == LocalMessageReader::State::Complete)
            frames.push_back(Text(reader.Take()));
    }
    EXPECT_EQ(frames, (std::vector<std::string>{"hello", ""}));

    // A header above the limit ends the frame at once: not one byte of the body is taken.
    LocalBytes big = MakeLocalFrame(LocalBytes(17, 'x'));
    // 17 is one above the reader's limit of 16. Feed returns just the header's size, and Wanted is
    // 0 afterwards, so a caller has no reason to read on.
    EXPECT_EQ(reader.Feed(big), kLocalFrameHeader);
    EXPECT_EQ(reader.GetState(), LocalMessageReader::State::TooLarge);
    EXPECT_EQ(reader.Length(), 17U);
    EXPECT_EQ(reader.Wanted(), 0U);
    // A header of all ones is above the default limit too; of the 7 bytes only the first 4 are
    // taken.
    const std::uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    LocalMessageReader fresh;
    EXPECT_EQ(fresh.Feed(huge), 4U);
    EXPECT_EQ(fresh.GetState(), LocalMessageReader::State::TooLarge);
}

// Gives each test a private runtime folder and collects trace lines under a mutex, because
// endpoints may trace from a serving thread. The destructor clears the trace and peer-uid hooks,
// which would otherwise outlive the fixture they refer to.
class LocalChannelTest : public ::testing::Test {
protected:
    LocalChannelTest() : m_runtime("QV_RUNTIME_DIR", m_temp.Path())
    {
        SetLocalChannelTrace([this](const std::string& line) {
            std::lock_guard guard(m_lock);
            m_traces.push_back(line);
        });
    }
    ~LocalChannelTest() override
    {
        SetLocalChannelTrace(nullptr);
        SetPeerUidForTesting(nullptr);
    }

    std::vector<std::string> Traces()
    {
        // The list is copied under the lock, so the caller can look through it while a serving
        // thread adds lines.
        std::lock_guard guard(m_lock);
        return m_traces;
    }

    // A child process with an endpoint "Link" that answers "re:<message>" until it gets
    // "quit" (or 10 s pass). Returned once the endpoint is up; null when it did not come up.
    static std::unique_ptr<TiedProcess> StartPeer(uid_t dropTo = 0)
    {
        auto peer = std::make_unique<TiedProcess>(
            [dropTo] {
                // The group is given up first: once the uid is no longer root's, setgid would be
                // refused. A dropTo of 0 keeps the current user.
                if (dropTo != 0 && (::setgid(dropTo) != 0 || ::setuid(dropTo) != 0))
                    return 3;
                Event stop;
                // The handler answers "quit" as well, so the parent's last request still gets its
                // reply before the loop sees the event.
                auto endpoint = LocalEndpoint::Create("Link", [&stop](const LocalBytes& message) {
                    if (Text(message) == "quit")
                        stop.Set();
                    return Bytes("re:" + Text(message));
                });
                if (!endpoint)
                    return 2;
                (void)!::write(STDOUT_FILENO, "up\n", 3);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!stop.IsSet() && std::chrono::steady_clock::now() < deadline) {
                    // Item 1 is the endpoint, so only that result leads to serving. The 100 ms
                    // timeout lets the loop come back to check the deadline when nobody connects.
                    WaitItem items[2] = {WaitItem::ForEvent(stop), WaitItem::ForFd(endpoint->Fd(), POLLIN)};
                    if (WaitAny(items, 100) == 1)
                        endpoint->ServePending(&stop);
                }
                return 0;
            },
            TiedProcessOptions(ChildOutput::Read, ChildOutput::Inherit));
        // Waiting for the full "up\n" means the endpoint exists before any test sends to it.
        if (!peer->WaitForOutput([&peer] { return peer->Out() == "up\n"; }, 20000))
            return nullptr;
        return peer;
    }

    // The child's exit code once it ended (within 20 s), else -1.
    static int Reap(TiedProcess& child) { return ExitCodeOf(child.Wait(20000)); }

    TempDir m_temp;
    // Needs m_temp to be built already, so the order of these members matters.
    ScopedEnv m_runtime;
    std::mutex m_lock;
    std::vector<std::string> m_traces;
};

TEST_F(LocalChannelTest, TwoProcessesOfOneUserExchangeMessages)
{
    const auto peer = StartPeer();
    ASSERT_TRUE(peer);
    // The result is the number of endpoints that took the message, here the child's only.
    EXPECT_EQ(SendToAll("Link", Bytes("open Gate"), 2000), 1);
    const auto reply = Request("Link", peer->Pid(), Bytes("ping"), 2000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(Text(*reply), "re:ping");
    EXPECT_EQ(SendToAll("Other", Bytes("x"), 2000), 0) << "another name reaches nobody";
    // The child leaves its loop after this, and the exit code 0 below tells a normal end from the
    // setup failures 2 and 3.
    EXPECT_TRUE(Request("Link", peer->Pid(), Bytes("quit"), 2000));
    EXPECT_EQ(Reap(*peer), 0);
    EXPECT_TRUE(Traces().empty());
}

TEST_F(LocalChannelTest, DeadEndpointCountsAsNotDeliveredAndOursIsRemoved)
{
    // A process that leaves its endpoint behind: it ends without closing it.
    TiedProcess leaver([]() -> int {
        auto endpoint = LocalEndpoint::Create("Link", nullptr);
        ::_exit(endpoint ? 0 : 2);   // _exit: the endpoint's file stays
    });
    ASSERT_EQ(Reap(leaver), 0);
    const pid_t pid = leaver.Pid();
    // The file name carries the pid, so the path of the dead process's endpoint can be rebuilt
    // from outside.
    const std::string path = JoinPath(LocalChannelFolder(), LocalEndpointFileName("Link", pid));
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    // One send does two things: it counts 0 deliveries and removes the file that nobody listens
    // on. The lstat before it proves that the file had been there.
    EXPECT_EQ(SendToAll("Link", Bytes("hello"), 2000), 0);
    EXPECT_NE(::lstat(path.c_str(), &st), 0) << "the dead endpoint of our own user is removed";
    EXPECT_FALSE(Request("Link", pid, Bytes("hello"), 2000));
}

TEST_F(LocalChannelTest, OneEndpointPerNameAndProcess)
{
    std::string error;
    auto first = LocalEndpoint::Create("Link", nullptr, &error);
    ASSERT_TRUE(first) << error;
    EXPECT_FALSE(LocalEndpoint::Create("Link", nullptr, &error));
    EXPECT_NE(error.find("open in this process already"), std::string::npos) << error;
    EXPECT_EQ(SendToAll("Link", Bytes("x"), 500), 0) << "a process does not send to itself";
    first.reset();
    EXPECT_TRUE(LocalEndpoint::Create("Link", nullptr, &error)) << error;
    // The backslash and the slash both become '_', then the pid and ".sock" follow.
    EXPECT_EQ(LocalEndpointFileName("Global\\Link/x", 7), "Global_Link_x.7.sock");
}

// Serves one endpoint on a thread of the test.
struct ServedEndpoint {
    // Echoes each message and counts it. The count is atomic because the server thread raises it
    // while the test thread reads it. When Create fails no thread is started, so tests check the
    // endpoint pointer first.
    explicit ServedEndpoint(std::size_t limit = kLocalMessageLimit)
    {
        endpoint = LocalEndpoint::Create(
            "Served",
            [this](const LocalBytes& message) {
                ++handled;
                return message;
            },
            nullptr, limit);
        if (endpoint)
            server = std::jthread([this] { endpoint->Serve(stop); });
    }
    ~ServedEndpoint()
    {
        // The order matters: the event ends Serve, then assigning an empty jthread joins the old
        // one while the endpoint and the event still exist.
        stop.Set();
        server = {};
    }
    Event stop;
    std::atomic<int> handled{0};
    std::unique_ptr<LocalEndpoint> endpoint;
    std::jthread server;
};

// Tells the two ends of a connection apart when both are in this process. An accepted socket
// reports the path its listener was bound to; a connecting socket that was never bound reports
// just the address family, so its length is not above sizeof(sa_family_t).
bool IsServerSide(int fd)
{
    sockaddr_un address{};
    socklen_t len = sizeof address;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) == 0 && len > sizeof(sa_family_t) &&
           address.sun_path[0] != '\0';
}

TEST_F(LocalChannelTest, BothEndsRefuseAnotherUsersPeer)
{
    ServedEndpoint served;
    ASSERT_TRUE(served.endpoint);
    // A plain exchange first shows that the endpoint works, so the refusals below come from the
    // uid alone.
    ASSERT_TRUE(RequestPath(served.endpoint->Path(), Bytes("mine"), 2000));

    const struct {
        bool serverSeesStranger;
        const char* side;
    } cases[] = {{true, "the endpoint"}, {false, "the sender"}};
    for (const auto& c : cases) {
        // Only one end is told of a stranger per case. With serverSeesStranger true, the accepted
        // socket gets 54321 and the sender gets the real uid; with false it is the other way
        // round.
        SetPeerUidForTesting([&](int fd, uid_t reported) {
            return IsServerSide(fd) == c.serverSeesStranger ? uid_t(54321) : reported;
        });
        // The count is already 1 from the first exchange, so each case compares with its own
        // starting value.
        const int before = served.handled;
        EXPECT_FALSE(RequestPath(served.endpoint->Path(), Bytes("theirs"), 2000)) << c.side;
        EXPECT_EQ(served.handled, before) << c.side << ": the message is not handled";
        const auto traces = Traces();
        ASSERT_FALSE(traces.empty()) << c.side;
        EXPECT_NE(traces.back().find("refused a peer of user 54321"), std::string::npos) << traces.back();
        SetPeerUidForTesting(nullptr);
    }
}

TEST_F(LocalChannelTest, AnotherUsersProcessIsRefusedForReal)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a peer of another user; the credential seam covers the rest";
    // A shared runtime folder, as /tmp is: each user gets a private folder inside it.
    ASSERT_EQ(::chmod(m_temp.Path().c_str(), 01777), 0);
    const uid_t nobody = 65534;
    const auto peer = StartPeer(nobody);
    ASSERT_TRUE(peer);
    // Built by hand, because LocalChannelFolder() here would give root's folder. File modes do not
    // stop root from reaching the socket, so it is the uid check that has to refuse.
    const std::string theirs = JoinPath(JoinPath(m_temp.Path(), "qv-" + std::to_string(nobody)),
                                        LocalEndpointFileName("Link", peer->Pid()));
    EXPECT_FALSE(RequestPath(theirs, Bytes("quit"), 2000));
    const auto traces = Traces();
    ASSERT_FALSE(traces.empty());
    EXPECT_NE(traces.back().find("refused a peer of user 65534"), std::string::npos) << traces.back();
    EXPECT_EQ(SendToAll("Link", Bytes("x"), 500), 0) << "another user's endpoints are not in our folder";
    // The "quit" was refused, so the child is still serving; the signal spares the wait for its 10
    // s deadline.
    peer->Signal(SIGTERM);
    Reap(*peer);
}

TEST_F(LocalChannelTest, OversizedMessageIsRefusedUnread)
{
    ServedEndpoint served(16);
    ASSERT_TRUE(served.endpoint);
    // The limit is inclusive: 16 bytes pass and 100 are refused. The handler therefore runs once
    // in all.
    EXPECT_TRUE(RequestPath(served.endpoint->Path(), LocalBytes(16, 'a'), 2000));
    EXPECT_FALSE(RequestPath(served.endpoint->Path(), LocalBytes(100, 'a'), 2000));
    EXPECT_EQ(served.handled, 1);
    const auto traces = Traces();
    ASSERT_FALSE(traces.empty());
    EXPECT_NE(traces.back().find("refused a message of 100 bytes (limit 16)"), std::string::npos) << traces.back();
}

TEST_F(LocalChannelTest, SilentPeerEndsOnTheStopEvent)
{
    // A socket that listens but never answers.
    const std::string path = JoinPath(LocalChannelFolder(), "Silent.1.sock");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes connections into the backlog without an accept, so the request gets
    // connected and then waits for an answer that never comes.
    ASSERT_EQ(::listen(fd, 4), 0);
    Event stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.Set();
    });
    // The 60 s limit is far beyond the 50 ms after which the event is set, so it is the event that
    // has to end the wait.
    EXPECT_FALSE(RequestPath(path, Bytes("hello"), 60000, &stop));
    ::close(fd);
}

TEST_F(LocalChannelTest, EndpointFolderIsPrivate)
{
    // The runtime folder is ours and closed: used as it is.
    ASSERT_EQ(::chmod(m_temp.Path().c_str(), 0700), 0);
    EXPECT_EQ(LocalChannelFolder(), m_temp.Path());
    // Shared: a private folder inside it, 0700.
    ASSERT_EQ(::chmod(m_temp.Path().c_str(), 01777), 0);
    const std::string own = LocalChannelFolder();
    // The folder name carries the effective uid, which keeps users of one shared runtime folder
    // apart.
    EXPECT_EQ(own, JoinPath(m_temp.Path(), "qv-" + std::to_string(::geteuid())));
    struct stat st {};
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700U);
    auto endpoint = LocalEndpoint::Create("Link", nullptr);
    ASSERT_TRUE(endpoint);
    ASSERT_EQ(::lstat(endpoint->Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0U) << "the socket is owner-only";
    // The endpoint must go first, as its socket file would keep rmdir from removing the folder.
    endpoint.reset();
    // A link planted under the private folder's name is refused.
    ASSERT_EQ(::rmdir(own.c_str()), 0);
    // The link's target is a real folder, so the refusal depends on looking at the link itself and
    // not at what it leads to.
    ASSERT_EQ(::symlink("/tmp", own.c_str()), 0);
    std::string error;
    EXPECT_EQ(LocalChannelFolder(&error), "");
    EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
    // Without a folder there is no place for an endpoint, so Create has to fail as well rather
    // than fall back to another one.
    EXPECT_FALSE(LocalEndpoint::Create("Link", nullptr));
}

}   // namespace
