// The dispatcher on a manual clock: actions, command actions, key-held moves, the wheel,
// the position request and the keyboard, the frames read back by the server's reader.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "client/actions/tests/actiontesting.h"
#include "testsupport/offscreen.h"
#include "server/protocol/qvn2frame.h"
#include "testsupport/scopedenv.h"

void FakeActionHost::EnsureApp()
{
    EnsureOffscreenApplication();
}

namespace actiondispatchertest {

CClientSocket* const kStream1 = reinterpret_cast<CClientSocket*>(0x1000);
CClientSocket* const kStream2 = reinterpret_cast<CClientSocket*>(0x2000);
CClientSocket* const kDatagram = reinterpret_cast<CClientSocket*>(0x3000);

sockaddr_in Addr(const char* ip)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(2221);
    ::inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

constexpr int kCap = 13 * 256 + 259;   // accepts menu commands

// A frame as the server reads it: "verb name numbers...".
std::string Decode(const std::string& frame)
{
    EXPECT_FALSE(frame.empty());
    const auto request = ReadQvn2Frame(std::string_view(frame).substr(0, frame.size() - 1));
    EXPECT_TRUE(request.has_value()) << frame;
    if (!request)
        return "?";
    const std::string name(request->name);
    switch (request->verb) {
    case Qvn2Verb::Move:
        return "n " + name + " " + std::to_string(request->x) + " " + std::to_string(request->y) + " " +
               std::to_string(request->z);
    case Qvn2Verb::Stop:
        return "f " + name + " " + std::to_string(request->x);
    case Qvn2Verb::Command:
        return "c " + name + " " + std::to_string(request->value);
    case Qvn2Verb::RequestPosition:
        return "rc " + name + " " + std::string(request->tag);
    default:
        return "other";
    }
}

class Dispatcher : public ::testing::Test {
protected:
    Dispatcher()
    {
        host.channel.streams = {kStream1, kStream2};
        host.window.settings.speed.speed[SSpeedSettings::H] = 40;
        host.window.settings.speed.speed[SSpeedSettings::V] = 30;
    }

    void Announce(CClientSocket* socket, const char* ip, const char* identity, const char* computer,
                  std::vector<const char*> names)
    {
        std::vector<Qvn2Device> list;
        for (const char* name : names)
            list.push_back(Qvn2Device{name, kCap});
        host.control.MergeDeviceList(socket, Addr(ip), identity, computer, list);
        host.channel.sent.clear();
    }

    std::vector<std::string> TakeFrames()
    {
        std::vector<std::string> decoded;
        for (const std::string& frame : host.channel.Frames())
            decoded.push_back(Decode(frame));
        host.channel.sent.clear();
        return decoded;
    }

    static SAction Action(int type, int param, std::string label = {})
    {
        return SAction{type, param, std::move(label)};
    }

