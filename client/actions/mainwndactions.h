#pragma once
// The actions plugged into the main window: CMainWndActions implements the dispatcher's
// host over CTolvaneCliDlg and the device control, fills the window's hooks for timer 5,
// the resume timer and the position request's drop, and watches the window's input.
//
// Input filter (the window's pre-translation), in order: mouse and key events of the
// window and its children count as operator activity (the pad's idle picture goes, timer
// 16 restarts); a wheel over the pad host is a wheel notch (the event passes on); key
// presses and releases go to the dispatcher's keyboard handling, digits from the event's
// text. A key event is handled where it is first delivered (the focus widget, or the
// widget it was sent to), not again on its way up the parents. A held key is one press and
// one release (CHeldKeys): its auto-repeat reaches the dispatcher neither as presses nor as
// releases; the window's deactivation forgets the keys held (their releases go elsewhere).
//
// Threads: the GUI thread.

#include <QObject>
#include <functional>
#include <map>

#include "client/actions/actiondispatcher.h"
#include "client/controls/heldkeys.h"
#include "platform/base/clock.h"
#include "platform/ui/qt/timerset.h"
#include "platform/input/hotkeys.h"

class CMainWndDevices;
class CTolvaneCliDlg;
class QKeyEvent;

// The key of a key event as the dispatcher tells them apart.
ActionKey ActionKeyOf(const QKeyEvent& event);

class CMainWndActions final : public QObject, public IActionHost {
public:
    // Lives no longer than the window and the device part.
    // The clock runs the deferral of key releases that cannot be told apart at once;
    // keyProbe reads the keys' real state (default: the platform's).
    CMainWndActions(CTolvaneCliDlg& window, CMainWndDevices& devices, IClock& clock = SystemClock::Instance(),
                    CHeldKeys::StateProbe keyProbe = CHeldKeys::PlatformProbe());
    ~CMainWndActions() override;

    CActionDispatcher& Dispatcher() { return m_dispatcher; }
    // The deferral's timer (tests drive it on their clock).
    CTimerSet& KeyTimers() { return m_keyTimers; }
    // The program runner; unset: the window's RunProgram hook by name.
    std::function<void(const SProgram&)> runProgram;
    // Makes the hot-key service at the first registration; unset: the platform's.
    std::function<std::unique_ptr<HotKeyService>(HotKeyService::Handler)> hotKeyFactory;

    // Registers every hot-key binding (identifier = list position); a key that cannot be
    // registered is reported with string 134 and the others still are.
    void RegisterHotKeys();
    void UnregisterHotKeys();
    // A press of the hot key at that position.
    void OnHotKey(int id);

    // IActionHost
    SMainWndState& State() override;
    CClientSettings& Settings() override;
    CDeviceControl& Devices() override;
    CTimerSet& Timers() override;
    void StopProgram() override;
    void RunProgram(const SProgram& program) override;
    void RestartIdleTimer() override;
    void EnableTracking() override;
    void DisableTracking() override;
    void StartMove(int code) override;
    void StopMove(int code) override;
    void ClearCameraMenuLook() override;
    void ShowMessage(const std::string& text) override;
    void Trace(const std::string& text) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool InWindow(QObject* object) const;
    bool FirstDelivery(QObject* watched) const;
    bool OnKeyPress(QKeyEvent& event);
    bool OnKeyRelease(int key);

    CTolvaneCliDlg& m_window;
    CMainWndDevices& m_devices;
    CActionDispatcher m_dispatcher{*this};
    std::function<void(const std::string&, float, float, float, int)> m_previousSink;
    std::unique_ptr<HotKeyService> m_hotKeys;
    int m_registered = 0;
    const QEvent* m_lastWheel = nullptr;
    quint64 m_lastWheelTime = 0;
    CTimerSet m_keyTimers;
    CHeldKeys m_keys;
    struct PressedKey {
        ActionKey as;    // the key as the dispatcher saw its press
        bool consumed;   // its repeats are consumed alike
    };
    std::map<int, PressedKey> m_pressed;   // each held key
};
