#pragma once
// The pointing hook: follows the pointer after a press in a host video window, turning
// the move of the steered device as the pointer crosses the control areas, and afterwards
// hides the client when the pointer leaves the host window. MouseHookProc is the hook's
// whole logic as a state machine over SPointingHookState, fed by a pointer follower
// (platform/ui/foreignwindow.h); what it does to the client goes through
// IPointingHookHost.
//
// Threads: the GUI thread.

#include "platform/ui/foreignwindow.h"

struct SPointingHookState {
    bool installed = false;
    ForeignWindowId target = 0;   // the host window being steered
    bool active = false;          // a press is being followed
    int lastArea = -1;            // the area shown last; -1 none
    int panSpeed = 50;            // the hook speeds: the hit test's at the last move
    int tiltSpeed = 50;
};

class IPointingHookHost {
public:
    virtual ~IPointingHookHost() = default;
    virtual const IForeignWindows& Windows() const = 0;
    // The cover window for the target with one area (or -1 for all).
    virtual void ShowCover(ForeignWindowId target, int zone) = 0;
    // The pad shows the button of a pad code pressed (0: none).
    virtual void ShowPadButton(int code) = 0;
    // The move is set to a pad code (0: no direction), at the hook speeds while the
    // proportional-speed state is set.
    virtual void SetMove(int code) = 0;
    virtual void ClearProportional() = 0;
    // `hide` is set, the main window is visible and no calibration window is open.
    virtual bool HideWanted() const = 0;
    // The window under the screen point belongs to this process.
    virtual bool IsOwnWindowAt(QPoint screen) const = 0;
    // Timer 7 (500 ms): its expiry fades the client out and removes the hook.
    virtual void StartPointingTimer() = 0;
    virtual void StopPointingTimer() = 0;
    // Removes the hook (follower stopped, state cleared) and shows the main window on top
    // without translucency.
    virtual void RemoveHookAndShowOpaque() = 0;
};

// One pointer event.
void MouseHookProc(SPointingHookState& state, const PointerEvent& event, IPointingHookHost& host);