    FakeActionHost host;
    CActionDispatcher& dispatcher = host.dispatcher;
};

using Frames = std::vector<std::string>;

TEST_F(Dispatcher, PresetActionsFindTheirDevice)
{
    // No devices, empty label: no current device, nothing is sent.
    dispatcher.ExecuteAction(Action(ActionLoadPreset, 3), true);
    EXPECT_TRUE(host.channel.sent.empty());
    // Every action stops the program and restarts the idle timer first.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"StopProgram", "RestartIdleTimer"}));

    Announce(kStream1, "127.0.0.1", "id1", "PC1", {"Gate", "Yard"});
    // A datagram twin of the stream's camera (same name and computer) is not listed.
    Announce(kDatagram, "127.0.0.2", "id2", "PC1", {"Gate"});
    ASSERT_EQ(host.control.List().Size(), 2u);
    // A second configured server of the same computer name lists its own.
    Announce(kStream2, "127.0.0.3", "id3", "PC1", {"Gate"});
    ASSERT_EQ(host.control.List().Size(), 3u);
    ASSERT_EQ(host.control.FindDeviceByLabel("Gate by PC1"), 1);

    // Two devices with one label: the later one in the list.
    dispatcher.ExecuteAction(Action(ActionLoadPreset, 5, "Gate by PC1"), true);
    ASSERT_EQ(host.channel.sent.size(), 1u);
    EXPECT_EQ(host.channel.sent[0].socket, kStream2);
    EXPECT_EQ(TakeFrames(), Frames{"c Gate 1318"});

    // Only the low 8 bits of the preset reach the camera; press and release both send.
    dispatcher.ExecuteAction(Action(ActionLoadPreset, 0x107, "Yard by PC1"), true);
    dispatcher.ExecuteAction(Action(ActionLoadPreset, 0x107, "Yard by PC1"), false);
    EXPECT_EQ(TakeFrames(), (Frames{"c Yard 1830", "c Yard 1830"}));

    // Labels compare exactly.
    dispatcher.ExecuteAction(Action(ActionLoadPreset, 1, "yard by PC1"), true);
    EXPECT_TRUE(host.channel.sent.empty());
}

TEST_F(Dispatcher, SelectDeviceAndRunProgramActOnPressAndRelease)
{
    Announce(kStream1, "127.0.0.1", "id1", "PC1", {"Gate", "Yard"});
    host.window.selection = 0;
    dispatcher.ExecuteAction(Action(ActionSelectDevice, 0, "Yard by PC1"), false);
    EXPECT_EQ(host.window.state.currentDevice, 1);

    SProgram first{1, "Tour", {SProgramCommand{}}};
    SProgram second{1, "Tour", {SProgramCommand{}, SProgramCommand{}}};
    host.window.settings.programs.programs = {first, second, SProgram{1, "Other", {}}};
    host.calls.clear();
    dispatcher.ExecuteAction(Action(ActionRunProgram, 0, "Tour"), true);
    dispatcher.ExecuteAction(Action(ActionRunProgram, 0, "Missing"), true);
    // The last program of that name; a missing one does nothing.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"StopProgram", "RestartIdleTimer", "RunProgram:Tour:2",
                                                    "StopProgram", "RestartIdleTimer"}));
}

TEST_F(Dispatcher, KeyHeldMovesReplaceBitsAndRepeat)
{
    Announce(kStream1, "127.0.0.1", "id1", "PC1", {"Gate", "Yard"});
    // Key 2 (right) held on Gate.
    dispatcher.ExecuteAction(Action(ActionPtzKey, 2, "Gate by PC1"), true);
    EXPECT_EQ(TakeFrames(), Frames{"n Gate 2 40 30"});
    EXPECT_TRUE(host.timers.IsSet(kTimerKeyHeld));
    EXPECT_EQ(host.timers.PeriodMs(kTimerKeyHeld), 250);

    // Key 0 (up) for the same camera: stop with the old bits, start with the new, one entry.
    dispatcher.ExecuteAction(Action(ActionPtzKey, 0, "Gate by PC1"), true);
    EXPECT_EQ(TakeFrames(), (Frames{"f Gate 2", "n Gate 1 40 30"}));
    ASSERT_EQ(host.window.state.keyHeld.size(), 1u);
    EXPECT_EQ(host.window.state.keyHeld[0].bits, 1);

    // Zoom in on Yard as well: timer 5 repeats both every 250 ms.
    dispatcher.ExecuteAction(Action(ActionPtzKey, 10, "Yard by PC1"), true);
    EXPECT_EQ(TakeFrames(), Frames{"n Yard 64 40 30"});
    host.Advance(240);
    EXPECT_TRUE(host.channel.sent.empty());
    host.Advance(10);
    EXPECT_EQ(TakeFrames(), (Frames{"n Gate 1 40 30", "n Yard 64 40 30"}));
    host.Advance(250);
    EXPECT_EQ(TakeFrames().size(), 2u);

    // Releases stop each camera with its bits; the last one ends timer 5.
    dispatcher.ExecuteAction(Action(ActionPtzKey, 0, "Gate by PC1"), false);
    EXPECT_EQ(TakeFrames(), Frames{"f Gate 1"});
    EXPECT_TRUE(host.timers.IsSet(kTimerKeyHeld));
    dispatcher.ExecuteAction(Action(ActionPtzKey, 0, "Gate by PC1"), false);   // not held: ignored
    EXPECT_TRUE(host.channel.sent.empty());
    dispatcher.ExecuteAction(Action(ActionPtzKey, 10, "Yard by PC1"), false);
    EXPECT_EQ(TakeFrames(), Frames{"f Yard 64"});
    EXPECT_FALSE(host.timers.IsSet(kTimerKeyHeld));

    // ReleaseKeyMoves stops every held camera.
    dispatcher.StartKeyMove(0, 3);
    dispatcher.StartKeyMove(1, 4);
    TakeFrames();
    dispatcher.ReleaseKeyMoves();
    EXPECT_EQ(TakeFrames(), (Frames{"f Gate 3", "f Yard 4"}));
    EXPECT_TRUE(host.window.state.keyHeld.empty());
    EXPECT_FALSE(host.timers.IsSet(kTimerKeyHeld));
}

