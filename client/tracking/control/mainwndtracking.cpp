/*
 * Connects the tracking control with the main window in both directions. Towards the control, the
 * constructor fills the window's hooks and the device part's position sink with lambdas that call
 * it. Towards the window, the control uses this object as its host, and the host methods pass each
 * request on to the window, the device part or the actions. The lambdas hold a plain pointer to
 * this object, so the destructor takes them out before it destroys anything they use.
 */
#include "client/tracking/control/mainwndtracking.h"

#include "client/actions/mainwndactions.h"
#include "client/controls/rotator.h"
#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "client/tracking/monitor/veskmonitordlg.h"
#include "client/tracking/trackingevents.h"
#include "client/video/camreader.h"

void CRotatorTrackingPad::SetFrameStates(int frame, int sweep)
{
    // The caller may repeat the same states freely: the frame is redrawn only when one of the two
    // has changed.
    if (m_pad.m_nFrameColor == frame && m_pad.m_nSweepColor == sweep)
        return;
    m_pad.m_nFrameColor = frame;
    m_pad.m_nSweepColor = sweep;
    m_pad.DrawStateFrame();
}

void CRotatorTrackingPad::StopSweepTimer()
{
    (void)m_pad.KillTimer(CRotator::kSweepTimer);
}

void CRotatorTrackingPad::SetLightOn(bool on)
{
    m_pad.SetLightOn(on ? 1 : 0);
}

void CRotatorTrackingPad::StartSettleIndicator(int periodSeconds)
{
    // The lower limit comes before the cast, since -1 seconds would turn into 4294967295 as a
    // DWORD.
    m_pad.StartSweep(CRotator::kFrameYellow, CRotator::kFrameGreen, static_cast<DWORD>(std::max(periodSeconds, 0)));
}

SinkHandle CCamManagerCameras::AddSink(const std::string& moniker, const std::string& user, const std::string& password,
                                       DWORD flags, CSampleSink* sink, int frameMode, int resampleWidth,
                                       int resampleHeight)
{
    return m_manager.AddSink(moniker, user, password, flags, sink, frameMode, resampleWidth, resampleHeight);
}

void CCamManagerCameras::RemoveSink(SinkHandle handle)
{
    m_manager.RemoveSink(handle);
}

// ---------------------------------------------------------------------------------------

CMainWndTracking::CMainWndTracking(CTolvaneCliDlg& window, CMainWndDevices& devices, CMainWndActions& actions,
                                   STrackingPlugOptions options)
    : m_window(window), m_devices(devices), m_actions(actions), m_options(std::move(options))
{
    // The poster needs the engine inside the control and the control needs the poster, so both are
    // made first and linked afterwards.
    m_poster = std::make_unique<CTrackingEventPoster>();
    m_control = std::make_unique<CTrackingControl>(*this, m_options.clock);
    m_poster->SetEngine(&m_control->Engine());
    m_control->SetPoster(m_poster.get());
    m_control->SetPad(m_options.pad);
    m_control->SetSettingsSheet(m_options.sheet);
    // A supplied factory replaces the default one, which opens CVeskMonitorDlg as a child of the
    // main window with the same clock as the control.
    if (m_options.monitor) {
        m_control->SetMonitorFactory(m_options.monitor);
    } else {
        IClock* clock = m_options.clock;
        m_control->SetMonitorFactory([this, clock]() -> std::unique_ptr<ITrackingMonitorWindow> {
            return std::make_unique<CVeskMonitorDlg>(&m_window, clock);
        });
    }
    // Supplied cameras are set at once; otherwise the control gets its cameras when the
    // CreateCameraManager hook runs.
    if (m_options.cameras)
        m_control->SetCameras(m_options.cameras);

    SMainWndHooks& hooks = window.Hooks();
    hooks.PrepareCalibrations = [this] {
        // The tweaks are read when the hook runs, not at construction, so they follow the window's
        // state at that time; they are set before Start.
        m_control->Engine().SetTweaks(SEngineTweaks{m_window.State().trackingFlags, m_window.State().trackingBigJump});
        m_control->Start();
    };
    hooks.CreateCameraManager = [this] {
        // Supplied cameras make a manager needless, and a second call must not replace the manager
        // whose adapter the control already uses.
        if (m_options.cameras || m_manager)
            return;
        m_manager = std::make_unique<CMHCamManager>(FALSE, m_options.cameraClock);
        m_managerCameras = std::make_unique<CCamManagerCameras>(*m_manager);
        m_control->SetCameras(m_managerCameras.get());
    };
    hooks.EnableConfiguredTracking = [this] { m_control->EnableTracking(); };
    hooks.DisableTracking = [this] { m_control->DisableTracking(); };
    hooks.ResumeTracking = [this] { m_control->Resume(); };
    hooks.ReturnHomeCheck = [this] { m_control->ReturnHomeCheck(); };
    // Drops the readers of the manager made here only; with supplied cameras m_manager is null and
    // they are left alone.
    hooks.DestroyTrackingMonitor = [this] {
        m_control->DestroyMonitor();
        if (m_manager)
            m_manager->RemoveAll();
    };
    // The tracked domes take a position report first.
    m_previousSink = devices.positionSink;
    // The earlier sink is called second and also gets the status, which the control does not take.
    // It is kept in m_previousSink so that the destructor can put it back.
    devices.positionSink = [this](const std::string& tag, float pan, float tilt, float zoom, int status) {
        m_control->OnDomePosition(tag, pan, tilt, zoom);
        if (m_previousSink)
            m_previousSink(tag, pan, tilt, zoom, status);
    };
}

