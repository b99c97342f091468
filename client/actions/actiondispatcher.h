#pragma once
// CActionDispatcher: carries out actions (hot keys, joystick and mouse buttons, key-console
// and host keys, toolbar buttons, program steps) and the main window's own keyboard, wheel
// and position-request input. It owns the key-held moves (timer 5), the wheel code's
// release (timer 6), the tracking resume timer (17) and the position request (timer 18);
// the window's timer handler calls back into it (the hooks KeyHeldStep, StartResumeTimer,
// DropOwnPositionReceiver).
//
// Stored values are checked before use: a PTZ key or command index outside 0..13, an
// unknown action type and a wheel function outside 0..3 do nothing and are traced; periods
// from the settings are computed in 64 bits and held to 10 ms .. one day.
//
// Threads: the main window's thread.

#include <cstdint>
#include <functional>
#include <string>

#include "client/actions/actiontables.h"
#include "client/mainwnd/mainwndstate.h"
#include "platform/base/wintypes.h"

class CDeviceControl;
class CTimerSet;

// What the dispatcher needs of the main window.
class IActionHost {
public:
    virtual ~IActionHost() = default;
    virtual SMainWndState& State() = 0;
    virtual CClientSettings& Settings() = 0;
    virtual CDeviceControl& Devices() = 0;
    virtual CTimerSet& Timers() = 0;

    // The program runner: stop the running program; run the program (by value).
    virtual void StopProgram() = 0;
    virtual void RunProgram(const SProgram& program) = 0;
    // Kills the idle timer and sets it again when no program runs.
    virtual void RestartIdleTimer() = 0;
    // Automatic tracking switched on or off (the window's tracking part).
    virtual void EnableTracking() = 0;
    virtual void DisableTracking() = 0;
    // The window's pad push and release.
    virtual void StartMove(int code) = 0;
    virtual void StopMove(int code) = 0;
    // Clears the pad's camera-menu frame.
    virtual void ClearCameraMenuLook() = 0;
    // A message box with an OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void Trace(const std::string& text) = 0;
};

// Keys the main window's keyboard handling tells apart.
enum class ActionKey {
    F11,
    Enter,
    Escape,
    Clear,       // keypad 5 without NumLock
    IrisOpen,    // "]"
    IrisClose,   // "["
    Other,
};

inline constexpr UINT kKeyHeldPeriodMs = 250;
inline constexpr UINT kPositionRequestMs = 10000;
inline constexpr std::int64_t kOneDayMs = 24LL * 60 * 60 * 1000;

// A position value of the F11 answer: two decimals with a '.', whatever the locale;
// "nan", "inf" and "-inf" for values that are no number.
std::string PositionText(double value);

// A period from the settings held to 10 ms .. one day.
UINT ActionPeriodMs(std::int64_t ms);

class CActionDispatcher {
public:
    explicit CActionDispatcher(IActionHost& host) : m_host(host) {}

    void ExecuteAction(const SAction& action, bool pressed);
    void ExecuteCommandAction(int device, int command, bool pressed);

    // The key-held list (timer 5).
    void StartKeyMove(int device, int bits);
    void StopKeyMove(int device);
    void ReleaseKeyMoves();
    // Timer 5: the start frames of every held camera again.
    void KeyHeldStep();

    // Stops timer 17 and sets it by the explicit-off flag and the vesk settings.
    void RestartResumeTimer();
    bool ExplicitOff() const { return m_explicitOff; }
    void SetExplicitOff(bool off) { m_explicitOff = off; }

    // One wheel notch over the pad; timer 6 releases the held code.
    void OnWheelMove(bool towardsUser);
    void OnWheelTimer();

    // F11: one position request at a time; timer 18 drops it.
    void RequestPosition();
    bool PositionPending() const { return m_positionPending; }
    // The answer while a request is pending (false when none is).
    bool OnPositionAnswer(float pan, float tilt, float zoom);
    void DropPositionRequest();

    // Command 33 to the current device, the pad's frame cleared, camera-menu mode off.
    void CloseCameraMenu();

    // The keyboard of the main window; true when the key is consumed.
    bool OnKeyDown(ActionKey key);
    bool OnKeyUp(ActionKey key);
    bool OnChar(char16_t ch);

private:
    bool ValidDevice(int index) const;
    void StopAndRestartTimers();

    IActionHost& m_host;
    bool m_explicitOff = true;
    bool m_positionPending = false;
};