TEST_F(Dispatcher, StoredIndexesOutsideTheTablesDoNothingAndAreTraced)
{
    Announce(kStream1, "127.0.0.1", "id1", "PC1", {"Gate"});
    struct Case {
        SAction action;
        const char* trace;
    };
    const Case cases[] = {
        {Action(ActionPtzKey, 100), "PTZ key index 100"},
        {Action(ActionPtzKey, -1), "PTZ key index -1"},
        {Action(ActionPtzKey, 14), "PTZ key index 14"},
        {Action(ActionCommand, 14), "command index 14"},
        {Action(ActionCommand, 100), "command index 100"},
        {Action(ActionCommand, -5), "command index -5"},
        {Action(7, 0), "action type 7"},
        {Action(1, 0), "action type 1"},
    };
    for (const Case& c : cases) {
        host.traces.clear();
        dispatcher.ExecuteAction(c.action, true);
        dispatcher.ExecuteAction(c.action, false);
        EXPECT_TRUE(host.channel.sent.empty()) << c.trace;
        EXPECT_TRUE(host.window.state.keyHeld.empty()) << c.trace;
        ASSERT_EQ(host.traces.size(), 2u) << c.trace;
        EXPECT_EQ(host.traces[0].rfind(c.trace, 0), 0u) << host.traces[0];
    }
    // Type 0 is a valid "no action": nothing, no trace.
    host.traces.clear();
    dispatcher.ExecuteAction(Action(ActionNone, 0), true);
    EXPECT_TRUE(host.traces.empty());

    for (int func : {7, -1, 4}) {
        host.traces.clear();
        host.window.settings.mouse.wheelFunc = func;
        dispatcher.OnWheelMove(true);
        EXPECT_EQ(host.traces.size(), 1u) << func;
        EXPECT_TRUE(host.channel.sent.empty());
        EXPECT_FALSE(host.timers.IsSet(kTimerWheel));
    }
}

TEST_F(Dispatcher, CommandActionsSendTheirCodes)
{
    Announce(kStream1, "127.0.0.1", "id1", "PC1", {"Gate", "Yard"});
    const int codes[] = {39, 40, 35, 36, 32, 33, 37, 79, 80};
    for (int index = 0; index <= 8; ++index) {
        dispatcher.ExecuteCommandAction(1, index, true);
        EXPECT_EQ(TakeFrames(), Frames{"c Yard " + std::to_string(codes[index])}) << index;
    }
    // 4 and 5 switch the camera-menu flag alone.
    dispatcher.ExecuteCommandAction(0, 4, true);
    EXPECT_TRUE(host.window.state.cameraMenuMode);
    dispatcher.ExecuteCommandAction(0, 5, true);
    EXPECT_FALSE(host.window.state.cameraMenuMode);
    TakeFrames();

    // 11..13 go to the current device (Gate), not the given one.
    ASSERT_EQ(host.window.state.currentDevice, 0);
    for (int index : {11, 12, 13})
        dispatcher.ExecuteCommandAction(1, index, true);
    EXPECT_EQ(TakeFrames(), (Frames{"c Gate 113", "c Gate 114", "c Gate 117"}));

    // Type 6 uses the current device; without one nothing happens.
    dispatcher.ExecuteAction(Action(ActionCommand, 2), true);
    EXPECT_EQ(TakeFrames(), Frames{"c Gate 35"});
    host.window.state.currentDevice = -1;
    dispatcher.ExecuteAction(Action(ActionCommand, 2), true);
    dispatcher.ExecuteCommandAction(1, 12, true);
    EXPECT_TRUE(host.channel.sent.empty());
}

