// The Dallmeier driver inside the real server: a qvn2 client on loopback TCP, the
// listener and its client workers, the device list, the real TCP worker logged in at the
// loopback camera link, and the reply thread carrying the camera's answer to the driver.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/net/socket.h"
#include "server/connections/adapterconnections.h"
#include "server/connections/replyhandover.h"
#include "server/connections/replythread.h"
#include "server/devices/connectionsource.h"
#include "server/devices/devicelist.h"
#include "server/devices/devicereplytarget.h"
#include "server/devices/driverfactory.h"
#include "server/drivers/dallmeier/dallmeierdevice.h"
#include "server/drivers/dallmeier/dallmeierptz.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "server/drivers/tests/kit/servertestbed.h"
#include "server/protocol/socketthread.h"
#include "testsupport/scopedenv.h"
#include "tools/dallmeiersim/dallmeiersim.h"

namespace {

constexpr const char* kUser = "operator";
constexpr const char* kPassword = "s3cret-Pa55";

// The qvn2 client of the driver test kit (servertestbed.h).
using DallmeierClient = Qvn2TestClient;

// The server's connection for the camera, on the loopback link's port instead of 30000.
class LoopbackDallmeierSource final : public IConnectionSource {
public:
    explicit LoopbackDallmeierSource(std::uint16_t port) : m_port(port) {}
    ~LoopbackDallmeierSource() { CloseAll(0); }

    Grant CreateConnection(const CCamConfig& record) override
    {
        m_connection = std::make_unique<CDallmeierConnection>(record, SystemClock::Instance(), m_port);
        Grant grant;
        if (m_connection->Start())
            grant.connection = m_connection.get();
        return grant;
    }

    void CloseAll(DWORD drainMs) override
    {
        if (!m_connection)
            return;
        m_connection->WaitIdle(drainMs);
        m_connection->Stop(kWaitForever);
        m_connection.reset();
    }

private:
    const std::uint16_t m_port;
    std::unique_ptr<CDallmeierConnection> m_connection;
};

class DallmeierServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        CCamConfig record;
        record.camType = kCamDallmeier;
        record.connection = kConnDallmeier;
        record.name = "Gate";
        record.comm = 2;
        record.addr485 = 1;
        record.addrINet = "127.0.0.1";
        record.iNetUser = kUser;
        record.iNetPass = kPassword;
        devices.Build({record});
        ASSERT_EQ(devices.GetCount(), 1u);

        ASSERT_TRUE(replies.Start());
        {
            ScopedLock hold(ReplyLock());
            SetReplySink(&replies);
        }
        const ServerIdentity identity{"{11111111-2222-3333-4444-555555555555}", "TESTHOST"};
        listener = std::make_unique<CSocketThread>(std::vector<CInterfaceConfig>{{"127.0.0.1", 0}}, devices, identity);
        devices.SetPositionSink(listener.get());
        ASSERT_TRUE(listener->Start());
        ASSERT_TRUE(WaitFor([&] { return listener->ListeningPorts().size() == 1; }));
    }

    void TearDown() override
    {
        // The main dialog's order: the listener, then the reply thread, then the list.
        devices.SetPositionSink(nullptr);
        listener.reset();
        {
            ScopedLock hold(ReplyLock());
            SetReplySink(nullptr);
            replies.Stop(kThreadWaitForever);
        }
        devices.Clear();
        camera.Stop();
    }

    std::vector<std::string> CameraFrames() const
    {
        std::vector<std::string> out;
        for (const auto& t : camera.Transfers())
            out.push_back(ToHex(t.frame));
        return out;
    }

    DallmeierResponder camera;
    LoopbackDallmeierSource source{camera.Port()};
    ManualClock clock;
    CDeviceList devices{clock, "", source, AllRegisteredDrivers()};
    DeviceReplyTarget target{devices};
    CReplyThread replies{target};
    std::unique_ptr<CSocketThread> listener;
};

