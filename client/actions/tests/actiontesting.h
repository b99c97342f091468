#pragma once
// The dispatcher on a manual clock with the device control's surroundings faked: a host
// whose timers tick into the dispatcher as the main window's do, and that records the
// calls the dispatcher makes of the window.

#include <string>
#include <vector>

#include "client/actions/actiondispatcher.h"
#include "client/devices/tests/devicetesting.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "platform/base/clock.h"
#include "platform/ui/qt/timerset.h"

class FakeActionHost final : public IActionHost {
public:
    FakeActionHost() { EnsureApp(); }

    SMainWndState& State() override { return window.state; }
    CClientSettings& Settings() override { return window.settings; }
    CDeviceControl& Devices() override { return control; }
    CTimerSet& Timers() override { return timers; }
    void StopProgram() override { calls.push_back("StopProgram"); }
    void RunProgram(const SProgram& program) override
    {
        calls.push_back("RunProgram:" + program.name + ":" + std::to_string(program.commands.size()));
    }
    void RestartIdleTimer() override { calls.push_back("RestartIdleTimer"); }
    void EnableTracking() override
    {
        window.state.tracking = true;
        calls.push_back("EnableTracking");
    }
    void DisableTracking() override
    {
        window.state.tracking = false;
        calls.push_back("DisableTracking");
    }
    // As the window: the pad's movement through the device control.
    void StartMove(int code) override { control.StartMove(code); }
    void StopMove(int code) override { control.StopMove(code); }
    void ClearCameraMenuLook() override { calls.push_back("ClearMenuLook"); }
    void ShowMessage(const std::string& text) override { calls.push_back("Message:" + text); }
    void Trace(const std::string& text) override { traces.push_back(text); }

    // Advances the manual clock by ms in 10 ms steps, ticking due timers.
    void Advance(std::int64_t ms)
    {
        for (std::int64_t passed = 0; passed < ms; passed += 10) {
            clock.Advance(10);
            timers.ProcessDue();
        }
    }

    static void EnsureApp();

    ManualClock clock{10'000'000};
    FakeDeviceWindow window;
    FakeAsk ask;
    FakeChannel channel;
    CDeviceControl control{window, ask, clock, channel};
    CActionDispatcher dispatcher{*this};
    std::vector<std::string> calls;
    std::vector<std::string> traces;
    std::vector<UINT_PTR> ticks;
    CTimerSet timers{clock, [this](UINT_PTR id) {
                         ticks.push_back(id);
                         switch (id) {
                         case kTimerKeyHeld:
                             dispatcher.KeyHeldStep();
                             break;
                         case kTimerWheel:
                             dispatcher.OnWheelTimer();
                             break;
                         case kTimerPositionReceiver:
                             timers.KillTimer(id);
                             dispatcher.DropPositionRequest();
                             break;
                         default:
                             timers.KillTimer(id);
                             break;
                         }
                     }};
};