TEST_F(Dispatcher, TrackingCommandsAndTheResumeTimer)
{
    STrackingSettings& vesk = host.window.settings.vesk;
    vesk.expAuto = 1;
    vesk.expTimeoutSec = 600;
    vesk.impAuto = 1;
    vesk.impTimeoutSec = 30;

    // Explicitly off at start: the explicit timeout.
    dispatcher.RestartResumeTimer();
    EXPECT_EQ(host.timers.PeriodMs(kTimerResume), 600'000);

    // "Enable tracking" held: on while pressed, off (explicitly) on release.
    dispatcher.ExecuteCommandAction(0, 9, true);
    EXPECT_TRUE(host.window.state.tracking);
    dispatcher.ExecuteCommandAction(0, 9, true);   // already on
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "EnableTracking"), 1);
    dispatcher.ExecuteCommandAction(0, 9, false);
    EXPECT_FALSE(host.window.state.tracking);
    EXPECT_TRUE(dispatcher.ExplicitOff());
    EXPECT_EQ(host.timers.PeriodMs(kTimerResume), 600'000);

    // "Disable tracking" is the same reversed.
    host.calls.clear();
    dispatcher.ExecuteCommandAction(0, 10, false);
    EXPECT_TRUE(host.window.state.tracking);
    dispatcher.ExecuteCommandAction(0, 10, true);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"EnableTracking", "DisableTracking"}));

    // Implicit: the short timeout; neither flag set: no timer.
    dispatcher.SetExplicitOff(false);
    dispatcher.RestartResumeTimer();
    EXPECT_EQ(host.timers.PeriodMs(kTimerResume), 30'000);
    vesk.impAuto = 0;
    dispatcher.RestartResumeTimer();
    EXPECT_FALSE(host.timers.IsSet(kTimerResume));

    // Periods from the file are held to 10 ms .. one day, computed without overflow.
    vesk.impAuto = 1;
    const std::pair<int, std::int64_t> periods[] = {
        {0, 10}, {-5, 10}, {2'000'000, kOneDayMs}, {std::numeric_limits<int>::max(), kOneDayMs}, {4'300'000, kOneDayMs}};
    for (const auto& [seconds, expected] : periods) {
        vesk.impTimeoutSec = seconds;
        dispatcher.RestartResumeTimer();
        EXPECT_EQ(host.timers.PeriodMs(kTimerResume), expected) << seconds;
    }
}