TEST_F(DallmeierServer, PositionRequestComesBackAsOneReportUnderADecimalCommaLocale)
{
    ScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    // Pan 6471 units (45.499 degrees), tilt 1422 (9.998), zoom 6700 (factor 2).
    std::vector<BYTE> answer{0xE5, 0x10, 0x01, 0x00, 0x07, 0x02, 0x19, 0x47, 0x05, 0x8E, 0x1A, 0x2C};
    answer.push_back(DallmeierPtzChecksum(answer.data(), answer.size()));
    DallmeierResponder::Knobs knobs;
    knobs.cameraAnswer = answer;
    camera.SetKnobs(knobs);

    DallmeierClient client(listener->ListeningPorts().at(0));
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nGate\nT7\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nrc\nT7\n45.499\n9.998\n2.000\n6700\r");

    // Exactly one report: the next reply answers the client's next frame.
    ASSERT_TRUE(client.Send("qvn2\nd\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nh\r");

    // The camera logged the server in and got one query on the record's port.
    const auto logins = camera.Logins();
    ASSERT_FALSE(logins.empty());
    EXPECT_EQ(logins[0].user, kUser);
    EXPECT_EQ(logins[0].password, kPassword);
    const auto transfers = camera.Transfers();
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_TRUE(BytesAre(transfers[0].frame, "e5 10 01 ff 01 02 5d"));
    EXPECT_EQ(transfers[0].port, 1);
    EXPECT_EQ(transfers[0].replyLength, 13);
    EXPECT_EQ(devices.LockAt(0)->GetStatusText(), "Connected");
}

TEST_F(DallmeierServer, MovementAndItsStopReachTheCamera)
{
    DallmeierClient client(listener->ListeningPorts().at(0));
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nGate\n2\n50\n0\r"));   // right at 50
    ASSERT_TRUE(WaitFor([&] { return CameraFrames().size() == 1; }));
    ASSERT_TRUE(client.Send("qvn2\nf2\nGate\n0\r"));
    ASSERT_TRUE(WaitFor([&] { return CameraFrames().size() == 2; }));
    EXPECT_TRUE(FramesAre(CameraFrames(), {"e5 10 01 40 1f 00 f0", "e5 10 01 00 00 00 53"}));
    for (const auto& t : camera.Transfers())
        EXPECT_EQ(t.replyLength, 0);
}

TEST_F(DallmeierServer, AnAnswerOfAnotherLengthReportsNothing)
{
    // The camera answers 5 bytes to a query that asked for 13: the link hands nothing
    // over, and the client gets no report.
    DallmeierResponder::Knobs knobs;
    knobs.cameraAnswer = {0xE5, 0x10, 0x01, 0x00, 0x07};
    camera.SetKnobs(knobs);
    DallmeierClient client(listener->ListeningPorts().at(0));
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nGate\nT8\r"));
    ASSERT_TRUE(WaitFor([&] { return camera.Transfers().size() == 1; }));
    ASSERT_TRUE(client.Send("qvn2\nd\r"));
    EXPECT_EQ(client.ReadReply(), "qvn2\nh\r");
    EXPECT_EQ(dynamic_cast<CDallmeierDevice&>(*devices.LockAt(0)).GetWaitingRequests().size(), 1u);
}

// The kind of each frame the camera received: "query", "move" (an absolute position),
// "goto", "store" or the frame itself.
std::vector<std::string> FrameKinds(const DallmeierResponder& camera)
{
    std::vector<std::string> out;
    for (const auto& t : camera.Transfers()) {
        const auto& f = t.frame;
        if (f.size() == 7 && f[3] == 0xFF && f[5] == 0x02)
            out.push_back("query");
        else if (f.size() == 13 && f[3] == 0xFF && f[5] == 0x01)
            out.push_back("move");
        else if (f.size() == 7 && f[3] == 0x81)
            out.push_back("goto");
        else if (f.size() == 7 && f[3] == 0x84)
            out.push_back("store");
        else
            out.push_back(NormalHex(ToHex(f)));
    }
    return out;
}

std::vector<BYTE> PositionAnswer()
{
    std::vector<BYTE> answer{0xE5, 0x10, 0x01, 0x00, 0x07, 0x02, 0x19, 0x47, 0x05, 0x8E, 0x1A, 0x2C};
    answer.push_back(DallmeierPtzChecksum(answer.data(), answer.size()));
    return answer;
}

// A zoom-keeping click while the camera withholds its answers: the move's position query is
// on the line, the move itself waits. `knobs` holds the camera's answer, still held back.
void StartZoomKeepingMoveUnanswered(DallmeierResponder& camera, DallmeierResponder::Knobs& knobs,
                                    DallmeierClient& client)
{
    knobs.cameraAnswer = PositionAnswer();
    knobs.hold = true;
    camera.SetKnobs(knobs);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\npvesk\nGate\n200:10:0\r"));
    ASSERT_TRUE(WaitFor([&] { return FrameKinds(camera).size() == 1; }));
}

// A zoom-keeping click ("pvesk" with zoom 0) followed 0.3 s later by a go-to: the go-to is
// the last command the camera receives, whether the camera answered once and then withholds
// its answers (the move goes out at once with that answer's zoom), or answers the move's
// query only after 0.8 s.
TEST_F(DallmeierServer, AGoToAfterAZoomKeepingMoveIsTheLastCommand)
{
    DallmeierResponder::Knobs knobs;
    knobs.cameraAnswer = PositionAnswer();
    camera.SetKnobs(knobs);
    DallmeierClient client(listener->ListeningPorts().at(0));
    ASSERT_TRUE(client.Connected());

    // Answered once: the move goes out at once with that zoom; then the camera holds.
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nGate\nT7\r"));
    ASSERT_FALSE(client.ReadReply().empty());
    knobs.hold = true;
    camera.SetKnobs(knobs);
    ASSERT_TRUE(client.Send("qvn2\npvesk\nGate\n200:10:0\r"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(client.Send("qvn2\nc\nGate\n" + std::to_string(38 + 256 * 3) + "\r"));
    clock.Advance(kDallmeierKeepZoomWaitMs + 1);
    devices.LockAt(0)->OnTick();
    // The camera answers again; the go-to follows the move, then a further go-to sent as a
    // marker: nothing came between them.
    knobs.hold = false;
    camera.SetKnobs(knobs);
    ASSERT_TRUE(WaitFor([&] { return FrameKinds(camera).size() == 3; }, 15000));
    ASSERT_TRUE(client.Send("qvn2\nc\nGate\n" + std::to_string(38 + 256 * 7) + "\r"));
    ASSERT_TRUE(WaitFor([&] { return FrameKinds(camera).size() == 4; }, 15000));
    EXPECT_EQ(FrameKinds(camera), (std::vector<std::string>{"query", "move", "goto", "goto"}));
}

TEST_F(DallmeierServer, AGoToAfterAZoomKeepingMoveAnsweredLateIsTheLastCommand)
{
    DallmeierResponder::Knobs knobs;
    DallmeierClient client(listener->ListeningPorts().at(0));
    ASSERT_NO_FATAL_FAILURE(StartZoomKeepingMoveUnanswered(camera, knobs, client));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(client.Send("qvn2\nc\nGate\n" + std::to_string(38 + 256 * 3) + "\r"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    knobs.hold = false;   // the query's answer after 0.8 s
    camera.SetKnobs(knobs);
    // Once the driver has the answer, a stop sent as a marker: nothing came between the
    // go-to and it.
    ASSERT_TRUE(WaitFor([&] { return replies.Delivered() == 1; }));
    ASSERT_TRUE(client.Send("qvn2\nc\nGate\n" + std::to_string(38 + 256 * 7) + "\r"));
    ASSERT_TRUE(WaitFor([&] { return FrameKinds(camera).size() == 3; }));
    EXPECT_EQ(FrameKinds(camera), (std::vector<std::string>{"query", "goto", "goto"}));
}

// A preset stored while the zoom-keeping move waits for its answer is stored where the
// move puts the camera: the move goes out first.
TEST_F(DallmeierServer, AStoreAfterAZoomKeepingMoveIsStoredAtItsTarget)
{
    DallmeierResponder::Knobs knobs;
    DallmeierClient client(listener->ListeningPorts().at(0));
    ASSERT_NO_FATAL_FAILURE(StartZoomKeepingMoveUnanswered(camera, knobs, client));
    ASSERT_TRUE(client.Send("qvn2\nc\nGate\n" + std::to_string(49 + 256 * 5) + "\r"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    knobs.hold = false;
    camera.SetKnobs(knobs);
    ASSERT_TRUE(WaitFor([&] { return FrameKinds(camera).size() == 3; }));
    EXPECT_EQ(FrameKinds(camera), (std::vector<std::string>{"query", "move", "store"}));
}

// A store while the move waits, then a go-to that cancels the move: the go-to goes first
// and the preset is stored where it puts the camera, not where the camera stood.
TEST_F(DallmeierServer, AStoreWhileTheMoveWaitsFollowsTheGoToThatCancelsIt)
{
    DallmeierResponder::Knobs knobs;
    DallmeierClient client(listener->ListeningPorts().at(0));
    ASSERT_NO_FATAL_FAILURE(StartZoomKeepingMoveUnanswered(camera, knobs, client));
    ASSERT_TRUE(client.Send("qvn2\nc\nGate\n" + std::to_string(49 + 256 * 5) + "\r"));
    ASSERT_TRUE(WaitFor([&] { return dynamic_cast<CDallmeierDevice&>(*devices.LockAt(0)).IsKeepZoomPending(); }));
    ASSERT_TRUE(client.Send("qvn2\nc\nGate\n" + std::to_string(38 + 256 * 3) + "\r"));
    ASSERT_TRUE(WaitFor([&] { return !dynamic_cast<CDallmeierDevice&>(*devices.LockAt(0)).IsKeepZoomPending(); }));
    knobs.hold = false;   // the query's answer comes after the go-to: it moves nothing
    camera.SetKnobs(knobs);
    ASSERT_TRUE(WaitFor([&] { return FrameKinds(camera).size() == 3; }));
    EXPECT_EQ(FrameKinds(camera), (std::vector<std::string>{"query", "goto", "store"}));
}

// A zoom begun just before the click: the server's own automatic stop of it leaves the
// zoom-keeping move waiting, and the answer at 0.9 s still sends it.
TEST_F(DallmeierServer, TheAutomaticStopOfAZoomLeavesTheZoomKeepingMove)
{
    DallmeierClient client(listener->ListeningPorts().at(0));
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nn1\nGate\n64\n50\n0\r"));   // zoom in
    ASSERT_TRUE(WaitFor([&] { return FrameKinds(camera).size() == 1; }));
    DallmeierResponder::Knobs knobs;
    knobs.cameraAnswer = PositionAnswer();
    knobs.hold = true;
    camera.SetKnobs(knobs);
    ASSERT_TRUE(client.Send("qvn2\npvesk\nGate\n200:10:0\r"));
    ASSERT_TRUE(WaitFor([&] { return FrameKinds(camera).size() == 2; }));
    clock.Advance(400);
    EXPECT_TRUE(devices.LockAt(0)->AutoStop(clock.NowMs()));
    EXPECT_TRUE(dynamic_cast<CDallmeierDevice&>(*devices.LockAt(0)).IsKeepZoomPending());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    knobs.hold = false;   // the answer at 0.9 s
    camera.SetKnobs(knobs);
    ASSERT_TRUE(WaitFor([&] { return FrameKinds(camera).size() == 4; }));
    const auto kinds = FrameKinds(camera);
    EXPECT_EQ(kinds[1], "query");
    EXPECT_EQ(kinds[3], "move");
}

}   // namespace

