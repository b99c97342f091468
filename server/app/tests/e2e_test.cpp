// The built QVVeyraSrv end to end: a temporary data folder, a Pelco D (or Pelco P) camera
// on a pseudo-terminal, qvn2 clients on loopback.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <string_view>

#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "server/devices/ptzbits.h"
#include "testsupport/ptypair.h"
#include "testsupport/scopedenv.h"
#include "testsupport/waitfor.h"
#include "testsupport/xvfb.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// What a dome at address 1 receives for pan right at speed 50 and for the stop.
struct LineProtocol {
    int camType;
    const char* panRight50;
    const char* stop;
};
constexpr LineProtocol kPelcoD{13, "ff 01 00 02 1f 00 22", "ff 01 00 00 00 00 01"};
constexpr LineProtocol kPelcoP{14, "a0 00 00 02 1f 00 af 12", "a0 00 00 00 00 00 af 0f"};
constexpr int kOffTime = 300;

std::size_t FrameLength(const char* hex)
{
    return (std::string_view(hex).size() + 1) / 3;
}

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class ServerEndToEnd : public ::testing::Test {
protected:
    explicit ServerEndToEnd(const LineProtocol& protocol = kPelcoD) : m_protocol(protocol)
    {
        m_env.MapComPort(1, m_pty.SlavePath());
        std::ofstream(m_env.DataFolder() + "/QVVeyraSrvCfg.xml")
            << "<?xml version='1.0' encoding='utf-8'?>\n"
               "<config xmlns:xpt='urn:quorvel:veyra:xpt'>\n"
               " <cams>\n"
               "  <item type='cam' camType='"
            << protocol.camType
            << "' connection='6' name='Gate' comm='1' commSpeed='9600'"
               " addr485='1' userPass='' adminPass='' iNetUser='' iNetPass='' releaseTime='30' offTime='"
            << kOffTime
            << "'/>\n"
               " </cams>\n"
               " <net>\n"
               "  <item type='interface' address='127.0.0.1' port='0'/>\n"
               " </net>\n"
               "</config>\n";
    }

    // Starts the server and waits for its port.
    std::unique_ptr<ServerProcess> Start()
    {
        auto server = std::make_unique<ServerProcess>(QVVEYRASRV_PATH);
        EXPECT_TRUE(server->Started());
        m_port = static_cast<std::uint16_t>(server->WaitListening());
        EXPECT_NE(m_port, 0) << server->Stdout() << server->Stderr();
        return server;
    }

    // Sends the move and waits for its frame on the line; the time the frame arrived.
    Clock::time_point MoveRight(Qvn2TestClient& client)
    {
        EXPECT_TRUE(client.Send(MoveFrame("Gate", PTZ_RIGHT, 50, 0)));
        EXPECT_EQ(ToHex(m_pty.ReadExactly(FrameLength(m_protocol.panRight50), 10000)), m_protocol.panRight50);
        return Clock::now();
    }

    // The stop frame arrives within offTime + 100 ms of the last movement.
    void ExpectStopInTime(Clock::time_point moved)
    {
        EXPECT_EQ(ToHex(m_pty.ReadExactly(FrameLength(m_protocol.stop), 5000)), m_protocol.stop);
        EXPECT_LE(MsSince(moved), kOffTime + 100);
    }

    LineProtocol m_protocol;
    ServerEnvironment m_env;
    PtyPair m_pty;
    std::uint16_t m_port = 0;
};

TEST_F(ServerEndToEnd, PollMoveAndAutomaticStop)
{
    auto server = Start();
    ASSERT_NE(m_port, 0);
    Qvn2TestClient client(m_port);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(PollFrame()));
    EXPECT_EQ(PollReplyCameras(client.ReadReply(10000)), std::vector<std::string>{"Gate"});

    const auto moved = MoveRight(client);
    ExpectStopInTime(moved);
    EXPECT_TRUE(m_pty.ReadAvailable(kOffTime).empty()) << "one stop, then silence";
}

class ServerEndToEndPelcoP : public ServerEndToEnd {
protected:
    ServerEndToEndPelcoP() : ServerEndToEnd(kPelcoP) {}
};

TEST_F(ServerEndToEndPelcoP, PollMoveAndAutomaticStop)
{
    auto server = Start();
    ASSERT_NE(m_port, 0);
    Qvn2TestClient client(m_port);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(PollFrame()));
    EXPECT_EQ(PollReplyCameras(client.ReadReply(10000)), std::vector<std::string>{"Gate"});

    const auto moved = MoveRight(client);
    ExpectStopInTime(moved);
}

