#pragma once
// CTrackingControl: switches automatic tracking on and off around the tracking engine and
// keeps the tracked domes in order: it subscribes the camera samples of the controlled
// domes, lights the pad while samples flow, stops tracking at every manual PTZ action,
// resumes it through the window's resume timer, sends an idle dome home (timer 11),
// handles the tracking menu commands and steers a dome by its own detections (self
// direction, the `o` frame).
//
// DisableTracking is the one entry point of every manual PTZ action: the pad, the command
// actions, the preset and camera commands, password requests, forwarded commands and the
// window's destruction all reach it (through the window's DisableTracking hook).
//
// `on` is the settings' vesk.on; the window's state flag `tracking` mirrors it.
//
// Frames written here carry the MD5-crypt hash of the dome's password, which the server
// takes as the password: they are never traced.
//
// Threads: the main window's thread only; the engine's reader side queues samples.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/devices/devicelist.h"
#include "client/mainwnd/mainwndstate.h"
#include "client/settings/settingsmodel.h"
#include "client/tracking/trackengine.h"

class CTimerSet;
class IClock;

// Menu commands of the tracking.
inline constexpr UINT kCmdToggleTracking = 32998;
inline constexpr UINT kCmdTrackingMonitor = 32997;
inline constexpr UINT kCmdTrackingSettings = 33017;
inline constexpr UINT kCmdDomeControlFirst = 33030;
// Commands 33030 .. 33030 + kMaxDomeCommands - 1 toggle one trackable dome each.
inline constexpr int kMaxDomeCommands = 64;

// What a tracking subscription asks of the camera manager: information parts only with
// motion data (bits 4 and 7), automatic frame mode, pictures resampled to 1024 x 1024.
inline constexpr DWORD kTrackingSinkFlags = 0x80000090;
inline constexpr int kTrackingFrameMode = 2;
inline constexpr int kTrackingResample = 1024;

// The camera manager as the control uses it (CMHCamManager, or a test's recorder).
class ITrackingCameras {
public:
    virtual ~ITrackingCameras() = default;
    // The subscription's handle, 0 on failure.
    virtual SinkHandle AddSink(const std::string& moniker, const std::string& user, const std::string& password,
                               DWORD flags, CSampleSink* sink, int frameMode, int resampleWidth,
                               int resampleHeight) = 0;
    virtual void RemoveSink(SinkHandle handle) = 0;
};

// The pad wrapper's state frame, sweep timer and light.
class ITrackingPad {
public:
    virtual ~ITrackingPad() = default;
    // The frame and sweep colours; a change redraws the frame, the same values do not.
    virtual void SetFrameStates(int frame, int sweep) = 0;
    virtual void StopSweepTimer() = 0;
    virtual void SetLightOn(bool on) = 0;
    // Frame states 3 and 4 turning with that period from now, timer 1 at 100 ms.
    virtual void StartSettleIndicator(int periodSeconds) = 0;
};

// The status monitor (CVeskMonitorDlg, or a test's recorder).
class ITrackingMonitorWindow {
public:
    virtual ~ITrackingMonitorWindow() = default;
    virtual void Rebuild(const std::vector<SControlledCamera>& cams) = 0;
    virtual void ShowEvent(int dome, int camera, int icon, bool bold) = 0;
    virtual void ShowMonitor() = 0;
};

// What the control needs of the main window and its neighbours.
class ITrackingControlHost {
public:
    virtual ~ITrackingControlHost() = default;
    virtual CClientSettings& Settings() = 0;
    virtual SMainWndState& State() = 0;
    virtual CTimerSet& Timers() = 0;
    // The device list and the frames that go to its entries.
    virtual const CClientDeviceList& Devices() = 0;
    // The device of that name by the device list's rule (a configured server's first, never
    // a datagram namesake of a name a configured server lists or listed); -1 when none.
    virtual int FindDevice(std::string_view name) = 0;
    // Sends "qvn2\n" + text over the entry's socket to its stored address (nothing without
    // a socket).
    virtual void SendText(const std::string& text, int device) = 0;
    virtual void SendCommandWithPassword(int code, int device, const std::string& hash) = 0;
    // The window's neighbours.
    virtual void StopProgram() = 0;
    // Command 33 to the current device and camera-menu mode off.
    virtual void CloseCameraMenu() = 0;
    virtual void RestartResumeTimer() = 0;
    virtual void SetExplicitOff(bool off) = 0;
    virtual void RestartIdleTimer() = 0;
    virtual void ClosePresetsWindow() = 0;
    virtual void RemovePointingHook() = 0;
    virtual bool SaveSettings() = 0;
    // The calibrated dome's hash while a calibration runs.
    virtual std::optional<std::string> CalibrationHash() = 0;
};

