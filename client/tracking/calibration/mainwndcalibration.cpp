/*
 * Hooks itself into the window and the device part, keeping the hooks it finds so that calls can
 * be passed on and the destructor can put them back. The menu command leads to OnCalibration,
 * which picks a dome and camera, opens the windows and creates m_step; a set m_step is what marks
 * a calibration as running. Timer ticks, reported positions and the panel's buttons then feed the
 * step, which answers through the host methods further down. EndCalibration undoes the set-up for
 * both outcomes and writes the settings only when asked to save.
 */
#include "client/tracking/calibration/mainwndcalibration.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>

#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "client/tracking/calibration/calibrationgrid.h"
#include "client/tracking/calibration/veskgridwnd.h"
#include "client/tracking/calibration/wizardpanel.h"
#include "client/tracking/control/mainwndtracking.h"
#include "platform/ui/qt/prompt.h"

CMainWndCalibration::CMainWndCalibration(CTolvaneCliDlg& window, CMainWndDevices& devices,
                                         CMainWndTracking* tracking, SCalibrationPlugOptions options)
    : m_window(window), m_devices(devices), m_tracking(tracking), m_options(std::move(options))
{
    SMainWndHooks& hooks = window.Hooks();
    // Stays installed between calibrations; without a step a tick does nothing.
    hooks.CalibrationStep = [this] {
        if (m_step)
            (void)m_step->OnTimer();
    };
    // The destructor puts this copy back over whatever the hook holds by then, so parts that wrap
    // Command after this one have to be gone before it.
    m_previousCommand = hooks.Command;
    hooks.Command = [this](UINT id, int entry) {
        if (OnCommand(id))
            return true;
        return m_previousCommand ? m_previousCommand(id, entry) : false;
    };
    m_previousSink = devices.positionSink;
    // The earlier receiver is served first and for every position, so a running calibration takes
    // nothing away from it.
    devices.positionSink = [this](const std::string& tag, float pan, float tilt, float zoom, int status) {
        if (m_previousSink)
            m_previousSink(tag, pan, tilt, zoom, status);
        if (m_step)
            m_step->OnPosition(tag, pan, tilt, zoom, status);
    };
    m_previousHash = devices.calibrationHash;
    // Here the step replaces the earlier source instead of adding to it: m_previousHash is asked
    // only while no step exists.
    devices.calibrationHash = [this]() -> std::optional<std::string> {
        if (m_step)
            return m_step->PasswordHash();
        return m_previousHash ? m_previousHash() : std::nullopt;
    };
}

CMainWndCalibration::~CMainWndCalibration()
{
    // The installed lambdas capture this, so they are taken out before the members they use are
    // destroyed.
    SMainWndHooks& hooks = m_window.Hooks();
    hooks.CalibrationStep = nullptr;
    hooks.Command = m_previousCommand;
    m_devices.positionSink = m_previousSink;
    m_devices.calibrationHash = m_previousHash;
    m_window.Timers().KillTimer(kTimerCalibration);
    // The step was handed this object as its host, so it goes while the windows it reaches through
    // it are still there.
    m_step.reset();
    // A QPointer turns null once its widget is destroyed elsewhere, and deleting null does
    // nothing. The deletion is immediate because the picture windows hold this object as their
    // host and must not outlive it.
    delete m_domeFrame.data();
    delete m_monitorFrame.data();
    delete m_grid.data();
    delete m_panel.data();
}

// Returns true for the calibration command even when one is already running and nothing happens,
// so the command is not offered to the earlier hook.
bool CMainWndCalibration::OnCommand(UINT id)
{
    if (id != ID_CALIBRATION)
        return false;
    OnCalibration();
    return true;
}

void CMainWndCalibration::ApplyWindowLook()
{
    // With the hook filled, the whole look is left to it; otherwise only the device list follows
    // the settings.
    if (m_window.Hooks().ApplyWindowOptions) {
        m_window.Hooks().ApplyWindowOptions();
        return;
    }
    if (QComboBox* combo = m_window.DeviceCombo())
        combo->setHidden(m_window.Settings().deviceList == 0);
}