TEST_F(ServerEndToEnd, DroppedClientStillGetsItsCameraStopped)
{
    auto server = Start();
    ASSERT_NE(m_port, 0);
    Qvn2TestClient client(m_port);
    ASSERT_TRUE(client.Connected());
    const auto moved = MoveRight(client);
    client.Abort();
    ExpectStopInTime(moved);

    // The server goes on serving others.
    Qvn2TestClient next(m_port);
    ASSERT_TRUE(next.Send(PollFrame()));
    EXPECT_EQ(PollReplyCameras(next.ReadReply(10000)), std::vector<std::string>{"Gate"});
}

TEST_F(ServerEndToEnd, SecondInstanceExitsAtOnce)
{
    auto first = Start();
    ASSERT_NE(m_port, 0);

    ServerProcess second(QVVEYRASRV_PATH);
    const auto status = second.WaitExit(10000);
    ASSERT_TRUE(status) << "the second instance must not keep running";
    // A service manager must see that this copy did not start.
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(second.Stderr().find("QVVeyraSrv is already running"), std::string::npos) << second.Stderr();
    EXPECT_EQ(second.Stdout().find("listening"), std::string::npos);

    Qvn2TestClient client(m_port);
    ASSERT_TRUE(client.Send(PollFrame()));
    EXPECT_EQ(PollReplyCameras(client.ReadReply(10000)), std::vector<std::string>{"Gate"});
}

TEST_F(ServerEndToEnd, TerminationStopsTheMovingCameraAndEndsWithinASecond)
{
    auto server = Start();
    ASSERT_NE(m_port, 0);
    Qvn2TestClient client(m_port);
    MoveRight(client);

    const auto signalled = Clock::now();
    ASSERT_TRUE(server->Signal(SIGTERM));
    const auto status = server->WaitExit(1000);
    const long long took = MsSince(signalled);
    ASSERT_TRUE(status) << "still running a second after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status << "\n" << server->Stderr();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << server->Stderr();
    EXPECT_LE(took, 1000);
    EXPECT_NE(server->Stdout().find("QVVeyraSrv: stopped\n"), std::string::npos);
    // Shutting down stops the camera that was still moving, and closes the clients.
    EXPECT_EQ(ToHex(m_pty.ReadAvailable(1000)), std::string(m_protocol.stop));
    EXPECT_TRUE(client.WaitClosed(1000));
}

// A session logout or a display manager restart takes the tray's display away: the server
// stops as on SIGTERM, a dome still panning gets its stop, and it ends with status 0.
TEST_F(ServerEndToEnd, TrayModeStopsInOrderWhenItsDisplayGoesAway)
{
    XvfbServer xvfb;
    ASSERT_FALSE(xvfb.Display().empty());
    ScopedEnv display("DISPLAY", xvfb.Display());
    ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
    // The private X server comes without a session bus (Qt's attempt to reach one would
    // leave libdbus's buffers behind).
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    ServerProcess server(QVVEYRASRV_PATH, {});
    m_port = static_cast<std::uint16_t>(server.WaitListening());
    ASSERT_NE(m_port, 0) << server.Stderr();
    Qvn2TestClient client(m_port);
    MoveRight(client);

    ASSERT_EQ(::kill(xvfb.Pid(), SIGKILL), 0);
    const auto status = server.WaitExit(10000);
    ASSERT_TRUE(status) << "still running after its display went away";
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status << "\n" << server.Stderr();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << server.Stderr();
    EXPECT_NE(server.Stdout().find("QVVeyraSrv: stopped\n"), std::string::npos) << server.Stdout();
    EXPECT_NE(server.Stderr().find("QVVeyraSrv: the display is gone; the server stops\n"), std::string::npos)
        << server.Stderr();
    EXPECT_EQ(ToHex(m_pty.ReadAvailable(1000)), std::string(m_protocol.stop));
    EXPECT_TRUE(client.WaitClosed(1000));
}

TEST_F(ServerEndToEnd, InterruptEndsItToo)
{
    auto server = Start();
    ASSERT_NE(m_port, 0);
    ASSERT_TRUE(server->Signal(SIGINT));
    const auto status = server->WaitExit(1000);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << server->Stderr();
}

}   // namespace
