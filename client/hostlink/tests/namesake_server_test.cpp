// The configured server's cameras against datagram peers, end to end: the main window with
// its device control and the host link, the built QVVeyraSrv with two Pelco D domes on a
// pseudo-terminal (restarted on its port, as an operator's server is), and loopback peers
// that speak to the client's binding. The selected camera stays selected through the
// restart; no namesake of a configured camera takes a frame of the host link, -select, a
// program step or tracking before, during or after the restart; a `q` datagram from the
// server's own address and port leaves its cameras listed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include <cctype>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/devices/mainwnddevices.h"
#include "client/devices/tests/devicetesting.h"
#include "client/hostlink/hostlink.h"
#include "client/hostlink/tests/hostrecordtesting.h"
#include "client/mainwnd/tests/mainwndservertesting.h"
#include "client/net/tests/datagrampeer.h"
#include "platform/net/socket.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "server/protocol/serveridentity.h"
#include "server/shared/accesshash.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif

namespace namesakeservertest {

using namespace std::chrono_literals;

class NamesakesAgainstServer : public PelcoLineAgainstServer {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PelcoLineAgainstServer::SetUp());
        WriteServerConfig(Cams());
    }
    void TearDown() override
    {
        m_link.reset();
        if (m_window)
            m_window->ForceClose();
    }
    static std::vector<ServerTestCam> Cams() { return {PelcoDomeCam("Gate", 1), PelcoDomeCam("South", 2)}; }

    // Sends the datagram from the peer and waits until the client has read it.
    bool Delivered(DatagramPeer& peer, const std::string& datagram)
    {
        return peer.SendWithPoll(m_binding, datagram) && PumpUntil([&] { return peer.PollAnswered(); });
    }

    void StartServer()
    {
        m_server = std::make_unique<ServerProcess>(QVVEYRASRV_PATH);
        ASSERT_TRUE(m_server->Started());
        const int port = m_server->WaitListening();
        ASSERT_NE(port, 0) << m_server->Stderr();
        if (m_port != 0) {
            ASSERT_EQ(port, m_port) << "the server did not come back on its port";
        }
        m_port = port;
    }
    // SIGTERM, as a service stop does; its devices go from the list with its connection.
    void StopServer()
    {
        ASSERT_TRUE(m_server->Signal(SIGTERM));
        ASSERT_TRUE(m_server->WaitExit(10000));
        ASSERT_TRUE(PumpUntil([&] { return !AnyServerDevice(); }));
    }
    // Started again on its port; the client reconnects at its next 5 s step.
    void RestartServer()
    {
        m_server.reset();
        WriteServerConfig(Cams(), m_port);
        ASSERT_NO_FATAL_FAILURE(StartServer());
        for (int step = 0; step < 5 && !(ServerLists("Gate") && ServerLists("South")); ++step) {
            Pass(kServerPeriodMs);
            PumpUntil([&] { return ServerLists("Gate") && ServerLists("South"); }, 3s);
        }
        ASSERT_TRUE(ServerLists("Gate") && ServerLists("South")) << m_server->Stderr();
    }

    // The window with its devices (questions answered by m_ask) and the host link, on the
    // server, bound on loopback; "Gate cam" of the host system shows Gate.
    void StartWindow()
    {
        CClientSettings settings = LoopbackSettings(m_port);
        settings.net.bindings = {"127.0.0.1:0"};
        settings.hostLink.use = TRUE;
        settings.hostLink.cams = {SMhCam{"Gate cam", "ComMoniker:gate", "Gate"}};
        ASSERT_TRUE(SaveClientSettings(settings));
        m_window = std::make_unique<CTolvaneCliDlg>(WindowEnvironment(m_clock));
        m_devices = std::make_unique<CMainWndDevices>(*m_window, m_clock);
        m_devices->SetAsk(&m_ask);
        m_windows.Add(0x4d, QRect(100, 100, 640, 480));
        SHostLinkEnvironment linkEnvironment;
        linkEnvironment.windows = &m_windows;
        linkEnvironment.follower = &m_follower;
        linkEnvironment.altHeld = [] { return false; };
        m_link = PlugHostLink(*m_window, m_devices->Control(), linkEnvironment);
        ASSERT_TRUE(CreateOnConfig(*m_window));
        m_window->show();
        ASSERT_TRUE(PumpUntil([&] { return ServerLists("Gate") && ServerLists("South"); })) << m_server->Stderr();
        ASSERT_EQ(m_window->Sockets()->Datagrams().size(), 1u);
        socklen_t length = sizeof m_binding;
        ASSERT_EQ(::getsockname(m_window->Sockets()->Datagrams()[0]->Descriptor(),
                                reinterpret_cast<sockaddr*>(&m_binding), &length),
                  0);
    }

    // The window's time passes by ms, its due timers run and the events are pumped.
    void Pass(int ms)
    {
        for (int passed = 0; passed < ms; passed += 50) {
            m_clock.Advance(50);
            m_window->Timers().ProcessDue();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    CDeviceControl& Control() { return m_devices->Control(); }
    bool ServerLists(const std::string& name)
    {
        const int index = Control().FindDevice(name);
        return index >= 0 && Control().List()[std::size_t(index)].stream;
    }
    bool AnyServerDevice()
    {
        for (const SDeviceEntry& device : Control().List().Devices())
            if (device.stream)
                return true;
        return false;
    }
    std::string CurrentName()
    {
        const int current = m_window->State().currentDevice;
        return current < 0 ? std::string() : Control().List()[std::size_t(current)].name;
    }

    std::unique_ptr<ServerProcess> m_server;
    int m_port = 0;
    ManualClock m_clock;
    std::unique_ptr<CTolvaneCliDlg> m_window;
    std::unique_ptr<CMainWndDevices> m_devices;
    FakeAsk m_ask;
    SimForeignWindows m_windows;
    SimPointerFollower m_follower;
    std::unique_ptr<CHostLink> m_link;
    sockaddr_in m_binding{};
};

TEST_F(NamesakesAgainstServer, TheSelectedCameraStaysSelectedThroughARestartAndThePadMovesIt)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(StartWindow());
    // The operator chooses South, the second item.
    QComboBox* combo = m_window->DeviceCombo();
    const int south = combo->findData(Control().FindDevice("South"));
    ASSERT_EQ(south, 1);
    combo->setCurrentIndex(south);
    emit combo->activated(south);
    ASSERT_EQ(CurrentName(), "South");

    // Away: nothing is selected, and the pad moves nothing.
    ASSERT_NO_FATAL_FAILURE(StopServer());
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(m_window->State().currentDevice, -1);

    ASSERT_NO_FATAL_FAILURE(RestartServer());
    EXPECT_EQ(CurrentName(), "South");
    EXPECT_TRUE(combo->currentText().startsWith("South by ")) << combo->currentText().toStdString();
    LineFrames(200);
    m_window->StartMove(3);
    const std::optional<PelcoFrame> moved = LineWaitFor(2, [](const PelcoFrame& f) { return f.command2 == 0x02; });
    EXPECT_TRUE(moved) << m_server->Stderr();
    m_window->StopMove(3);
    EXPECT_TRUE(LineSees(2, 0x00));
    for (const PelcoFrame& frame : LineFrames(300))
        EXPECT_NE(frame.address, 1) << "the press moved Gate";
}