void CMainWndCalibration::OnCalibration()
{
    // A second start would overwrite m_saved with the temporary look and lose track of the open
    // windows.
    if (m_step)
        return;
    CTimerSet& timers = m_window.Timers();
    // Stopped before the selection opens; both ways out below start it again.
    timers.KillTimer(kTimerReturnHome);
    DeviceCapabilityLookup lookup = [this](const std::string& device) -> std::optional<std::int32_t> {
        const int index = FindDevice(device);
        if (index < 0)
            return std::nullopt;
        return DeviceCapability(index);
    };
    // A filled select hook replaces the modal dialog and has to return a choice of the same kind.
    const std::optional<SCalibrationChoice> choice =
        m_options.select ? m_options.select(&m_window, m_window.Settings().vesk, lookup)
                         : RunCalibrationSelectDialog(&m_window, m_window.Settings().vesk, lookup);
    std::vector<SControlledCamera>& cams = m_window.Settings().vesk.cams;
    // The choice holds plain indices, so it is checked before use, the dome first because the
    // camera test reads cams at that index. With one dome that has one camera, dome 0 and camera 0
    // pass, while camera 1 ends here.
    if (!choice || choice->dome < 0 || std::size_t(choice->dome) >= cams.size() || choice->camera < 0 ||
        std::size_t(choice->camera) >= cams[std::size_t(choice->dome)].controlling.size()) {
        // The domes go on returning home after a cancelled selection.
        timers.SetTimer(kTimerReturnHome, kReturnHomePeriodMs);
        return;
    }
    // Reached only with a valid choice, so a cancelled selection leaves tracking as it was.
    // EndCalibration calls the counterpart, EnableConfiguredTracking.
    CallHook(m_window.Hooks().DisableTracking);
    timers.KillTimer(kTimerResume);
    if (!m_window.isVisible() && !m_window.State().startHidden)
        m_window.show();

    // Both are references into the settings, so the control type set below lands there directly
    // and EndCalibration(true) writes it out with the rest.
    SControlledCamera& dome = cams[std::size_t(choice->dome)];
    SControllingCamera& camera = dome.controlling[std::size_t(choice->camera)];
    camera.controlType = choice->type;

    const QScreen* screen = m_window.screen() ? m_window.screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Two 4:3 pictures share the width, with the grid below the left one. A width of 1920 gives
    // half = 960 and h = 720, and a grid of 480 by 360. The second picture takes W - half, so an
    // odd width loses no column: 1367 splits into 683 and 684.
    const int W = area.width();
    const int half = W / 2;
    const int h = half * 3 / 4;
    const QPoint origin = area.topLeft();

    m_domeFrame = new CVideoFrameWnd(this, &m_window, QRect(origin, QSize(half, h)), QString::fromStdString(dome.cam));
    if (m_options.pointing)
        m_domeFrame->Video().SetPointingWriter(m_options.pointing);
    (void)m_domeFrame->Video().Subscribe(dome.mk, dome.userControlled, dome.passControlled, 1);
    // The cross position is a fraction of the picture: offsets of zero put it in the middle. This
    // one stays put, while PlaceCross moves the cross in the other picture.
    m_domeFrame->Video().SetCross(0.5f + dome.centerOffX, 0.5f + dome.centerOffY);
    m_domeFrame->show();

    // Name and moniker come from the camera entry, but the user and password passed to Subscribe
    // come from the dome entry.
    m_monitorFrame = new CVideoFrameWnd(this, &m_window, QRect(origin + QPoint(half, 0), QSize(W - half, h)),
                                        QString::fromStdString(camera.name));
    if (m_options.pointing)
        m_monitorFrame->Video().SetPointingWriter(m_options.pointing);
    (void)m_monitorFrame->Video().Subscribe(camera.mk, dome.userControlling, dome.passControlling, 1);
    m_monitorFrame->show();

    m_grid = new CVeskGridWnd(&m_window);
    m_grid->setGeometry(QRect(origin + QPoint(0, h), QSize(W / 4, W * 3 / 16)));
    // A negative index means the dome's device is not listed; the grid is then drawn unmirrored.
    const int device = FindDevice(dome.device);
    m_grid->SetMirrored(device >= 0 && CalibrationPanMirrored(DeviceCapability(device)));
    m_grid->show();

    CClientSettings& settings = m_window.Settings();
    // Taken before the three settings are overwritten and before the window grows for the panel,
    // since EndCalibration restores from it.
    m_saved = SSavedWindow{settings.caption, settings.deviceList, settings.showToolbar, m_window.geometry()};
    settings.caption = 1;
    settings.deviceList = 0;
    settings.showToolbar = 0;
    ApplyWindowLook();

    m_panel = new CCalibrationWizardPanel(&m_window);
    m_panel->onBack = [this] { OnCalibrationBack(); };
    m_panel->onNext = [this] { OnCalibrationNext(); };
    m_panel->onCancel = [this] { OnCalibrationCancel(); };
    m_panel->adjustSize();
    const QWidget* pad = m_window.PadHost();
    // QRect::right() is the last column inside the rectangle, hence the + 1: a pad at 10 that is
    // 300 wide ends at 309, and the margin starts at 310.
    const int left = pad ? pad->geometry().right() + 1 + kTemplateMargin : m_window.width();
    const int top = pad ? pad->geometry().top() : 0;
    m_panel->move(left, top);
    m_panel->show();
    // Only ever enlarges the window, to what the panel needs.
    const QSize grown(std::max(m_window.width(), left + m_panel->width() + kTemplateMargin),
                      std::max(m_window.height(), top + m_panel->height()));
    m_window.resize(grown);
    // Uses the outer frame, borders included, so that the window's right edge meets the middle of
    // the area: a 500 wide frame on 1920 goes to 460.
    m_window.move(origin.x() + half - m_window.frameGeometry().width(), origin.y() + h);

    timers.SetTimer(kTimerCalibration, kCalibrationPeriodMs);
    // Created after the windows, because the host methods silently skip a window that does not
    // exist and its first instruction or cross would be lost.
    m_step = std::make_unique<CCalibrationStep>(*this, choice->dome, choice->camera);
    (void)m_step->Start();
    timers.SetTimer(kTimerReturnHome, kReturnHomePeriodMs);
}

