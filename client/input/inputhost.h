#pragma once
// What the input polling needs of the main window (IInputHost), and the state-and-lock
// side of a host key reader (IHostKeyReader). The main window implements the host over
// its state, timers, dispatcher and Messages window (mainwndinput.h); tests fake it.
//
// Threads: the main window's thread, except IHostKeyReader's state, which the reader's
// own thread writes under the reader's lock.

#include <string>

#include "client/mainwnd/mainwndstate.h"
#include "client/settings/settingsmodel.h"
#include "platform/base/wintypes.h"

class CTimerSet;

class IInputHost {
public:
    virtual ~IInputHost() = default;
    virtual SMainWndState& State() = 0;
    virtual CClientSettings& Settings() = 0;
    // The window's timers: 1 (movement) and 9 (input devices).
    virtual CTimerSet& Timers() = 0;

    // The action dispatcher's ExecuteAction.
    virtual void ExecuteAction(const SAction& action, bool pressed) = 0;
    // Stops the running program and restarts the idle and tracking-resume timers.
    virtual void StopProgramAndRestartTimers() = 0;
    // Timer 1's step at once: the movement frame of the current device.
    virtual void SendMovementFrame() = 0;
    // The window's pad release; code 0 ends every pad and keyboard key held.
    virtual void StopMove(int code) = 0;
    // Modifier keys at this moment.
    virtual bool ShiftHeld() const = 0;
    virtual bool CtrlHeld() const = 0;
    // The mouse's `local` rule: the top-level window of the keyboard focus is the main
    // window, or the pointing hook steers a camera from a window of the host system.
    virtual bool MainWindowActive() const = 0;
    virtual bool PointingSteers() const = 0;
    // Posts the client's text of that string id to the Messages window.
    virtual void PostMessageText(UINT stringId) = 0;
};

// A host key reader as the polling sees it: its last state (2 pressed), read under the
// reader's lock.
class IHostKeyReader {
public:
    virtual void LockState() = 0;
    virtual void UnlockState() = 0;
    // Valid while the lock is held.
    virtual int StateLocked() const = 0;

protected:
    ~IHostKeyReader() = default;
};
