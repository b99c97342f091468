// The device list and movement end to end: the main window with its device control
// against the built QVVeyraSrv on loopback, Pelco D domes on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fstream>

#include "client/devices/mainwnddevices.h"
#include "client/devices/tests/devicetesting.h"
#include "client/mainwnd/tests/mainwndtesting.h"
#include "platform/base/paths.h"
#include "platform/com/moduleregister.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "server/protocol/serveridentity.h"
#include "server/shared/accesshash.h"
#include "server/shared/passwordscrambler.h"
#include "testsupport/ptypair.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif

namespace devicesservertest {

using namespace std::chrono_literals;

template <typename P>
bool PumpUntil(P pred, std::chrono::milliseconds limit = 15000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct PelcoFrame {
    int address;
    int command1;
    int command2;
};

class DevicesAgainstServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApplication(); }

    void SetUp() override
    {
        m_env.MapComPort(1, m_pty.SlavePath());
        MakeProgramFolder(m_program, {"mhcfg.so"});
        std::string error;
        ASSERT_TRUE(RegisterComponentModule(JoinPath(JoinPath(m_program, "mh"), "mhcfg.so"), error)) << error;
        std::string scrambled;
        ASSERT_TRUE(ScramblePassword("secret", kPasswordScrambleRounds, scrambled));
        std::ofstream(m_env.DataFolder() + "/QVVeyraSrvCfg.xml")
            << "<?xml version='1.0' encoding='utf-8'?>\n<config xmlns:xpt='urn:quorvel:veyra:xpt'>\n <cams>\n"
               "  <item type='cam' camType='13' connection='6' name='Gate' comm='1' commSpeed='9600' addr485='1'"
               " userPass='' adminPass='' iNetUser='' iNetPass='' releaseTime='30' offTime='300'/>\n"
               "  <item type='cam' camType='13' connection='6' name='Vault' comm='1' commSpeed='9600' addr485='2'"
               " userPass='"
            << scrambled << "' adminPass='" << scrambled
            << "' iNetUser='' iNetPass='' releaseTime='30' offTime='300'/>\n"
               " </cams>\n <net>\n  <item type='interface' address='127.0.0.1' port='0'/>\n </net>\n</config>\n";
    }

    // Pelco D frames that reached the line since the last call.
    std::vector<PelcoFrame> LineFrames(int waitMs)
    {
        const std::vector<std::uint8_t> bytes = m_pty.ReadAvailable(waitMs);
        m_line.insert(m_line.end(), bytes.begin(), bytes.end());
        std::vector<PelcoFrame> frames;
        std::size_t i = 0;
        while (i + 7 <= m_line.size()) {
            if (m_line[i] != 0xFF) {
                ++i;
                continue;
            }
            frames.push_back({m_line[i + 1], m_line[i + 2], m_line[i + 3]});
            i += 7;
        }
        m_line.erase(m_line.begin(), m_line.begin() + static_cast<std::ptrdiff_t>(i));
        return frames;
    }

    // Waits for a frame to that address with that second command byte.
    bool LineSees(int address, int command2)
    {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            for (const PelcoFrame& frame : LineFrames(50))
                if (frame.address == address && frame.command2 == command2 && frame.command1 == 0)
                    return true;
        }
        return false;
    }

    ServerEnvironment m_env;
    ScopedEnv m_appData{"QV_APPDATA", m_env.Path() + "/appdata"};
    PtyPair m_pty;
    std::string m_program = m_env.Path() + "/program";
    std::vector<std::uint8_t> m_line;
};

TEST_F(DevicesAgainstServer, ListsMovesAsksForThePasswordAndDropsAKilledServer)
{
    auto server = std::make_unique<ServerProcess>(QVVEYRASRV_PATH);
    ASSERT_TRUE(server->Started());
    const int port = server->WaitListening();
    ASSERT_NE(port, 0) << server->Stderr();
    {
        CClientSettings settings;
        settings.net.bindings.clear();
        settings.net.servers = {"127.0.0.1:" + std::to_string(port)};
        ASSERT_TRUE(SerializeConfig(settings, TRUE, SettingsLocation::Default(m_env.Path() + "/client.xml")));
    }

    ManualClock clock;
    SMainWndEnvironment environment;
    environment.clock = &clock;
    environment.programFolder = m_program;
    CTolvaneCliDlg window(environment);
    CMainWndDevices devices(window, clock);
    FakeAsk ask;
    ask.password = AccessHash("secret");
    devices.SetAsk(&ask);
    SStartupOptions options;
    options.config = m_env.Path() + "/client.xml";
    window.SetStartupOptions(options);
    ASSERT_TRUE(window.Create());
    window.show();

    // Listed as "<name> by <COMPUTER>", the first one selected.
    ASSERT_TRUE(PumpUntil([&] { return window.DeviceCombo()->count() == 2; })) << server->Stderr();
    const std::string computer = LocalComputerName();
    EXPECT_EQ(devices.Control().FindDeviceByLabel("Gate by " + computer), 0);
    EXPECT_EQ(devices.Control().FindDeviceByLabel("Vault by " + computer), 1);
    EXPECT_EQ(window.DeviceCombo()->itemText(0).toStdString(),
              "Gate by " + computer + " (127.0.0.1:" + std::to_string(port) + ")");
    EXPECT_EQ(window.State().currentDevice, 0);
    EXPECT_TRUE(window.PadHost()->isEnabled());
    GrabToFile(&window, "mainwnd_devices");

    // Right: pan-right bytes at once. The server stops a dome 300 ms after its last frame,
    // so a second of timer-1 steps without a stop on the line shows the repetition.
    window.StartMove(3);
    EXPECT_TRUE(LineSees(1, 0x02));
    for (int step = 0; step < 10; ++step) {
        PumpUntil([] { return false; }, 100ms);
        clock.Advance(250);
        window.Timers().ProcessDue();
        for (const PelcoFrame& frame : LineFrames(0))
            EXPECT_FALSE(frame.address == 1 && frame.command1 == 0 && frame.command2 == 0) << "stopped at step " << step;
    }
    window.StopMove(3);
    EXPECT_TRUE(LineSees(1, 0x00));
    EXPECT_FALSE(window.Timers().IsSet(kTimerMove));

    // The dome with a password answers a; the dialog's hash goes with every later frame.
    devices.Control().SelectDevice(1);
    EXPECT_EQ(window.State().currentDevice, 1);
    window.StartMove(3);
    ASSERT_TRUE(PumpUntil([&] { return !ask.asked.empty(); })) << server->Stderr();
    EXPECT_EQ(ask.asked[0], "request:Password is required to access 'Vault' device on '" + computer + "'.");
    EXPECT_EQ(window.State().passwordHash.rfind("$1$$", 0), 0u);
    EXPECT_TRUE(window.isEnabled());
    window.StopMove(0);
    LineFrames(200);
    window.StartMove(3);
    EXPECT_TRUE(LineSees(2, 0x02));
    window.StopMove(3);
    EXPECT_TRUE(LineSees(2, 0x00));

    // A killed server: its stream closes and its devices go at the step that follows.
    ASSERT_TRUE(server->Signal(SIGKILL));
    ASSERT_TRUE(server->WaitExit(10000));
    ASSERT_TRUE(PumpUntil([&] { return devices.Control().List().Empty(); }));
    EXPECT_EQ(window.DeviceCombo()->count(), 0);
    EXPECT_EQ(window.State().currentDevice, -1);
    EXPECT_FALSE(window.PadHost()->isEnabled());
    window.ForceClose();
}

}  // namespace devicesservertest
