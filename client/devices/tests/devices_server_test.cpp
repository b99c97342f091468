// The device list and movement end to end: the main window with its device control
// against the built QVVeyraSrv on loopback, Pelco D domes on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <sys/wait.h>

#include <chrono>
#include <csignal>

#include "client/devices/mainwnddevices.h"
#include "client/devices/tests/devicetesting.h"
#include "client/mainwnd/tests/mainwndservertesting.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "server/protocol/serveridentity.h"
#include "server/shared/accesshash.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif

namespace devicesservertest {

using namespace std::chrono_literals;

class DevicesAgainstServer : public GateAndVaultAgainstServer {};

TEST_F(DevicesAgainstServer, ListsMovesAsksForThePasswordAndDropsAKilledServer)
{
    auto server = std::make_unique<ServerProcess>(QVVEYRASRV_PATH);
    ASSERT_TRUE(server->Started());
    const int port = server->WaitListening();
    ASSERT_NE(port, 0) << server->Stderr();
    {
        CClientSettings settings = LoopbackSettings(port);
        ASSERT_TRUE(SaveClientSettings(settings));
    }

    ManualClock clock;
    CTolvaneCliDlg window(WindowEnvironment(clock));
    CMainWndDevices devices(window, clock);
    FakeAsk ask;
    ask.password = AccessHash("secret");
    devices.SetAsk(&ask);
    ASSERT_TRUE(CreateOnConfig(window));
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
