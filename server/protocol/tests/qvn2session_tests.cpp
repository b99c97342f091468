// A client session without a socket: the receive buffer, frame cutting, the access check
// and the calls into the drivers.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "server/devices/accesshash.h"
#include "server/devices/devicelist.h"
#include "server/devices/ptzbits.h"
#include "server/protocol/qvn2session.h"
#include "server/protocol/tests/protocoltesting.h"

namespace {

using Calls = std::vector<std::string>;

// Stands in for the connection: each SendText call becomes one entry, so tests can check how many
// replies were sent as well as their text. It always reports success.
class RecordingSink final : public IQvn2ReplySink {
public:
    bool SendText(const char* bytes, std::size_t length) override
    {
        replies.emplace_back(bytes, length);
        return true;
    }
    std::vector<std::string> replies;
};

class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order fixes the indexes the tests use: 0 is Cam, 1 is Axis, and 2 is Locked, the
        // only one with a password.
        devices.Build({CameraRecord("Cam"), CameraRecord("Axis", kCamAxis),
                       CameraRecord("Locked", kCamPelcoD, "secret")});
    }

    // Inspected between frames only; the lock of the handle is released at once.
    ProtocolDevice& Device(std::size_t index) { return dynamic_cast<ProtocolDevice&>(*devices.LockAt(index)); }
    ProtocolDevice& Cam() { return Device(0); }

    // Declaration order matters: members are built from top to bottom and destroyed in reverse.
    // The list is given the clock and the connections, and the session is given the list, the
    // identity and the sink, so each has to come after what it uses.
    ManualClock clock;
    CallJournal journal;
    FakeConnectionSource connections{journal};
    CDeviceList devices{clock, "", connections, ProtocolDrivers()};
    const ServerIdentity identity{"{11111111-2222-3333-4444-555555555555}", "TESTHOST"};
    RecordingSink sink;
    Qvn2Session session{devices, identity, sink, "127.0.0.1", 40000};
};

TEST_F(Session, PollAndHelloAreAnswered)
{
    // Both frames arrive in one Feed, and their replies must come out separately and in the same
    // order.
    EXPECT_TRUE(session.Feed("qvn2\ng\rqvn2\nd\r"));
    EXPECT_EQ(sink.replies, (std::vector<std::string>{
                                "qvn2\ni2\n{11111111-2222-3333-4444-555555555555}\nTESTHOST"
                                "\nCam\n1539\nAxis\n3331\nLocked\n1539\r",
                                "qvn2\nh\r"}));
}

// Each row feeds one frame and lists the driver calls it should cause, split into those the base
// device records and those ProtocolDevice adds. The value 4294968113 is 2^32 + 817; its low 32
// bits are 817 = 49 + 256 x 3, hence SetPreset(3).
TEST_F(Session, EachVerbReachesItsDriverOperation)
{
    const struct {
        const char* frame;
        Calls calls;
        Calls extra;
    } cases[] = {
        {"qvn2\nn\nCam\n2\n50\n0\r", {"PanRight(50)"}, {}},
        {"qvn2\nf\nCam\n2\r", {"StopPan()"}, {}},
        {"qvn2\nj5\nCam\n-40\n0\r", {"PanLeft(40)"}, {}},
        {"qvn2\nj\nCam\n-500\n0\r", {"PanLeft(100)"}, {}},                 // bounded to -100..100
        {"qvn2\nc\nCam\n1318\r", {"GotoPreset(5)"}, {}},                   // 38 + 256 x 5
        {"qvn2\nc\nCam\n4294968113\r", {"SetPreset(3)"}, {}},              // 2^32 + 49 + 256 x 3
        {"qvn2\npoint\nCam\n30\n40\r", {}, {"CenterOnPoint(30,40)"}},
        {"qvn2\no\nCam\n150\n-5\r", {}, {"CenterOnPoint(100,0)"}},         // percent of the picture
        {"qvn2\npvesk\nCam\n-30:120:2\r", {}, {"SetAbsolutePosition(330,90,2)"}},
        {"qvn2\npvesk\nCam\n725:-5:1\r", {}, {"SetAbsolutePosition(5,0,1)"}},
        {"qvn2\nrcvesk\nCam\nT9\r", {}, {"RequestPosition(T9)"}},
        {"qvn2\nN\nCam\n2\n50\n0\r", {}, {}},                              // not a movement verb
    };
    for (const auto& c : cases) {
        // Also removes whatever the stop frame at the end of the previous round recorded.
        Cam().ClearCalls();
        // ClearCalls does not empty the extra list, so its length is noted here and only entries
        // added after it are compared.
        const std::size_t extraBefore = Cam().Extra().size();
        EXPECT_TRUE(session.Feed(c.frame));
        EXPECT_EQ(Cam().Calls(), c.calls) << c.frame;
        const Calls extra = Cam().Extra();
        EXPECT_EQ(Calls(extra.begin() + static_cast<std::ptrdiff_t>(extraBefore), extra.end()), c.extra) << c.frame;
        // Movements left running would hide the next case's start.
        session.Feed("qvn2\nf\nCam\n0\r");
    }
    // Neither a frame that was carried out nor an ignored one gets a reply.
    EXPECT_TRUE(sink.replies.empty());
    const auto request = Cam().LastRequest();
    ASSERT_TRUE(request);
    // The request carries the address and port the session was built with, which is how a later
    // report finds the connection that asked.
    EXPECT_EQ(*request, (CPositionRequest{"T9", "127.0.0.1", 40000}));
}

