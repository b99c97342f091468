// Datagram channels: true lengths, oversized datagrams dropped with reading going on, the
// sender credential check, a second reader idling, a stale socket file recovered, and
// owner-only places.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/datagramchannel.h"
#include "platform/sync/event.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tiedprocess.h"
#include "testsupport/tempdir.h"

namespace {

// Gives each test a runtime folder of its own and collects the channel's trace lines. The trace
// callback captures the fixture, so the destructor unsets it before the object goes away.
class DatagramChannelTest : public ::testing::Test {
protected:
    DatagramChannelTest() : m_runtime("QV_RUNTIME_DIR", m_temp.Path())
    {
        SetDatagramChannelTrace([this](const std::string& text) { traces.push_back(text); });
    }
    ~DatagramChannelTest() override { SetDatagramChannelTrace({}); }

    // A failed open is only an EXPECT here, so callers still have to ASSERT on the returned
    // pointer.
    std::unique_ptr<DatagramReader> Own(const char* name = "vesk")
    {
        DatagramOpen result{};
        std::string error;
        auto reader = DatagramReader::Open(name, &result, &error);
        EXPECT_EQ(result, DatagramOpen::Owned) << error;
        return reader;
    }

    static bool Send(std::size_t size, std::uint8_t fill)
    {
        const std::vector<std::uint8_t> bytes(size, fill);
        return SendDatagram("vesk", bytes);
    }

    std::vector<std::string> traces;

private:
    TempDir m_temp;
    // Declared after m_temp because its initialiser uses that folder's path, and members are built
    // in declaration order.
    ScopedEnv m_runtime;
};

struct Received {
    std::size_t length;
    std::uint8_t first;
};

TEST_F(DatagramChannelTest, HandsOverTrueLengthsAndDropsOversizedOnesReadingOn)
{
    auto reader = Own();
    ASSERT_TRUE(reader);
    // The sizes sit around the limit: 424 is delivered while 425 and 4096 are dropped. The fill
    // byte is the low byte of the size, for example 324 & 0xFF = 68, so a length paired with the
    // wrong payload shows up.
    for (std::size_t size : {324U, 336U, 330U, 100U, 425U, 4096U, 424U, 1U})
        ASSERT_TRUE(Send(size, static_cast<std::uint8_t>(size & 0xFF))) << size;
    std::vector<Received> got;
    // The return value counts the datagrams handed over, so the two dropped ones are missing from
    // the 6.
    EXPECT_EQ(reader->ReadPending([&](const std::uint8_t* data, std::size_t length) {
        got.push_back({length, data[0]});
    }), 6);
    ASSERT_EQ(got.size(), 6U);
    const std::size_t expected[] = {324, 336, 330, 100, 424, 1};
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].length, expected[i]);
        EXPECT_EQ(got[i].first, static_cast<std::uint8_t>(expected[i] & 0xFF));
    }
    EXPECT_EQ(reader->DroppedOversize(), 2U);
    EXPECT_EQ(reader->DroppedForeign(), 0U);
}

TEST_F(DatagramChannelTest, RunEndsOnTheStopEventAndReadsUntilThen)
{
    auto reader = Own();
    ASSERT_TRUE(reader);
    Event stop;
    Event got;
    std::size_t length = 0;
    // The thread is declared after the events and the length it refers to, so it is destroyed
    // before them.
    std::jthread thread([&] {
        reader->Run(stop, [&](const std::uint8_t*, std::size_t n) {
            length = n;
            got.Set();
        });
    });
    ASSERT_TRUE(Send(5000, 1));   // dropped, the reader goes on
    ASSERT_TRUE(Send(324, 2));
    EXPECT_TRUE(got.Wait(20000));
    stop.Set();
    // The join comes before length is read, so the reader thread can no longer be writing it.
    thread.join();
    EXPECT_EQ(length, 324U);
}