void CMainWndCalibration::OnCalibrationBack()
{
    if (m_step)
        (void)m_step->Back();
}

void CMainWndCalibration::OnCalibrationNext()
{
    // Zero from Next means the last point is done; other results leave the wizard open. Next has
    // returned by the time EndCalibration destroys the step.
    if (m_step && m_step->Next() == 0)
        EndCalibration(true);
}

void CMainWndCalibration::OnCalibrationCancel()
{
    if (m_step)
        EndCalibration(false);
}

void CMainWndCalibration::EndCalibration(bool save)
{
    if (!m_step)
        return;
    m_window.Timers().KillTimer(kTimerCalibration);
    (void)m_step->End();
    // The pictures leave the camera manager now; the manager may go before the deferred
    // deletion runs.
    for (CVideoFrameWnd* frame : {m_domeFrame.data(), m_monitorFrame.data()})
        if (frame)
            frame->Video().CloseVideo();
    // The panel's own button may be the caller: the windows go once it has returned.
    for (QWidget* w : {static_cast<QWidget*>(m_domeFrame.data()), static_cast<QWidget*>(m_monitorFrame.data()),
                       static_cast<QWidget*>(m_panel.data()), static_cast<QWidget*>(m_grid.data())}) {
        // Hidden at once because the deletion waits for the event loop.
        if (w) {
            w->hide();
            w->deleteLater();
        }
    }
    // Cleared now, so that a new calibration or the destructor does not touch windows already due
    // for deletion.
    m_domeFrame.clear();
    m_monitorFrame.clear();
    m_panel.clear();
    m_grid.clear();

    // Has to come before SaveSettings, or the temporary look would be written to the
    // configuration.
    CClientSettings& settings = m_window.Settings();
    settings.caption = m_saved.caption;
    settings.deviceList = m_saved.deviceList;
    settings.showToolbar = m_saved.showToolbar;
    ApplyWindowLook();
    if (m_window.Hooks().RelayoutKeepingPad)
        m_window.Hooks().RelayoutKeepingPad();
    else
        m_window.setGeometry(m_saved.geometry);

    // From here the position and hash hooks serve only the earlier receivers, and OnCalibration
    // accepts a new start.
    m_step.reset();
    CallHook(m_window.Hooks().EnableConfiguredTracking);
    if (save)
        (void)m_window.SaveSettings();
}