struct STrackingSubscription {
    SinkHandle id = 0;
    int dome = 0;
    int camera = 0;   // -1: the dome's own camera
};

// The text of the `o` frame after "qvn2\n": locale-free, the hash last.
std::string FormatFollowFrame(std::string_view device, int x, int y, std::string_view hash);
// The text of the `point` frame after "qvn2\n"; nothing when the rectangle has no size.
std::optional<std::string> FormatPointFrame(std::string_view device, int x, int y, int width, int height,
                                            std::string_view hash);
// MD5-crypt ("$1$", empty salt) of a dome's password; empty when the library refuses.
std::string TrackingPasswordHash(const std::string& password);

class CTrackingControl final : public ISelfDirection,
                               public ITrackingDevices,
                               public ITrackingSender,
                               public ISettleIndicator,
                               public ITrackingMonitor {
public:
    using MonitorFactory = std::function<std::unique_ptr<ITrackingMonitorWindow>()>;
    // The tracking settings sheet on a copy; true for OK.
    using SettingsSheet = std::function<bool(STrackingSettings& copy)>;

    CTrackingControl(ITrackingControlHost& host, IClock* clock = nullptr, CFileLogger* logger = nullptr);
    ~CTrackingControl() override;
    CTrackingControl(const CTrackingControl&) = delete;
    CTrackingControl& operator=(const CTrackingControl&) = delete;

    CTrackingEngine& Engine() { return m_engine; }
    // Not owned; null: no subscriptions (every AddSink fails) / no pad.
    void SetCameras(ITrackingCameras* cameras) { m_cameras = cameras; }
    void SetPad(ITrackingPad* pad) { m_pad = pad; }
    void SetPoster(ITrackingPoster* poster);
    void SetMonitorFactory(MonitorFactory factory) { m_monitorFactory = std::move(factory); }
    void SetSettingsSheet(SettingsSheet sheet) { m_sheet = std::move(sheet); }

    // Makes the domes' run-time state from the settings (start-up, after the settings).
    void Start();

    bool On() const { return m_host.Settings().vesk.on != 0; }
    const std::vector<STrackingSubscription>& Subscriptions() const { return m_subscriptions; }

    void EnableTracking();
    void DisableTracking();
    // Timer 17 (the window has stopped it): on again.
    void Resume();
    void OnToggleTracking();
    // Command 33030 + n; false when n names no trackable dome.
    bool OnToggleDomeControl(int n);
    // The same by the dome's index in the list (a menu item that carries its dome).
    bool OnToggleDomeControlAt(int dome);
    void OnShowMonitor();
    void OnTrackingSettings();
    // The commands above; false for other ids.
    bool OnCommand(UINT id);
    // A menu command with the list entry its item stands for (-1: none): command 33030
    // with an entry toggles that dome.
    bool OnMenuCommand(UINT id, int entry);
    // The domes with followDetections or a used, calibrated monitoring camera, in list order.
    std::vector<int> TrackableDomes() const;

    // Timer 11.
    void ReturnHomeCheck();
    // An "rc" report; the domes whose device is the tag take it.
    void OnDomePosition(std::string_view tag, float pan, float tilt, float zoom);

    // The pointing frame (x, y in pixels of the rectangle) to the current device.
    void SendPointCommand(int x, int y, int width, int height);

    ITrackingMonitorWindow* Monitor() const { return m_monitor.get(); }
    void DestroyMonitor() { m_monitor.reset(); }

    // ISelfDirection
    void FollowDetections(int dome, int width, int height, const VideoRect* rects, int count) override;
    void FollowFrameDetections(int dome, IHostFrameSample* frame) override;
    // ITrackingDevices
    int FindDevice(std::string_view name) override;
    // ITrackingSender
    void SendText(std::string_view text, int device) override;
    // ISettleIndicator
    void StartSettleIndicator(int periodSeconds) override;
    // ITrackingMonitor
    void OnTrackingState(int code, int dome, int camera, bool highlight) override;

private:
    void SetOn(bool on);
    void RebuildMonitor();

    ITrackingControlHost& m_host;
    CTrackingEngine m_engine;
    ITrackingCameras* m_cameras = nullptr;
    ITrackingPad* m_pad = nullptr;
    MonitorFactory m_monitorFactory;
    SettingsSheet m_sheet;
    std::unique_ptr<ITrackingMonitorWindow> m_monitor;
    std::vector<STrackingSubscription> m_subscriptions;
};
