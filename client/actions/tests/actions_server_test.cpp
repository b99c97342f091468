// The actions in the main window end to end: keys, the wheel and key actions against the
// built QVVeyraSrv on loopback, Pelco D domes on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <set>

#include "client/actions/mainwndactions.h"
#include "client/presets/mainwndprograms.h"
#include "client/devices/mainwnddevices.h"
#include <QTest>
#include "client/devices/tests/devicetesting.h"
#include "client/mainwnd/tests/mainwndservertesting.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "server/protocol/serveridentity.h"
#include "server/shared/accesshash.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif

namespace actionsservertest {

class ActionsAgainstServer : public GateAndVaultAgainstServer {};

// Refuses F6; records what is registered.
class FakeHotKeys final : public HotKeyService {
public:
    explicit FakeHotKeys(Handler h) : handler(std::move(h)) {}
    bool Register(int id, int vk, int) override
    {
        if (vk == 0x75)
            return false;
        registered.insert(id);
        return true;
    }
    void Unregister(int id) override { registered.erase(id); }
    const char* BackendName() const override { return "fake"; }
    Handler handler;
    std::set<int> registered;
};

TEST_F(ActionsAgainstServer, KeysWheelAndActionsMoveTheDome)
{
    std::unique_ptr<ServerProcess> server;
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(StartServerForClient(QVVEYRASRV_PATH, server, port, [](CClientSettings& settings) {
        // Ctrl+F5 recalls preset 4 of the current device; Ctrl+F6 is taken elsewhere.
        settings.hotKeys = {SKeyBinding{0x74, 2, SAction{ActionLoadPreset, 4, ""}},
                            SKeyBinding{0x75, 2, SAction{ActionLoadPreset, 5, ""}},
                            SKeyBinding{0x76, 0, SAction{ActionLoadPreset, 6, ""}}};
    }));

    ManualClock clock;
    CTolvaneCliDlg window(WindowEnvironment(clock));
    CMainWndDevices devices(window, clock);
    FakeAsk ask;
    devices.SetAsk(&ask);
    CMainWndActions actions(window, devices);
    FakeHotKeys* hotKeys = nullptr;
    actions.hotKeyFactory = [&](HotKeyService::Handler handler) {
        auto service = std::make_unique<FakeHotKeys>(std::move(handler));
        hotKeys = service.get();
        return service;
    };
    CMainWndPrograms programs(window, devices, actions, clock);
    ASSERT_TRUE(CreateOnConfig(window));
    window.show();
    ASSERT_TRUE(PumpUntil([&] { return window.DeviceCombo()->count() == 2; })) << server->Stderr();
    ASSERT_EQ(window.State().currentDevice, 0);
    const std::string computer = LocalComputerName();
    LineFrames(200);

    // Hot keys registered at start-up; the refused one reported by name, the others kept.
    ASSERT_NE(hotKeys, nullptr);
    EXPECT_EQ(hotKeys->registered, (std::set<int>{0, 2}));
    EXPECT_EQ(ask.asked, std::vector<std::string>{"message:Unable to register 'Ctrl+F6' hot key!"});
    hotKeys->handler(0);
    EXPECT_TRUE(LineSees(1, 0x07));

    // Keys go where the platform delivers them: the focus widget, else the window.
    QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : &window;

    // "]" pushes iris open (Pelco command 1 bit 0x02) and its release stops the dome.
    QTest::keyPress(keys, Qt::Key_BracketRight);
    EXPECT_EQ(window.State().heldKeyBits, 1024u) << (keys == &window);
    EXPECT_TRUE(LineSeesFrame(1, [](const PelcoFrame& f) { return (f.command1 & 0x02) != 0; }));
    QTest::keyRelease(keys, Qt::Key_BracketRight);
    EXPECT_TRUE(LineSees(1, 0x00));
    EXPECT_EQ(window.State().heldKeyBits, 0u);

    // A digit recalls its preset (Pelco 0x07 with the preset in data 2).
    QTest::keyClick(keys, Qt::Key_3, Qt::NoModifier);
    EXPECT_TRUE(LineSees(1, 0x07));

    // A key action for Gate by label: pan right, repeated by timer 5, and its release
    // stops it.
    actions.Dispatcher().ExecuteAction(SAction{ActionPtzKey, 2, "Gate by " + computer}, true);
    EXPECT_TRUE(LineSees(1, 0x02));
    EXPECT_TRUE(window.Timers().IsSet(kTimerKeyHeld));
    for (int step = 0; step < 6; ++step) {
        PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        clock.Advance(250);
        window.Timers().ProcessDue();
        for (const PelcoFrame& frame : LineFrames(0))
            EXPECT_FALSE(frame.address == 1 && frame.command1 == 0 && frame.command2 == 0) << "stopped at " << step;
    }
    // A camera that sorts in front of Gate is announced meanwhile: Gate's index moves, the
    // key's move goes on with it, and the key's release still stops Gate.
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(5000);
    peer.sin_addr.s_addr = htonl(0x7F000009);
    devices.Control().MergeDeviceList(nullptr, peer, "peer-id", "PEER", {Qvn2Device{"Aardvark", 259}});
    ASSERT_EQ(devices.Control().FindDevice("Gate"), 1);
    for (int step = 0; step < 3; ++step) {
        PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        clock.Advance(250);
        window.Timers().ProcessDue();
        for (const PelcoFrame& frame : LineFrames(0))
            EXPECT_FALSE(frame.address == 1 && frame.command1 == 0 && frame.command2 == 0)
                << "stopped by the list change, step " << step;
    }
    actions.Dispatcher().ExecuteAction(SAction{ActionPtzKey, 2, "Gate by " + computer}, false);
    EXPECT_TRUE(LineSees(1, 0x00));
    EXPECT_FALSE(window.Timers().IsSet(kTimerKeyHeld));

    // A wheel notch over the pad (away from the user, zoom): zoom in (0x20), released by
    // timer 6.
    QWheelEvent wheel(QPointF(5, 5), window.PadHost()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window.PadHost(), &wheel);
    EXPECT_EQ(window.State().wheelPadCode, 11);
    EXPECT_TRUE(LineSees(1, 0x20));
    clock.Advance(500);
    window.Timers().ProcessDue();
    EXPECT_EQ(window.State().wheelPadCode, -1);
    EXPECT_TRUE(LineSees(1, 0x00));
    // The camera deselected before the window's timer 6 (as the device list's change does:
    // the held bits stopped, nothing selected): the code is forgotten, so a notch the other
    // way after choosing the camera again moves it and stops nothing of the old code.
    QWheelEvent again(QPointF(5, 5), window.PadHost()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    again.setTimestamp(wheel.timestamp() + 1);
    QApplication::sendEvent(window.PadHost(), &again);
    EXPECT_EQ(window.State().wheelPadCode, 11);
    const int selected = window.State().currentDevice;
    window.StopMove(0);
    window.State().currentDevice = -1;
    clock.Advance(500);
    window.Timers().ProcessDue();
    EXPECT_EQ(window.State().wheelPadCode, -1);
    window.State().currentDevice = selected;
    LineFrames(200);
    QWheelEvent towards(QPointF(5, 5), window.PadHost()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    towards.setTimestamp(wheel.timestamp() + 2);
    QApplication::sendEvent(window.PadHost(), &towards);
    EXPECT_EQ(window.State().wheelPadCode, 12);
    EXPECT_TRUE(LineSees(1, 0x40));
    clock.Advance(500);
    window.Timers().ProcessDue();
    EXPECT_EQ(window.State().wheelPadCode, -1);
    EXPECT_TRUE(LineSees(1, 0x00));

    // Camera-menu mode: Enter and Clear are consumed there (the dialog is not closed),
    // Escape leaves the mode.
    window.State().cameraMenuMode = true;
    QTest::keyClick(keys, Qt::Key_Return);
    QTest::keyClick(keys, Qt::Key_Clear);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.State().cameraMenuMode);
    QTest::keyClick(keys, Qt::Key_Escape);
    EXPECT_FALSE(window.State().cameraMenuMode);
    // Outside the mode Escape is consumed as well: the window stays.
    QTest::keyClick(keys, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.IsDestroyed());

    // F11 asks the server for the position; a second F11 within 10 s sends nothing more.
    QTest::keyClick(keys, Qt::Key_F11);
    EXPECT_TRUE(actions.Dispatcher().PositionPending());
    QTest::keyClick(keys, Qt::Key_F11);
    clock.Advance(10000);
    window.Timers().ProcessDue();
    EXPECT_FALSE(actions.Dispatcher().PositionPending());

    // Programs: the runner recalls the step's preset after 1 s; a second program replaces
    // the first; any action stops the running one.
    SProgramCommand step;
    step.device = "Gate";
    step.cmd = 0;
    step.nParam1 = 1;
    step.duration = 5;
    window.Settings().programs.programs = {SProgram{0, "A", {step}}, SProgram{0, "B", {step}}};
    // A peer's camera of the same name on another computer: the step still names the
    // server's.
    devices.Control().MergeDeviceList(nullptr, peer, "zz-id", "ZZZ", {Qvn2Device{"Gate", 259}});
    ASSERT_GE(devices.Control().FindDeviceByLabel("Gate by ZZZ"), 0);
    LineFrames(200);
    ASSERT_TRUE(programs.RunProgramByName("A"));
    EXPECT_FALSE(window.Timers().IsSet(kTimerIdle));
    clock.Advance(1000);
    programs.Timers().ProcessDue();
    EXPECT_TRUE(LineSees(1, 0x07));
    ASSERT_TRUE(programs.RunProgramByName("B"));
    ASSERT_NE(programs.Runner(), nullptr);
    EXPECT_EQ(programs.Runner()->Program().name, "B");
    EXPECT_FALSE(programs.RunProgramByName("missing"));
    EXPECT_EQ(programs.Runner()->Program().name, "B");
    actions.Dispatcher().ExecuteAction(SAction{ActionNone, 0, ""}, true);
    EXPECT_EQ(programs.Runner(), nullptr);
    // The idle timer runs the program of its name.
    window.Hooks().RunProgram("A");
    ASSERT_NE(programs.Runner(), nullptr);
    EXPECT_EQ(programs.Runner()->Program().name, "A");

    window.ForceClose();
    EXPECT_TRUE(hotKeys->registered.empty());
}

}  // namespace actionsservertest