// Every namesake of "Gate by <computer>": the name in another case or with a trailing
// blank, the computer likewise, and the name on another computer. Through the host link,
// -select, a program step and tracking's position request, before, during and after a
// restart of the server, no frame reaches a peer and no password dialog names one.
TEST_F(NamesakesAgainstServer, NoPathReachesANamesakeBeforeDuringOrAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(StartWindow());
    const std::string computer = LocalComputerName();
    std::string otherCase = computer;
    for (char& c : otherCase)
        c = std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : char(std::toupper(c));
    const struct {
        const char* name;
        std::string computer;
    } variants[] = {
        {"Gate", computer}, {"gate", computer}, {"Gate ", computer}, {"Gate", otherCase}, {"Gate", computer + " "},
        {"Gate", "AAA"},
    };
    std::vector<std::unique_ptr<DatagramPeer>> peers;
    for (std::size_t i = 0; i < std::size(variants); ++i) {
        peers.push_back(std::make_unique<DatagramPeer>("127.0.0." + std::to_string(20 + i)));
        ASSERT_TRUE(peers.back()->Bound());
    }
    const auto announce = [&] {
        for (std::size_t i = 0; i < peers.size(); ++i)
            ASSERT_TRUE(Delivered(*peers[i], "qvn2\ni2\npeer-" + std::to_string(i) + "\n" + variants[i].computer +
                                                 "\n" + variants[i].name + "\n3587\n\r"));
        Pass(2 * kAnnouncementPaceMs);   // held announcements are merged
        ASSERT_GE(Control().FindDeviceByLabel("Gate by AAA"), 0) << "the namesake of another computer is listed";
    };
    const auto noPeerGotAFrame = [&](const std::string& when) {
        PumpUntil([] { return false; }, 300ms);
        for (const auto& peer : peers)
            for (const std::string& frame : peer->TakeFrames())
                ADD_FAILURE() << when << ": " << peer->Address() << " got " << frame;
        for (const std::string& asked : m_ask.asked)
            for (const auto& peer : peers)
                EXPECT_EQ(asked.find(peer->Address()), std::string::npos) << when << ": " << asked;
    };
    const auto runPaths = [&](const std::string& when, bool serverUp) {
        LineFrames(100);
        // The host link: a press and release in the host window that shows Gate.
        ASSERT_EQ(RunHostRecord({"--mk", "ComMoniker:gate", "--window", "0x4d", "press", "10", "240"}), 0);
        if (serverUp) {
            EXPECT_TRUE(LineSeesFrame(1, [](const PelcoFrame& f) { return f.command2 == 0x04; })) << when;
        }
        ASSERT_EQ(RunHostRecord({"--mk", "ComMoniker:gate", "--window", "0x4d", "release", "10", "240"}), 0);
        PumpUntil([&] { return m_link->LastRecordMoniker() == "ComMoniker:gate" && !m_link->HookState().active; },
                  2s);
        // -select and automation: the label; the pad then moves the selected camera.
        const int byLabel = Control().FindDeviceByLabel("Gate by " + computer);
        EXPECT_EQ(byLabel >= 0, serverUp) << when;
        if (byLabel >= 0) {
            EXPECT_TRUE(Control().List()[std::size_t(byLabel)].stream) << when;
            Control().SelectDevice(byLabel);
            m_window->StartMove(3);
            m_window->StopMove(3);
        }
        // A program step and tracking: the name, with a hash in the frame's text.
        const int byName = Control().FindDevice("Gate");
        EXPECT_EQ(byName >= 0, serverUp) << when;
        if (byName >= 0) {
            Control().SendCommand(3 * 256 + 38, byName);
            Control().SendText("rcvesk\nGate\nGate\n" + AccessHash("tracked").value_or(""), byName);
        }
        if (serverUp) {
            EXPECT_TRUE(LineSeesFrame(1, [](const PelcoFrame& f) { return f.command1 == 0 && f.command2 == 0x07; }))
                << when;
        }
        noPeerGotAFrame(when);
    };

    ASSERT_NO_FATAL_FAILURE(announce());
    ASSERT_NO_FATAL_FAILURE(runPaths("before the restart", true));

    ASSERT_NO_FATAL_FAILURE(StopServer());
    ASSERT_NO_FATAL_FAILURE(announce());
    ASSERT_NO_FATAL_FAILURE(runPaths("while the server is away", false));

    ASSERT_NO_FATAL_FAILURE(RestartServer());
    ASSERT_NO_FATAL_FAILURE(announce());
    ASSERT_NO_FATAL_FAILURE(runPaths("after the restart", true));

    // The twins were never listed.
    for (const SDeviceEntry& device : Control().List().Devices()) {
        if (!device.stream) {
            EXPECT_EQ(device.serverComputer, "AAA") << device.name << " by " << device.serverComputer;
        }
    }
}

// A `q` datagram from the server's own address and port, every 250 ms: its cameras stay
// listed at every look, and a held move goes on.
TEST_F(NamesakesAgainstServer, AQuitDatagramFromTheServersAddressLeavesItsCamerasListed)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(StartWindow());
    DatagramPeer spoof("127.0.0.1", static_cast<std::uint16_t>(m_port));
    ASSERT_TRUE(spoof.Bound());
    Control().SelectDevice(Control().FindDevice("Gate"));
    m_window->StartMove(3);
    ASSERT_TRUE(LineSees(1, 0x02));
    for (int look = 0; look < 20; ++look) {
        ASSERT_TRUE(Delivered(spoof, "qvn2\nq\r"));
        EXPECT_TRUE(ServerLists("Gate") && ServerLists("South")) << "look " << look;
        EXPECT_EQ(CurrentName(), "Gate") << "look " << look;
        Pass(250);
    }
    for (const PelcoFrame& frame : LineFrames(300))
        EXPECT_FALSE(frame.address == 1 && frame.command1 == 0 && frame.command2 == 0) << "the move was stopped";
    m_window->StopMove(3);
    EXPECT_TRUE(LineSees(1, 0x00));
}

}   // namespace namesakeservertest
