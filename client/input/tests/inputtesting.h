#pragma once
// The input poller on a manual clock with the main window faked: the device control over
// a recording channel, the real action dispatcher, and one timer set that ticks timers 1
// (movement), 5 (key-held moves) and 9 (input devices) as the window does. Frames come
// back as the server's reader reads them.
//
// Knobs: active (the main window has the focus), steering (the pointing hook steers),
// shift, ctrl (in window). Records: messages (string ids posted), calls.

#include <memory>
#include <string>
#include <vector>

#include "client/actions/actiondispatcher.h"
#include "client/devices/tests/devicetesting.h"
#include "client/input/inputpoller.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "platform/base/clock.h"
#include "platform/ui/qt/timerset.h"

class InputRig final : public IActionHost, public IInputHost {
public:
    explicit InputRig(SInputSources sources = {});

    // Gate and Yard by PC1 on one stream; Gate is the current device.
    void AnnounceCameras();
    // Advances the manual clock by ms in 10 ms steps, ticking due timers.
    void Advance(std::int64_t ms);
    // The frames sent since the last call, as "j Gate 50 0", "n Gate 1", "f Yard 4", "c ...".
    std::vector<std::string> TakeFrames();

    // IActionHost and IInputHost
    SMainWndState& State() override { return window.state; }
    CClientSettings& Settings() override { return window.settings; }
    CDeviceControl& Devices() override { return control; }
    CTimerSet& Timers() override { return timers; }
    void StopProgram() override { calls.push_back("StopProgram"); }
    void RunProgram(const SProgram& program) override { calls.push_back("RunProgram:" + program.name); }
    void RestartIdleTimer() override {}
    void EnableTracking() override {}
    void DisableTracking() override {}
    void StartMove(int code) override { control.StartMove(code); }
    void StopMove(int code) override { control.StopMove(code); }
    void ClearCameraMenuLook() override {}
    void ShowMessage(const std::string& text) override { calls.push_back("Message:" + text); }
    void Trace(const std::string& text) override { calls.push_back("Trace:" + text); }
    void ExecuteAction(const SAction& action, bool pressed) override { dispatcher.ExecuteAction(action, pressed); }
    void StopProgramAndRestartTimers() override { calls.push_back("StopProgram"); }
    void SendMovementFrame() override { control.MovementStep(); }
    bool ShiftHeld() const override { return window.shift; }
    bool CtrlHeld() const override { return window.ctrl; }
    bool MainWindowActive() const override { return active; }
    bool PointingSteers() const override { return steering; }
    void PostMessageText(UINT stringId) override { messages.push_back(stringId); }

    ManualClock clock{10'000'000};
    FakeDeviceWindow window;
    FakeAsk ask;
    FakeChannel channel;
    CDeviceControl control{window, ask, clock, channel};
    CActionDispatcher dispatcher{*this};
    std::unique_ptr<CInputPoller> poller;
    CTimerSet timers;
    bool active = true;
    bool steering = false;
    std::vector<UINT> messages;
    std::vector<std::string> calls;
};

// An action on a camera by its label (empty: the current device).
SAction PtzKey(int key, std::string label = {});
SAction Preset(int preset, std::string label);