TEST_F(Session, OnlyMoveAndVectorFramesStampTheMoveTime)
{
    const std::int64_t start = clock.NowMs();
    session.Feed("qvn2\nn\nCam\n2\n50\n0\r");
    EXPECT_EQ(Cam().GetLastMoveTime(), start);
    // The manual clock moves only here, so a stamp made by one of the frames below would read
    // start + 100 and be noticed.
    clock.Advance(100);
    for (const char* frame : {"qvn2\nf\nCam\n8\r", "qvn2\nc\nCam\n1318\r", "qvn2\npvesk\nCam\n1:2:3\r",
                              "qvn2\npoint\nCam\n1\n2\r", "qvn2\nrcvesk\nCam\nt\r"})
        session.Feed(frame);
    EXPECT_EQ(Cam().GetLastMoveTime(), start);
    // A vector frame with no pan part still counts as a movement.
    session.Feed("qvn2\nj\nCam\n0\n30\r");
    EXPECT_EQ(Cam().GetLastMoveTime(), clock.NowMs());
}

TEST_F(Session, RefusedFramesAreAnsweredWithA)
{
    // The password field carries the hash of the password, not its plain text.
    const std::string hash = AccessHash("secret").value();
    session.Feed("qvn2\nn\nLocked\n2\n50\n0\r");                       // no password
    session.Feed("qvn2\nc\nLocked\n1318\n$1$$wrong\r");
    // An unknown camera gets the same kind of reply as a wrong password, with the name that was
    // asked for.
    session.Feed("qvn2\nf\nNobody\n2\r");                              // no such camera
    session.Feed("qvn2\nn\nLocked\n2\n50\n0\n" + hash + "\r");         // accepted: no reply
    EXPECT_EQ(sink.replies, (std::vector<std::string>{"qvn2\na\nTESTHOST\nLocked\r",
                                                      "qvn2\na\nTESTHOST\nLocked\r",
                                                      "qvn2\na\nTESTHOST\nNobody\r"}));
    // A single call shows that the refused frames never reached the driver.
    EXPECT_EQ(Device(2).Calls(), (Calls{"PanRight(50)"}));
}

// Both sessions share the device list and differ only in port. The first one's move takes the
// camera's lease, so the stop from port 40001 is refused, the reply goes to that session's own
// sink, and the pan is not stopped.
TEST_F(Session, LeaseHeldByAnotherClientRefuses)
{
    RecordingSink otherSink;
    Qvn2Session other(devices, identity, otherSink, "127.0.0.1", 40001);
    session.Feed("qvn2\nn\nCam\n2\n50\n0\r");
    other.Feed("qvn2\nf\nCam\n2\r");
    EXPECT_EQ(otherSink.replies, (std::vector<std::string>{"qvn2\na\nTESTHOST\nCam\r"}));
    EXPECT_EQ(Cam().Calls(), (Calls{"PanRight(50)"}));
}

// Busy is not a refusal: the frames are dropped without an "a" reply. The lease is still taken, so
// the access check comes before the busy check.
TEST_F(Session, BusyDriverDropsFramesSilently)
{
    Cam().SetBusy(true);
    session.Feed("qvn2\nn\nCam\n2\n50\n0\rqvn2\npvesk\nCam\n1:2:3\r");
    EXPECT_TRUE(Cam().Calls().empty());
    EXPECT_TRUE(Cam().Extra().empty());
    EXPECT_TRUE(sink.replies.empty());
    EXPECT_EQ(Cam().GetLease().controller, "127.0.0.1:40000");   // the access check ran
}

TEST_F(Session, FramesAreCutAtEachCarriageReturn)
{
    // Two frames in one receive, one frame over three, extra line ends.
    session.Feed("qvn2\nd\rqvn2\n\n\nd\r");
    EXPECT_EQ(sink.replies.size(), 2u);
    EXPECT_TRUE(session.Feed("qv"));
    EXPECT_TRUE(session.Feed("n2\n"));
    EXPECT_EQ(sink.replies.size(), 2u);
    // Counts the bytes of "qvn2" and its line end, collected over two calls.
    EXPECT_EQ(session.Pending(), 5u);
    EXPECT_TRUE(session.Feed("d\rqvn2"));
    EXPECT_EQ(sink.replies.size(), 3u);
    EXPECT_EQ(session.Pending(), 4u);   // the start of the next frame waits
}

TEST_F(Session, BufferFullOnlyWhen511BytesRemainAfterParsing)
{
    // 511 bytes of which a frame takes the first part: the rest waits, no failure.
    const std::string frame = "qvn2\nd\r";
    // The hello frame takes 7 bytes, so 504 are left after parsing. Fullness is judged on what
    // remains, not on the 511 received.
    std::string data = frame + std::string(511 - frame.size(), 'x');
    EXPECT_TRUE(session.Feed(data));
    EXPECT_EQ(session.Pending(), 511 - frame.size());
    EXPECT_FALSE(session.Full());
    EXPECT_EQ(sink.replies.size(), 1u);

    // Fill up to 510 and end the frame: still no failure, the junk frame is ignored.
    EXPECT_TRUE(session.Feed(std::string(510 - session.Pending(), 'y')));
    // 504 + 6 bytes make 510, and the frame end arrives as the 511th, the last position at which
    // it still counts.
    EXPECT_TRUE(session.Feed("\r"));
    EXPECT_EQ(session.Pending(), 0u);

    // A frame end in the 511th byte is still a frame.
    EXPECT_TRUE(session.Feed(std::string(510, 'z') + "\r"));
    EXPECT_EQ(session.Pending(), 0u);

    // The same length without a frame end leaves no room for one, so Feed fails.
    EXPECT_FALSE(session.Feed(std::string(511, 'w')));
    EXPECT_TRUE(session.Full());
}

}   // namespace
