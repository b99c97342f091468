#pragma once
// The main window's hook table: what start-up, the timers, the options procedure and the
// shutdown ask of the parts that live outside the window itself (device list and frames,
// layout and tray, actions and hot keys, input devices, the pad wrapper, video, tracking,
// the host link and its mailslot, the instance link). Each part fills its own members when
// it is plugged into the window; an empty member does nothing (and a query answers its
// default), so the window runs with any subset.
//
// Threads: every hook is called on the main window's thread.

#include <QPoint>
#include <QRegion>
#include <functional>
#include <optional>
#include <string>

#include "platform/base/wintypes.h"

struct CClientSettings;
class IClientSocketOwner;

// Plain hooks, in the order the window meets them at start-up. PTZ_MAINWND_HOOKS(X) lists
// them so a test can fill every one with a recorder.
#define PTZ_MAINWND_HOOKS(X)                                                                 \
    /* instance link (start-up step 3; shutdown) */                                          \
    X(StartInstanceLink) X(StopInstanceLink)                                                 \
    /* layout: pad edge, margins, toolbar, tooltips (step 8); toolbar buttons and window     \
       options (step 14); after the options sheet; the tray icon's end at shutdown */        \
    X(CreateLayout) X(EnableToolbarButtons) X(ApplyWindowOptions) X(RelayoutKeepingPad)      \
    X(UpdateToolbarButtons) X(UpdateTrayIcon) X(RemoveTrayIcon)                              \
    /* input: key server (timer 3), host key readers (timer 4), joystick and mouse (timer 9) */ \
    X(PollKeyServer) X(ReleaseKeyServer) X(StartHostKeyReaders) X(StopHostKeyReaders)        \
    X(PollHostKeys) X(OpenInputDevices) X(ReleaseInputDevices) X(PollInputDevices)           \
    /* actions: hot keys, key-held moves (timer 5), the wheel's release (timer 6),          \
       programs, the presets window */                                                       \
    X(RegisterHotKeys) X(UnregisterHotKeys) X(KeyHeldStep) X(WheelTimer) X(StopProgram)      \
    X(ClosePresetsWindow)                                                                    \
    /* pad and devices: disabled until devices arrive (step 19); enabled by rights and      \
       devices (administrator mode); timer-1 step; device list expiry at timer 2 and after a \
       stream closed; emptied after the options sheet; key-held moves ended; a held        \
       announcement merged (timer 19) */                                                    \
    X(DisablePadAndToolbar) X(UpdatePadEnabling) X(MovementStep) X(ExpireDevices) X(EmptyDevices) X(EndKeyMoves)  \
    X(MergeHeldAnnouncement)                                                                 \
    X(RedrawPad) X(MarkPadIdle) X(ClearPadIdle) X(CopyVirtualJoystickUse)                    \
    /* tracking: calibration tables (step 21), return-home check (timer 11), calibration     \
       step (timer 12), resume (timer 17), position receiver drop (timer 18) */              \
    X(PrepareCalibrations) X(StartResumeTimer) X(EnableConfiguredTracking) X(DisableTracking) \
    X(ResumeTracking) X(ReturnHomeCheck) X(CalibrationStep) X(DropOwnPositionReceiver)       \
    X(DestroyTrackingMonitor)                                                                \
    /* video and host link: camera manager (step 22), pointing (timer 7), cover (timer 8),   \
       mailslot reader (step 20, options sheet, shutdown) */                                 \
    X(CreateCameraManager) X(PointingTimeout) X(CoverTimeout) X(RemovePointingHook)          \
    X(ShowNonLayeredOnTop) X(StartMailslotReader) X(StopMailslotReader)                      \
    /* window forms: shown on top with the host link's opacity; faded to the bottom (the    \
       pointing part's timer 7) */                                                           \
    X(ShowLayeredOnTop) X(FadeToBottom)

struct SMainWndHooks {
#define PTZ_MAINWND_HOOK_MEMBER(name) std::function<void()> name;
    PTZ_MAINWND_HOOKS(PTZ_MAINWND_HOOK_MEMBER)
#undef PTZ_MAINWND_HOOK_MEMBER

    // Timer 10: runs the program of that name (the idle program).
    std::function<void(const std::string& name)> RunProgram;
    // The pad's push and release (the movement of a device, the pad's power and light
    // codes); the window has already done its own part (idle timer, program stop).
    std::function<void(int code)> StartMove;
    std::function<void(int code)> StopMove;
    // The options sheet on a copy of the settings; true for OK. Without a sheet the
    // procedure runs as after Cancel.
    std::function<bool(CClientSettings& copy)> ShowOptionsSheet;
    // The administrator password typed by the operator; nothing when cancelled.
    std::function<std::optional<std::string>()> AskAdminPassword;
    // The screen position of the pad's top-left corner; without a hook, the window's own.
    std::function<std::optional<QPoint>()> PadScreenPosition;
    // The pad's own region in the pad's coordinates; without a hook, the disc inscribed in
    // the pad host.
    std::function<std::optional<QRegion>()> PadFaceRegion;
    // Commands the window and the forms do not handle themselves (tracking, monitor,
    // calibration); entry is the list entry a menu item stands for (a tracked dome), else
    // -1. True when handled.
    std::function<bool(UINT id, int entry)> Command;
    // Receives everything the sockets read (the device list); null: replies are dropped.
    IClientSocketOwner* devices = nullptr;
};

// Calls a plain hook when it is set.
inline void CallHook(const std::function<void()>& hook)
{
    if (hook)
        hook();
}