TEST_F(DatagramChannelTest, CredentialCheckTakesOnlyTheOwnUid)
{
    // The returned header points into the caller's control buffer, so each message is good only
    // until the next call refills that buffer.
    auto message = [](bool withCredentials, uid_t uid, std::vector<char>& control) {
        msghdr m{};
        if (!withCredentials)
            return m;
        control.assign(CMSG_SPACE(sizeof(ucred)), 0);
        m.msg_control = control.data();
        m.msg_controllen = control.size();
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_CREDENTIALS;
        c->cmsg_len = CMSG_LEN(sizeof(ucred));
        // The pid and gid are this process's own, which leaves the uid as the one field that can
        // decide the outcome.
        const ucred cred{::getpid(), uid, ::getgid()};
        std::memcpy(CMSG_DATA(c), &cred, sizeof cred);
        return m;
    };
    std::vector<char> control;
    const uid_t own = ::geteuid();
    EXPECT_TRUE(DatagramSenderAllowed(message(true, own, control), own));
    EXPECT_FALSE(DatagramSenderAllowed(message(true, own + 1, control), own));
    // Root gets no exception. When the test itself runs as root, 1 is passed as the expected uid
    // so that the two still differ.
    EXPECT_FALSE(DatagramSenderAllowed(message(true, 0, control), own == 0 ? 1 : own));
    EXPECT_FALSE(DatagramSenderAllowed(message(false, own, control), own));
    // Ancillary data of another kind carries no credentials.
    msghdr rights = message(true, own, control);
    // The payload still holds the right uid; only the type changes, so the check must look at the
    // type before the contents.
    CMSG_FIRSTHDR(&rights)->cmsg_type = SCM_RIGHTS;
    EXPECT_FALSE(DatagramSenderAllowed(rights, own));
}

TEST_F(DatagramChannelTest, ASecondReaderIdlesWhileTheFirstLives)
{
    auto first = Own();
    ASSERT_TRUE(first);
    DatagramOpen result{};
    std::string error;
    EXPECT_FALSE(DatagramReader::Open("vesk", &result, &error));
    EXPECT_EQ(result, DatagramOpen::Idle);
    // In another process too: the lock is the process's.
    TiedProcess other([] {
        DatagramOpen childResult{};
        auto child = DatagramReader::Open("vesk", &childResult);
        // The child turns its finding into an exit code: 0 when it was refused as Idle, 1 for
        // anything else.
        return !child && childResult == DatagramOpen::Idle ? 0 : 1;
    });
    EXPECT_EQ(DescribeStatus(other.Wait(20000)), "exit 0");
    // Destroying the first reader must free the name within the same process, so the next open is
    // Owned again.
    first.reset();
    EXPECT_TRUE(Own());
}

TEST_F(DatagramChannelTest, AStaleSocketFileIsReplaced)
{
    const std::string path = DatagramSocketPath("vesk");
    ASSERT_FALSE(path.empty());
    {
        // A reader that died leaves its bound file behind, nobody reading it.
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and one byte is held back, so the path stays terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    std::string error;
    // The socket file exists but no socket is bound to it any more, so the send has to fail. The
    // reader opened next must clear that file away, as bind refuses a path that exists.
    EXPECT_FALSE(SendDatagram("vesk", std::vector<std::uint8_t>(4, 0), &error));
    auto reader = Own();
    ASSERT_TRUE(reader);
    ASSERT_TRUE(Send(324, 7));
    // An empty handler is allowed: the datagram is still taken and counted.
    EXPECT_EQ(reader->ReadPending({}), 1);
}

TEST_F(DatagramChannelTest, PlacesAreOwnerOnlyAndNoReaderMeansAFailedSend)
{
    std::string error;
    EXPECT_FALSE(SendDatagram("vesk", std::vector<std::uint8_t>(4, 0), &error));
    EXPECT_FALSE(error.empty());
    // A name with a space, a slash and dots must not lead out of the channel's folder or name its
    // parent.
    auto reader = Own("ve sk/..");
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->Path().find('/', reader->Path().rfind('/') + 1), std::string::npos);
    EXPECT_NE(reader->Path().substr(reader->Path().rfind('/')), "/..");
    struct stat st {};
    ASSERT_EQ(::stat(reader->Path().c_str(), &st), 0);
    // The mask 077 covers the group and other bits: 0600 & 077 is 0, while 0644 & 077 would leave
    // 044.
    EXPECT_EQ(st.st_mode & 077, 0U);
    const std::string folder = reader->Path().substr(0, reader->Path().rfind('/'));
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0U);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

}   // namespace