// --- ICalibrationHost ------------------------------------------------------------------

CClientSettings& CMainWndCalibration::Settings()
{
    return m_window.Settings();
}

int CMainWndCalibration::FindDevice(const std::string& name)
{
    return m_devices.Control().FindDevice(name);
}

// An index outside the list gives -1 instead of reading past its end.
std::int32_t CMainWndCalibration::DeviceCapability(int device)
{
    const CClientDeviceList& list = m_devices.Control().List();
    if (device < 0 || std::size_t(device) >= list.Size())
        return -1;
    return list[std::size_t(device)].capability;
}

void CMainWndCalibration::SelectDevice(int device)
{
    m_devices.Control().SelectDevice(device);
}

void CMainWndCalibration::SendText(const std::string& text, int device)
{
    m_devices.Control().SendText(text, device);
}

void CMainWndCalibration::SetInstruction(const std::string& text)
{
    if (m_panel)
        m_panel->SetInstruction(QString::fromStdString(text));
}

void CMainWndCalibration::SetButtons(bool backEnabled, bool nextEnabled, bool nextIsDone)
{
    if (m_panel)
        m_panel->SetButtons(backEnabled, nextEnabled, nextIsDone);
}

void CMainWndCalibration::PlaceCross(float x, float y)
{
    if (m_monitorFrame)
        m_monitorFrame->Video().SetCross(x, y);
}

void CMainWndCalibration::SetGridPoints(const std::vector<SFPoint>& panTilt)
{
    if (m_grid)
        m_grid->SetPoints(panTilt);
}

void CMainWndCalibration::SetGridPosition(float pan, float tilt)
{
    if (m_grid)
        m_grid->SetPosition(pan, tilt);
}

// Any answer other than Yes counts as no.
bool CMainWndCalibration::AskErasePrevious()
{
    return PromptMessage(&m_window, QStringLiteral("Erase previous calibration data?"), MB_YESNO | MB_ICONQUESTION) ==
           IDYES;
}

void CMainWndCalibration::ShowMessage(const std::string& text)
{
    (void)PromptMessage(&m_window, QString::fromStdString(text), MB_OK | MB_ICONWARNING);
}

void CMainWndCalibration::PrepareTriangles(int dome, int camera)
{
    if (m_tracking)
        m_tracking->Control().Engine().PrepareMonitor(dome, camera);
}

// --- IVideoWndHost ---------------------------------------------------------------------

CMHCamManager* CMainWndCalibration::GetCamManager()
{
    // A host given in the options decides alone: if its manager is null, the tracking's is not
    // tried.
    if (m_options.video)
        return m_options.video->GetCamManager();
    return m_tracking ? m_tracking->CameraManager() : nullptr;
}

IHostVideoObject* CMainWndCalibration::GetHostVideoObject()
{
    return m_options.video ? m_options.video->GetHostVideoObject() : nullptr;
}

std::unique_ptr<CMainWndCalibration> PlugCalibration(CTolvaneCliDlg& window, CMainWndDevices& devices,
                                                     CMainWndTracking* tracking, SCalibrationPlugOptions options)
{
    return std::make_unique<CMainWndCalibration>(window, devices, tracking, std::move(options));
}
