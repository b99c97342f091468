// The actions in the main window end to end: keys, the wheel and key actions against the
// built QVVeyraSrv on loopback, Pelco D domes on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <set>

#include "client/actions/mainwndactions.h"
#include "client/presets/mainwndprograms.h"
#include "client/devices/mainwnddevices.h"
#include <QTest>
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

namespace actionsservertest {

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

class ActionsAgainstServer : public ::testing::Test {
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

public:
    std::vector<PelcoFrame> Frames(int waitMs) { return LineFrames(waitMs); }

protected:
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


// Any frame to that address whose bytes satisfy pred, within 10 s.
template <typename P>
bool LineSeesFrame(ActionsAgainstServer* test, int address, P pred);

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
    auto server = std::make_unique<ServerProcess>(QVVEYRASRV_PATH);
    ASSERT_TRUE(server->Started());
    const int port = server->WaitListening();
    ASSERT_NE(port, 0) << server->Stderr();
    {
        CClientSettings settings;
        settings.net.bindings.clear();
        settings.net.servers = {"127.0.0.1:" + std::to_string(port)};
        // Ctrl+F5 recalls preset 4 of the current device; Ctrl+F6 is taken elsewhere.
        settings.hotKeys = {SKeyBinding{0x74, 2, SAction{ActionLoadPreset, 4, ""}},
                            SKeyBinding{0x75, 2, SAction{ActionLoadPreset, 5, ""}},
                            SKeyBinding{0x76, 0, SAction{ActionLoadPreset, 6, ""}}};
        ASSERT_TRUE(SerializeConfig(settings, TRUE, SettingsLocation::Default(m_env.Path() + "/client.xml")));
    }

    ManualClock clock;
    SMainWndEnvironment environment;
    environment.clock = &clock;
    environment.programFolder = m_program;
    CTolvaneCliDlg window(environment);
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
    SStartupOptions options;
    options.config = m_env.Path() + "/client.xml";
    window.SetStartupOptions(options);
    ASSERT_TRUE(window.Create());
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
    EXPECT_TRUE(LineSeesFrame(this, 1, [](const PelcoFrame& f) { return (f.command1 & 0x02) != 0; }));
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

template <typename P>
bool LineSeesFrame(ActionsAgainstServer* test, int address, P pred)
{
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        for (const PelcoFrame& frame : test->Frames(50))
            if (frame.address == address && pred(frame))
                return true;
    }
    return false;
}

}  // namespace actionsservertest