TEST_F(Dispatcher, WheelPushesReleasesAndReverses)
{
    Announce(kStream1, "127.0.0.1", "id1", "PC1", {"Gate"});
    host.window.selection = 0;
    SMouseSettings& mouse = host.window.settings.mouse;
    mouse.wheelFunc = 2;   // pan
    mouse.wheelTime = 500;

    // Away from the user: right (bits 2).
    dispatcher.OnWheelMove(false);
    EXPECT_EQ(TakeFrames(), Frames{"n Gate 2 40 30"});
    EXPECT_EQ(host.window.state.wheelPadCode, 3);
    host.Advance(300);
    TakeFrames();   // timer 1's repeats are the device control's
    // The same direction again pushes the same code and restarts timer 6.
    dispatcher.OnWheelMove(false);
    host.Advance(300);
    EXPECT_EQ(host.window.state.wheelPadCode, 3);
    TakeFrames();

    // Reversal: the old code is released before the new one is pushed.
    dispatcher.OnWheelMove(true);
    EXPECT_EQ(TakeFrames(), (Frames{"f Gate 2", "n Gate 8 40 30"}));
    EXPECT_EQ(host.window.state.wheelPadCode, 7);
    // Timer 6 releases the held code after wheelTime.
    host.Advance(490);
    EXPECT_EQ(host.window.state.wheelPadCode, 7);
    host.channel.sent.clear();
    host.Advance(10);
    EXPECT_EQ(TakeFrames(), Frames{"f Gate 8"});
    EXPECT_EQ(host.window.state.wheelPadCode, -1);
    EXPECT_FALSE(host.timers.IsSet(kTimerWheel));

    // Zoom: away zooms in, towards zooms out; a wheel time of 0 is held to 10 ms.
    mouse.wheelFunc = 1;
    mouse.wheelTime = 0;
    dispatcher.OnWheelMove(false);
    EXPECT_EQ(host.timers.PeriodMs(kTimerWheel), 10);
    EXPECT_EQ(TakeFrames(), Frames{"n Gate 64 40 30"});
    host.Advance(10);
    EXPECT_EQ(TakeFrames(), Frames{"f Gate 64"});
    dispatcher.OnWheelMove(true);
    EXPECT_EQ(host.window.state.wheelPadCode, 12);

    // Function 0: nothing at all.
    host.Advance(100);
    TakeFrames();
    host.calls.clear();
    mouse.wheelFunc = 0;
    dispatcher.OnWheelMove(true);
    EXPECT_TRUE(host.channel.sent.empty());
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(Dispatcher, F11RequestsThePositionOnce)
{
    Announce(kStream1, "127.0.0.1", "id1", "PC1", {"Gate"});
    EXPECT_TRUE(dispatcher.OnKeyDown(ActionKey::F11));
    EXPECT_TRUE(dispatcher.OnKeyDown(ActionKey::F11));   // consumed, nothing sent
    EXPECT_EQ(TakeFrames(), Frames{"rc Gate req"});
    EXPECT_TRUE(dispatcher.PositionPending());

    // Timer 18 drops the pending mark after 10 s; the next F11 sends again.
    host.Advance(9990);
    EXPECT_TRUE(dispatcher.PositionPending());
    host.Advance(10);
    EXPECT_FALSE(dispatcher.PositionPending());
    dispatcher.OnKeyDown(ActionKey::F11);
    EXPECT_EQ(TakeFrames(), Frames{"rc Gate req"});

    // The answer shows the position (whatever the process locale) and ends the request.
    ScopedLocale locale("de_DE.UTF-8");
    EXPECT_TRUE(dispatcher.OnPositionAnswer(12.5f, -3.25f, 1.0f));
    EXPECT_EQ(host.calls.back(), "Message:P:12.50 T:-3.25 Z:1.00");
    EXPECT_FALSE(dispatcher.PositionPending());
    EXPECT_FALSE(host.timers.IsSet(kTimerPositionReceiver));
    EXPECT_FALSE(dispatcher.OnPositionAnswer(1, 2, 3));   // not pending: for other receivers

    // The password field carries the accepted hash.
    host.control.AcceptHash(0, "$1$$I2o9Z7NcvQAKp7wyCTlia0");
    dispatcher.OnKeyDown(ActionKey::F11);
    ASSERT_EQ(host.channel.sent.size(), 1u);
    const auto request = ReadQvn2Frame(std::string_view(host.channel.sent[0].frame).substr(0, host.channel.sent[0].frame.size() - 1));
    ASSERT_TRUE(request && request->password);
    EXPECT_EQ(*request->password, "$1$$I2o9Z7NcvQAKp7wyCTlia0");
}

TEST_F(Dispatcher, DigitsNeedTheRecallRight)
{
    Announce(kStream1, "127.0.0.1", "id1", "PC1", {"Gate"});
    host.window.selection = 0;
    SAccessSettings& access = host.window.settings.access;
    access.recallPresets = 0;
    host.window.state.adminMode = false;
    host.calls.clear();
    EXPECT_TRUE(dispatcher.OnChar(u'4'));   // swallowed
    EXPECT_TRUE(host.channel.sent.empty());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(dispatcher.OnChar(u'a'));

    access.recallPresets = 1;
    Frames expected;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        EXPECT_TRUE(dispatcher.OnChar(digit));
        expected.push_back("c Gate " + std::to_string((digit - u'0') * 256 + 38));
    }
    EXPECT_EQ(TakeFrames(), expected);

    // Camera-menu mode: codes 16..25; administrator mode stands for the right.
    access.recallPresets = 0;
    host.window.state.adminMode = true;
    host.window.state.cameraMenuMode = true;
    expected.clear();
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        dispatcher.OnChar(digit);
        expected.push_back("c Gate " + std::to_string(digit - u'0' + 16));
    }
    EXPECT_EQ(TakeFrames(), expected);
}

