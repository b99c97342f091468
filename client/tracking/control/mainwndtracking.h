#pragma once
// The tracking plugged into the main window: CMainWndTracking is the tracking control's
// host over CTolvaneCliDlg, the device part and the actions, owns the camera manager, the
// engine's message poster and the control, and fills the window's tracking hooks:
//   PrepareCalibrations      the domes' run-time state and triangle tables (start-up)
//   CreateCameraManager      the camera manager (start-up)
//   EnableConfiguredTracking subscribes when the settings have tracking on (start-up)
//   DisableTracking          the one entry point of every manual PTZ action
//   ResumeTracking           timer 17, "veskon", the tracking command action
//   ReturnHomeCheck          timer 11
//   DestroyTrackingMonitor   the monitor goes; the camera manager drops every reader
// and puts itself in front of the device part's position sink, so the tracked domes take
// an "rc" report before the other receivers.
//
// Menu commands 32998 (toggle, the pad's light button), 32997 (monitor), 33017 (settings,
// administrator mode) and 33030 + n (one trackable dome each) go to OnCommand.
//
// Threads: the GUI thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/tracking/control/snaptowindow.h"
#include "client/tracking/control/trackcontrol.h"

class CMainWndActions;
class CMainWndDevices;
class CMHCamManager;
class CRotator;
class CTolvaneCliDlg;
class CTrackingEventPoster;

// The pad wrapper as the tracking control uses it.
class CRotatorTrackingPad final : public ITrackingPad {
public:
    explicit CRotatorTrackingPad(CRotator& pad) : m_pad(pad) {}
    void SetFrameStates(int frame, int sweep) override;
    void StopSweepTimer() override;
    void SetLightOn(bool on) override;
    void StartSettleIndicator(int periodSeconds) override;

private:
    CRotator& m_pad;
};

// The camera manager as the tracking control uses it.
class CCamManagerCameras final : public ITrackingCameras {
public:
    explicit CCamManagerCameras(CMHCamManager& manager) : m_manager(manager) {}
    SinkHandle AddSink(const std::string& moniker, const std::string& user, const std::string& password, DWORD flags,
                       CSampleSink* sink, int frameMode, int resampleWidth, int resampleHeight) override;
    void RemoveSink(SinkHandle handle) override;

private:
    CMHCamManager& m_manager;
};

struct STrackingPlugOptions {
    IClock* clock = nullptr;                      // null: the system clock
    IClock* cameraClock = nullptr;                // the camera readers' pacing; null: the system clock
    ITrackingPad* pad = nullptr;                  // not owned; null: no pad
    CTrackingControl::SettingsSheet sheet;        // null: the settings command runs as after Cancel
    // The status monitor; null: CVeskMonitorDlg with the window as parent.
    CTrackingControl::MonitorFactory monitor;
    // The cameras; null: a CMHCamManager made at start-up.
    ITrackingCameras* cameras = nullptr;
};

class CMainWndTracking final : public ITrackingControlHost {
public:
    // Lives no longer than the window, the device part and the actions.
    CMainWndTracking(CTolvaneCliDlg& window, CMainWndDevices& devices, CMainWndActions& actions,
                     STrackingPlugOptions options);
    ~CMainWndTracking() override;

    CTrackingControl& Control() { return *m_control; }
    CMHCamManager* CameraManager() const { return m_manager.get(); }
    bool OnCommand(UINT id) { return m_control->OnCommand(id); }
    // The window's command hook: (command, the list entry of the menu item or -1).
    bool OnMenuCommand(UINT id, int entry) { return m_control->OnMenuCommand(id, entry); }
    // The per-dome menu entries: command, the dome's device, its control flag.
    struct SDomeMenuEntry {
        UINT id;
        std::string device;
        bool checked;
    };
    std::vector<SDomeMenuEntry> DomeMenuEntries() const;

    // After pointing: the main window on top at the lower right of the host camera window
    // (its place only when the host link's snapToWindow is set). In the pad-only form the
    // window's mask gives the visible region.
    void SnapToWindow(const ISnapTarget* target);

    // ITrackingControlHost
    CClientSettings& Settings() override;
    SMainWndState& State() override;
    CTimerSet& Timers() override;
    const CClientDeviceList& Devices() override;
    int FindDevice(std::string_view name) override;
    void SendText(const std::string& text, int device) override;
    void SendCommandWithPassword(int code, int device, const std::string& hash) override;
    void StopProgram() override;
    void CloseCameraMenu() override;
    void RestartResumeTimer() override;
    void SetExplicitOff(bool off) override;
    void RestartIdleTimer() override;
    void ClosePresetsWindow() override;
    void RemovePointingHook() override;
    bool SaveSettings() override;
    std::optional<std::string> CalibrationHash() override;

private:
    CTolvaneCliDlg& m_window;
    CMainWndDevices& m_devices;
    CMainWndActions& m_actions;
    STrackingPlugOptions m_options;
    std::unique_ptr<CTrackingEventPoster> m_poster;
    std::unique_ptr<CMHCamManager> m_manager;
    std::unique_ptr<CCamManagerCameras> m_managerCameras;
    std::unique_ptr<CTrackingControl> m_control;
    std::function<void(const std::string&, float, float, float, int)> m_previousSink;
};

// Plugs the tracking into the window (see CMainWndTracking).
std::unique_ptr<CMainWndTracking> PlugTracking(CTolvaneCliDlg& window, CMainWndDevices& devices,
                                               CMainWndActions& actions, STrackingPlugOptions options = {});