CMainWndTracking::~CMainWndTracking()
{
    SMainWndHooks& hooks = m_window.Hooks();
    hooks.PrepareCalibrations = nullptr;
    hooks.CreateCameraManager = nullptr;
    hooks.EnableConfiguredTracking = nullptr;
    hooks.DisableTracking = nullptr;
    hooks.ResumeTracking = nullptr;
    hooks.ReturnHomeCheck = nullptr;
    hooks.DestroyTrackingMonitor = nullptr;
    // Puts back the sink found at construction, whatever is installed now. A sink chained in front
    // of this one later must therefore be removed before this object goes.
    m_devices.positionSink = m_previousSink;
    // Needs the control, so it comes before the reset below.
    m_control->DestroyMonitor();
    // The subscriptions go before the readers that feed them, the readers before the
    // engine they call.
    m_control.reset();
    if (m_manager)
        m_manager->RemoveAll();
    // The adapter holds a reference to the manager, so it goes first.
    m_managerCameras.reset();
    m_manager.reset();
    m_poster.reset();
}

std::vector<CMainWndTracking::SDomeMenuEntry> CMainWndTracking::DomeMenuEntries() const
{
    std::vector<SDomeMenuEntry> entries;
    const std::vector<int> domes = m_control->TrackableDomes();
    const std::vector<SControlledCamera>& cams = m_window.Settings().vesk.cams;
    // The command id counts trackable domes, while domes[n] is the index into the settings' camera
    // list. If domes holds 0 and 3, cams[3] gets kCmdDomeControlFirst + 1. Domes beyond
    // kMaxDomeCommands get no entry.
    for (std::size_t n = 0; n < domes.size() && n < std::size_t(kMaxDomeCommands); ++n) {
        const SControlledCamera& dome = cams[std::size_t(domes[n])];
        entries.push_back({kCmdDomeControlFirst + static_cast<UINT>(n), dome.device, dome.control != 0});
    }
    return entries;
}

CClientSettings& CMainWndTracking::Settings() { return m_window.Settings(); }
SMainWndState& CMainWndTracking::State() { return m_window.State(); }
CTimerSet& CMainWndTracking::Timers() { return m_window.Timers(); }
const CClientDeviceList& CMainWndTracking::Devices() { return m_devices.Control().List(); }
int CMainWndTracking::FindDevice(std::string_view name) { return m_devices.Control().FindDevice(name); }

void CMainWndTracking::SendText(const std::string& text, int device)
{
    m_devices.Control().SendText(text, device);
}

void CMainWndTracking::SendCommandWithPassword(int code, int device, const std::string& hash)
{
    m_devices.Control().SendCommandWithPassword(code, device, hash);
}

// The hook is looked up at each call, so one that is filled or replaced later takes effect here.
void CMainWndTracking::StopProgram() { CallHook(m_window.Hooks().StopProgram); }
void CMainWndTracking::CloseCameraMenu() { m_actions.Dispatcher().CloseCameraMenu(); }
void CMainWndTracking::RestartResumeTimer() { CallHook(m_window.Hooks().StartResumeTimer); }
void CMainWndTracking::SetExplicitOff(bool off) { m_actions.Dispatcher().SetExplicitOff(off); }
void CMainWndTracking::RestartIdleTimer() { m_window.RestartIdleTimer(); }
void CMainWndTracking::ClosePresetsWindow() { CallHook(m_window.Hooks().ClosePresetsWindow); }
void CMainWndTracking::RemovePointingHook() { CallHook(m_window.Hooks().RemovePointingHook); }
bool CMainWndTracking::SaveSettings() { return m_window.SaveSettings(); }

std::optional<std::string> CMainWndTracking::CalibrationHash()
{
    // Calling an empty std::function would throw, so a missing provider counts as no hash.
    return m_devices.calibrationHash ? m_devices.calibrationHash() : std::nullopt;
}

namespace mainwndtracking_detail {

// The main window as snapping moves it.
class WindowSnap final : public ISnapWindow {
public:
    WindowSnap(CTolvaneCliDlg& window, CMainWndDevices& devices) : m_window(window), m_devices(devices) {}
    bool CalibrationRunning() const override
    {
        // A calibration counts as running for as long as the device part supplies a hash for it.
        return m_devices.calibrationHash && m_devices.calibrationHash().has_value();
    }
    bool IsVisible() const override { return m_window.isVisible(); }
    // Includes the title bar and borders, as does the position that move() takes for a window, so
    // size and target position match.
    QRect FrameRect() const override { return m_window.frameGeometry(); }
    std::optional<QRect> VisibleBox() const override
    {
        // Qt returns an empty region when no mask is set; SnapCorner then works with the frame's
        // full size.
        const QRegion mask = m_window.mask();
        if (mask.isEmpty())
            return std::nullopt;
        return mask.boundingRect();
    }
    bool SnapSetting() const override { return m_window.Settings().hostLink.snapToWindow != 0; }
    void ShowOnTop() override { CallHook(m_window.Hooks().ShowNonLayeredOnTop); }
    void MoveTo(const QPoint& topLeft) override { m_window.move(topLeft); }
    void Redraw() override { m_window.update(); }

private:
    CTolvaneCliDlg& m_window;
    CMainWndDevices& m_devices;
};

}   // namespace mainwndtracking_detail

void CMainWndTracking::SnapToWindow(const ISnapTarget* target)
{
    // The adapter only lives for this call. The leading colons below are needed because the member
    // of the same name hides the free function.
    mainwndtracking_detail::WindowSnap window(m_window, m_devices);
    ::SnapToWindow(window, target);
}

std::unique_ptr<CMainWndTracking> PlugTracking(CTolvaneCliDlg& window, CMainWndDevices& devices,
                                               CMainWndActions& actions, STrackingPlugOptions options)
{
    // The caller must keep the result: destroying it clears the hooks and ends the tracking.
    return std::make_unique<CMainWndTracking>(window, devices, actions, std::move(options));
}