TEST_F(Dispatcher, KeysInAndOutOfCameraMenuMode)
{
    Announce(kStream1, "127.0.0.1", "id1", "PC1", {"Gate"});
    host.window.selection = 0;
    SMainWndState& state = host.window.state;
    state.cameraMenuMode = true;
    EXPECT_TRUE(dispatcher.OnKeyDown(ActionKey::Enter));
    EXPECT_TRUE(dispatcher.OnKeyDown(ActionKey::Clear));
    EXPECT_TRUE(dispatcher.OnKeyDown(ActionKey::Escape));
    EXPECT_EQ(TakeFrames(), (Frames{"c Gate 37", "c Gate 5", "c Gate 33"}));
    EXPECT_FALSE(state.cameraMenuMode);

    // Outside it: Escape is consumed; Enter passes on.
    host.calls.clear();
    EXPECT_TRUE(dispatcher.OnKeyDown(ActionKey::Escape));
    EXPECT_FALSE(dispatcher.OnKeyDown(ActionKey::Enter));
    EXPECT_TRUE(host.channel.sent.empty());
    EXPECT_EQ(host.calls.front(), "StopProgram");

    // Iris keys push codes 15 and 16; their release stops everything.
    EXPECT_TRUE(dispatcher.OnKeyDown(ActionKey::IrisOpen));
    EXPECT_EQ(TakeFrames(), Frames{"n Gate 1024 40 30"});
    EXPECT_TRUE(dispatcher.OnKeyUp(ActionKey::IrisOpen));
    EXPECT_EQ(TakeFrames(), Frames{"f Gate 1024"});
    EXPECT_TRUE(dispatcher.OnKeyDown(ActionKey::IrisClose));
    EXPECT_TRUE(dispatcher.OnKeyUp(ActionKey::IrisClose));
    EXPECT_EQ(TakeFrames(), (Frames{"n Gate 2048 40 30", "f Gate 2048"}));
    EXPECT_FALSE(dispatcher.OnKeyUp(ActionKey::Other));

    // Without the control right the iris keys pass on; Escape is still consumed.
    host.window.settings.access.control = 0;
    host.window.settings.access.runPrograms = 0;
    host.calls.clear();
    EXPECT_FALSE(dispatcher.OnKeyDown(ActionKey::IrisOpen));
    EXPECT_TRUE(dispatcher.OnKeyDown(ActionKey::Escape));
    EXPECT_TRUE(host.channel.sent.empty());
    EXPECT_TRUE(host.calls.empty());

    // CloseCameraMenu: command 33, the frame cleared, the flag off.
    state.cameraMenuMode = true;
    dispatcher.CloseCameraMenu();
    EXPECT_EQ(TakeFrames(), Frames{"c Gate 33"});
    EXPECT_EQ(host.calls.back(), "ClearMenuLook");
    EXPECT_FALSE(state.cameraMenuMode);
}

}   // namespace actiondispatchertest
