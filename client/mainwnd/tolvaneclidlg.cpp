/*
 * Runs the client's main window from start-up to shutdown. OnInitDialog works once through a fixed
 * order: component check, settings, sockets, timers. After that, work arrives through OnTimer,
 * OnCommand, Qt's window events and the socket callbacks, and most of it is passed on to the hook
 * table. The path methods share m_settings and m_state, and m_started, m_closing and m_destroyed
 * tell them which phase the window is in. OnSettings suspends whatever depends on the settings,
 * lets the sheet edit a copy, then starts it again. An ordinary close passes CloseByRule and a
 * forced one skips it; both end in CloseClient, which runs OnDestroy if start-up got past the
 * component check.
 */
#include "client/mainwnd/tolvaneclidlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client/mainwnd/aboutdlg.h"
#include "client/mainwnd/adminpassdlg.h"
#include "client/mainwnd/demosettings.h"
#include "client/mainwnd/devicecombo.h"
#include "client/mainwnd/mainwndart.h"
#include "client/mainwnd/mainwndresources.h"
#include "client/mainwnd/modulecheck.h"
#include "client/mainwnd/tweaks.h"
#include "client/registrykey.h"
#include "client/settings/registryimport.h"
#include "client/tracemark.h"
#include "trace/trace.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/base/textconv.h"
#include "platform/ui/qt/prompt.h"
#include "platform/ui/qt/trayicon.h"

namespace {

// Platforms that cannot make a window translucent: fading and alpha stay off there.
bool PlatformHasWindowOpacity()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal") &&
           platform != QLatin1String("vnc");
}

}  // namespace

// The clamp is done in 64 bits and the cast comes last. Casting first would turn -5 into
// 4294967291, which would then be held to the longest period instead of the shortest.
UINT TimerPeriodFromMs(std::int64_t ms)
{
    return static_cast<UINT>(std::clamp<std::int64_t>(ms, CTimerSet::kMinPeriodMs, CTimerSet::kMaxPeriodMs));
}

// A setting of 30 becomes 30000 ms, which TimerPeriodFromMs then holds to the table's range. The +
// 1 in the limit makes up for the truncating division: the largest second count still multiplies
// to more than kMaxPeriodMs, so the final clamp can reach the exact maximum.
UINT TimerPeriodFromSeconds(std::int64_t seconds)
{
    // Clamped before multiplying, so no value of the setting can overflow.
    const std::int64_t limit = CTimerSet::kMaxPeriodMs / 1000 + 1;
    return TimerPeriodFromMs(std::clamp<std::int64_t>(seconds, -limit, limit) * 1000);
}

// Walks the longer text to its end and gathers the differing bits without leaving early. "ab"
// against "ac" gives 0x62 ^ 0x63 = 1, so the result is false. The running time still depends on
// the longer length.
bool ConstantTimeEquals(const std::string& a, const std::string& b)
{
    const std::size_t length = std::max(a.size(), b.size());
    // Unequal sizes count as a difference from the start. Bytes past the end of the shorter text
    // read as 0, so without this a text would equal itself followed by zero bytes.
    unsigned difference = a.size() == b.size() ? 0U : 1U;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char left = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char right = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        difference |= static_cast<unsigned>(left ^ right);
    }
    return difference == 0;
}

// The initialisers of m_clock and m_programFolder read m_env, and m_timers takes m_clock, so these
// members must stay declared in this order in the class. The constructor only builds the controls
// and reads the tweaks; settings, sockets and timers wait for Create.
CTolvaneCliDlg::CTolvaneCliDlg(SMainWndEnvironment environment, QWidget* parent)
    : CResDialog(MainWndResources(), IDD_TOLVANECLI_DIALOG, parent),
      m_env(std::move(environment)),
      m_clock(m_env.clock ? *m_env.clock : static_cast<IClock&>(SystemClock::Instance())),
      m_programFolder(m_env.programFolder.empty() ? ::ProgramFolder() : m_env.programFolder),
      m_timers(m_clock, [this](UINT_PTR id) { OnTimer(id); }, this),
      m_messages(this)
{
    setObjectName("TolvaneCliDlg");
    setWindowTitle(Caption());
    setWindowIcon(TrayIcon());   // the application icon (resource 128)
    const STrackingTweaks tweaks = ReadTrackingTweaks(JoinPath(m_programFolder, kTweaksFileName));
    m_state.trackingFlags = tweaks.flags;
    m_state.trackingBigJump = tweaks.bigJump;

    // The template's places: the combo box above the pad, both at the left margin. The
    // layout measures its margins from them once and places both itself afterwards.
    m_combo = Register(IDC_DEVICE_COMBO, new CDeviceComboBox(this));
    // Both controls are children of the dialog and Qt deletes them with it; m_combo and m_padHost
    // are plain pointers that must not be deleted here.
    m_padHost = Register(IDC_PAD, new QWidget(this));
    const int comboHeight = m_combo->sizeHint().height();
    m_combo->setGeometry(kTemplateMargin, kTemplateMargin, kTemplatePadSide, comboHeight);
    m_padHost->setGeometry(kTemplateMargin, 2 * kTemplateMargin + comboHeight, kTemplatePadSide, kTemplatePadSide);
    // With a combo box 24 high, the pad starts at 2 * 4 + 24 = 32 and ends at 192, and the height
    // of 160 + 24 + 12 = 196 leaves the bottom margin of 4. The width is 160 + 8 = 168.
    resize(kTemplatePadSide + 2 * kTemplateMargin, kTemplatePadSide + comboHeight + 3 * kTemplateMargin);
}

// Clears the alive flag first, so that a queued call holding a copy of it does not touch the
// window. The timers stop before the sockets go, and the sockets are freed here because they hold
// a reference to this object as their owner.
CTolvaneCliDlg::~CTolvaneCliDlg()
{
    *m_alive = false;
    m_timers.KillAll();
    ReleaseHostVideoClientObjects(m_hostVideo);
    m_sockets.reset();
}

// OnInitDialog returns TRUE even when the component check fails, so the run flag is what tells the
// caller the outcome. A second call does not start anything again and just returns the current
// flag.
bool CTolvaneCliDlg::Create()
{
    (void)OnInitDialog();
    return m_state.run;
}

BOOL CTolvaneCliDlg::OnInitDialog()
{
    if (m_initRan)
        return TRUE;
    m_initRan = true;

    // 1-2: framework set-up; the hidden owner of the tray form, never shown.
    (void)CResDialog::OnInitDialog();
    // The tool window has no parent, so m_toolOwner alone owns it.
    m_toolOwner = std::make_unique<QWidget>(nullptr, Qt::Tool);
    m_toolOwner->resize(10, 10);
    m_toolOwner->setWindowIcon(windowIcon());
    // 3-4: the instance link; the mailslot messages have no counterpart here.
    CallHook(m_hooks.StartInstanceLink);
    // 5-7
    TraceMark(".", "CTolvaneCliDlg::OnInitDialog", "TolvaneCliDlg", 2212);
    m_layeredAvailable = PlatformHasWindowOpacity();
    // 8-9: pad edge, margins, toolbar and tooltips; About and Settings live in the context
    // menu and the tray.
    CallHook(m_hooks.CreateLayout);

    // 10: the component check.
    if (!CheckModules(m_programFolder)) {
        (void)PromptMessageId(this, MainWndResources(), IDS_MODULES_MISSING, MB_OK | MB_ICONERROR);
        // m_started is still false on this path. CloseClient will therefore skip OnDestroy, and
        // neither the position nor the settings are written by a start that never loaded them.
        m_state.run = false;
        // The base class's done is called directly because accept and reject are overridden to
        // apply the close rule, which could refuse to end the dialog.
        QDialog::done(IDCANCEL);
        return TRUE;
    }
    m_started = true;

    // 11-12: start-up options, the legacy import, the settings file.
    m_location = SettingsLocation::Default(m_options.config);
    // Replaces the default folder, so a folder given through the environment also applies to the
    // settings file's location.
    m_location.programFolder = m_programFolder;
    // The import goes into m_settings before the settings file is read into the same object.
    // Swapping the two would let old registry values replace those of the file.
    if (m_env.importRegistry) {
        SImportedWindowState window;
        ImportRegistrySettings(m_settings, window);
        // A coordinate the registry does not hold leaves the state's own value in place.
        m_state.x = window.x.value_or(m_state.x);
        m_state.y = window.y.value_or(m_state.y);
        m_state.contextMenuOnRightClick = window.mainWindowContextMenu != 0;
    }
    SettingsFileResult loaded;
    const BOOL storeMade = SerializeConfig(m_settings, FALSE, m_location, &loaded);
    // A file that does not load, or no store to read it, leaves the defaults in force: the
    // operator hears of it once, queued so the window is up first. The user-folder notice
    // is only traced.
    if ((!storeMade || loaded.unreadable) && !loaded.message.empty())
        m_messages.Post(Utf8ToUtf16(loaded.message));
    // Kept for OnDestroy, which does not write the file while this is set; a successful
    // SaveSettings clears it.
    m_settingsUnread = loaded.unreadable;
    // -1 stands for an option that was not given. Any other value wins over the imported position,
    // so this must follow the import.
    if (m_options.x != -1)
        m_state.x = m_options.x;
    if (m_options.y != -1)
        m_state.y = m_options.y;

    // 13-15
    if (m_options.minimized && HidesInTray())
        m_state.startHidden = true;
    CallHook(m_hooks.EnableToolbarButtons);
    CallHook(m_hooks.ApplyWindowOptions);
    // Without a password there is nothing to ask for, so administrator mode is on from the start.
    // The test needs the loaded settings.
    if (m_settings.access.adminPass.empty())
        m_state.adminMode = true;

    // 16: the sockets, their first step at once, then every 5 s.
    m_sockets = std::make_unique<CClientSockets>(*this, m_settings.net);
    if (m_env.resolver)
        m_sockets->SetResolver(m_env.resolver);
    m_sockets->CreateSockets();
    // Called directly because the timer's first tick only comes after 5000 ms.
    ServersStep();
    m_timers.SetTimer(kTimerServers, kServerPeriodMs);

    // 17-18
    if (m_settings.nivoKeys.use)
        m_timers.SetTimer(kTimerKeyServer, TimerPeriodFromMs(m_settings.nivoKeys.pollPeriod));
    StartHostKeyReaders();
    CallHook(m_hooks.OpenInputDevices);
    RestartIdleTimer();
    CallHook(m_hooks.StartResumeTimer);

    // 19-22
    CallHook(m_hooks.DisablePadAndToolbar);
    if (m_settings.hostLink.use)
        CallHook(m_hooks.StartMailslotReader);
    CallHook(m_hooks.RegisterHotKeys);
    CallHook(m_hooks.PrepareCalibrations);
    CallHook(m_hooks.CreateCameraManager);

    // 23: the host video objects, either of which may be missing.
    char clientName[40];
    // The process id keeps the names of clients running side by side apart: process 4321 gives
    // VeyraClient_4321. The longest result is 12 characters plus an 11-character int and the
    // terminator, 24 bytes of the 40.
    std::snprintf(clientName, sizeof clientName, "VeyraClient_%d", static_cast<int>(::getpid()));
    setProperty("clientName", QString::fromLatin1(clientName));
    m_hostVideo = CreateHostVideoClientObjects();

    // 24-26
    m_timers.SetTimer(kTimerReturnHome, kReturnHomePeriodMs);
    CallHook(m_hooks.EnableConfiguredTracking);
    // Hiding still works while startHidden is set, since setVisible only blocks showing.
    if (m_state.startHidden)
        hide();
    CallHook(m_hooks.ClearPadIdle);
    m_timers.SetTimer(kTimerPadIdle, kPadIdlePeriodMs);
    CallHook(m_hooks.CopyVirtualJoystickUse);
    return TRUE;
}

// Serves both start-up and the end of OnSettings. When the keys are switched off it returns
// without stopping anything, so a caller that restarts must have stopped the readers and killed
// the timer first, as OnSettings does.
void CTolvaneCliDlg::StartHostKeyReaders()
{
    if (!m_settings.mhKeys.use)
        return;
    CallHook(m_hooks.StartHostKeyReaders);
    m_timers.SetTimer(kTimerHostKeys, TimerPeriodFromMs(m_settings.mhKeys.pollPeriod));
}

void CTolvaneCliDlg::RestartIdleTimer()
{
    // Killed before the test, so that a timer from an earlier call does not survive when autoStart
    // is now off or a program window is open. m_programRunWnd is a QPointer and turns null by
    // itself when that window is deleted.
    m_timers.KillTimer(kTimerIdle);
    if (m_programRunWnd || !m_settings.programs.autoStart)
        return;
    m_timers.SetTimer(kTimerIdle, TimerPeriodFromSeconds(m_settings.programs.timeout));
}

// The program is stopped before the move begins, so the two do not overlap. The idle timer stays
// off until StopMove sets it again, which means each StartMove needs its StopMove or no idle
// program will start.
void CTolvaneCliDlg::StartMove(int code)
{
    CallHook(m_hooks.StopProgram);
    m_timers.KillTimer(kTimerIdle);
    if (m_hooks.StartMove)
        m_hooks.StartMove(code);
}

void CTolvaneCliDlg::StopMove(int code)
{
    RestartIdleTimer();
    CallHook(m_hooks.StartResumeTimer);
    if (m_hooks.StopMove)
        m_hooks.StopMove(code);
}

void CTolvaneCliDlg::ServersStep()
{
    CallHook(m_hooks.ExpireDevices);
    // There are no sockets until start-up has created them; a call before that only runs the
    // expiry.
    if (m_sockets)
        m_sockets->Timer2Step();
}

// Repeating timers just run their hook and keep going. One-shot timers are killed before their
// hook is called, so a hook may set the same timer again; killing afterwards would undo that. An
// unknown id is ignored.
void CTolvaneCliDlg::OnTimer(UINT_PTR id)
{
    switch (id) {
    case kTimerMove:
        CallHook(m_hooks.MovementStep);
        break;
    case kTimerServers:
        ServersStep();
        break;
    case kTimerKeyServer:
        CallHook(m_hooks.PollKeyServer);
        break;
    case kTimerHostKeys:
        CallHook(m_hooks.PollHostKeys);
        break;
    case kTimerKeyHeld:
        CallHook(m_hooks.KeyHeldStep);
        break;
    case kTimerWheel:
        // The actions part releases the wheel's move; without it the timer only stops.
        m_timers.KillTimer(kTimerWheel);
        CallHook(m_hooks.WheelTimer);
        break;
    case kTimerPointing:
        // A disabled window (a modal dialog is open) waits for the next tick.
        if (isEnabled()) {
            // The kill sits inside the test on purpose: while the window is disabled the timer
            // keeps ticking, and the timeout is delivered on the first tick after it is enabled
            // again.
            m_timers.KillTimer(kTimerPointing);
            CallHook(m_hooks.PointingTimeout);
        }
        break;
    case kTimerCover:
        m_timers.KillTimer(kTimerCover);
        CallHook(m_hooks.CoverTimeout);
        break;
    case kTimerInput:
        CallHook(m_hooks.PollInputDevices);
        break;
    case kTimerIdle:
        m_timers.KillTimer(kTimerIdle);
        // The timer is already gone here, so the program is started once per idle period. The next
        // period begins when RestartIdleTimer is called, for example by StopMove.
        if (!m_programRunWnd && m_hooks.RunProgram)
            m_hooks.RunProgram(m_settings.programs.autoProg);
        break;
    case kTimerReturnHome:
        CallHook(m_hooks.ReturnHomeCheck);
        break;
    case kTimerCalibration:
        CallHook(m_hooks.CalibrationStep);
        break;
    case kTimerPadIdle:
        m_timers.KillTimer(kTimerPadIdle);
        CallHook(m_hooks.MarkPadIdle);
        break;
    case kTimerResume:
        m_timers.KillTimer(kTimerResume);
        // Tracking may have come back while the timer was running; then there is nothing to
        // resume.
        if (!m_state.tracking)
            CallHook(m_hooks.ResumeTracking);
        break;
    case kTimerPositionReceiver:
        m_timers.KillTimer(kTimerPositionReceiver);
        CallHook(m_hooks.DropOwnPositionReceiver);
        break;
    case kTimerAnnouncements:
        // The hook sets the timer again for the next held announcement, or kills it.
        m_timers.KillTimer(kTimerAnnouncements);
        CallHook(m_hooks.MergeHeldAnnouncement);
        break;
    default:
        break;
    }
}

bool CTolvaneCliDlg::OnCommand(UINT id)
{
    switch (id) {
    case ID_SETTINGS:
        OnSettings();
        return true;
    case ID_LOAD_DEMO:
        OnLoadDemoSettings();
        return true;
    case ID_ADMIN_MODE:
        OnAdministratorMode();
        return true;
    default:
        return m_hooks.Command ? m_hooks.Command(id, -1) : false;
    }
}

// Needs administrator mode and a started, not yet closed window. Between suspending and resuming
// there must be no early return, or the hot keys, input devices and timers would stay off after
// the sheet closes.
void CTolvaneCliDlg::OnSettings()
{
    if (!m_state.adminMode || !m_started || m_destroyed)
        return;
    // 1: the sheet works on a copy.
    CallHook(m_hooks.ClosePresetsWindow);
    // Cancel simply drops the copy, and m_settings stays as it was.
    CClientSettings copy = m_settings;

    // 2: suspend what depends on the settings.
    m_timers.KillTimer(kTimerPadIdle);
    CallHook(m_hooks.RemovePointingHook);
    if (isVisible())
        CallHook(m_hooks.ShowNonLayeredOnTop);
    CallHook(m_hooks.UnregisterHotKeys);
    CallHook(m_hooks.ReleaseInputDevices);
    m_timers.KillTimer(kTimerKeyServer);
    CallHook(m_hooks.ReleaseKeyServer);
    CallHook(m_hooks.StopHostKeyReaders);
    m_timers.KillTimer(kTimerHostKeys);
    m_timers.KillTimer(kTimerIdle);
    CallHook(m_hooks.StopProgram);
    CallHook(m_hooks.DisableTracking);
    m_timers.KillTimer(kTimerResume);

    // 3: OK takes the copy back and restarts the devices and the sockets.
    const bool ok = m_hooks.ShowOptionsSheet ? m_hooks.ShowOptionsSheet(copy) : false;
    if (ok) {
        // Read before the move below overwrites it; the tray icon is only updated when the setting
        // really changed.
        const BOOL trayBefore = m_settings.minimizeToTray;
        m_settings = std::move(copy);
        CallHook(m_hooks.UpdateToolbarButtons);
        CallHook(m_hooks.RelayoutKeepingPad);
        CallHook(m_hooks.RedrawPad);
        CallHook(m_hooks.EndKeyMoves);
        CallHook(m_hooks.EmptyDevices);
        m_combo->clear();
        if (m_sockets) {
            // The new network settings must reach the sockets before CreateSockets builds from
            // them.
            m_sockets->SetSettings(m_settings.net);
            m_sockets->CreateSockets();
        }
        (void)SaveSettings();
        if (m_settings.minimizeToTray != trayBefore)
            CallHook(m_hooks.UpdateTrayIcon);
    }

    // 4: resume in any case.
    if (m_settings.nivoKeys.use)
        m_timers.SetTimer(kTimerKeyServer, TimerPeriodFromMs(m_settings.nivoKeys.pollPeriod));
    StartHostKeyReaders();
    CallHook(m_hooks.RegisterHotKeys);
    CallHook(m_hooks.OpenInputDevices);
    CallHook(m_hooks.StopProgram);
    RestartIdleTimer();
    CallHook(m_hooks.StartResumeTimer);
    CallHook(m_hooks.ClearPadIdle);
    CallHook(m_hooks.RedrawPad);
    m_timers.SetTimer(kTimerPadIdle, kPadIdlePeriodMs);
    CallHook(m_hooks.CopyVirtualJoystickUse);
    // The suspend steps do not stop the mailslot reader, so switching the host link off has to
    // stop it here.
    if (m_settings.hostLink.use)
        CallHook(m_hooks.StartMailslotReader);
    else
        CallHook(m_hooks.StopMailslotReader);
}

// Success takes both a TRUE return and a succeeding result code. Otherwise the result's own
// message is posted, or one built from the path and code when it is empty, and m_settingsUnread
// keeps its value.
bool CTolvaneCliDlg::SaveSettings()
{
    SettingsFileResult result;
    if (SerializeConfig(m_settings, TRUE, m_location, &result) && SUCCEEDED(result.hr)) {
        m_settingsUnread = false;
        return true;
    }
    // The operator must not believe the settings were kept.
    TRACE_MESSAGE("error", "settings not saved (0x%08X)\n", static_cast<unsigned>(result.hr));
    std::string text = result.message;
    if (text.empty()) {
        char code[16];
        // The cast to unsigned prints a negative code as eight hex digits, such as 0x80004005.
        // With the prefix and terminator that takes 11 of the 16 bytes.
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result.hr));
        text = "The settings could not be saved to " + result.path + " (" + code + ").";
    }
    m_messages.Post(Utf8ToUtf16(text));
    return false;
}

// Works as a toggle. Leaving the mode needs no password, and entering it needs none if none is
// set.
void CTolvaneCliDlg::OnAdministratorMode()
{
    if (m_state.adminMode) {
        m_state.adminMode = false;
    } else if (m_settings.access.adminPass.empty()) {
        m_state.adminMode = true;
    } else {
        std::optional<std::string> typed =
            m_hooks.AskAdminPassword ? m_hooks.AskAdminPassword() : AskAdminPassword(this);
        // No value means the question was cancelled, and the mode stays off. A wrong password has
        // the same result, because this branch is only reached with the mode off.
        if (typed) {
            m_state.adminMode = ConstantTimeEquals(*typed, m_settings.access.adminPass);
            // Wipes the typed password before its memory is released; unlike a plain memset,
            // explicit_bzero is not optimised away.
            explicit_bzero(typed->data(), typed->size());
        }
    }
    CallHook(m_hooks.UpdatePadEnabling);
}

// Works on the live settings, not on a copy as the options sheet does. Nothing is written to the
// settings file here; the save in OnDestroy writes what m_settings holds by then.
void CTolvaneCliDlg::OnLoadDemoSettings()
{
    if (!m_state.adminMode)
        return;
    LoadDemoSettings(m_settings, JoinPath(m_programFolder, kDemoFileName));
}

void CTolvaneCliDlg::OnAbout()
{
    // exec blocks here in its own event loop, so the dialog can live on the stack while the
    // window's timers go on running.
    CClientAboutDlg about(this);
    about.exec();
}

void CTolvaneCliDlg::CloseByRule()
{
    if (m_destroyed)
        return;
    // The right to close is checked before the automation object, so without that right the window
    // is not even hidden.
    if (!m_state.adminMode && !m_settings.access.terminateClient)
        return;
    if (m_automation) {
        hide();
        return;
    }
    CloseClient();
}

void CTolvaneCliDlg::ForceClose()
{
    CloseClient();
}

// The first call does the work and later ones return at once. OnDestroy runs before m_destroyed is
// set, and both flags are set before done, so a close event that follows is accepted instead of
// going through the close rule again.
void CTolvaneCliDlg::CloseClient()
{
    if (m_destroyed)
        return;
    if (m_started)
        OnDestroy();
    m_destroyed = true;
    m_closing = true;
    QDialog::done(IDOK);
}

void CTolvaneCliDlg::accept()
{
    CloseByRule();
}

// Qt calls reject for the Escape key, so without this override Escape would end the dialog past
// the close rule.
void CTolvaneCliDlg::reject()
{
    CloseByRule();
}

void CTolvaneCliDlg::closeEvent(QCloseEvent* event)
{
    if (m_closing || m_destroyed) {
        event->accept();
        return;
    }
    // Refused first: if CloseByRule decides to close, it ends the dialog through CloseClient, and
    // otherwise the window just stays open.
    event->ignore();
    CloseByRule();
}

void CTolvaneCliDlg::changeEvent(QEvent* event)
{
    CResDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (isMinimized()) {
        if (HidesInTray())
            hide();
        return;
    }
    if (isMaximized() || isFullScreen())
        return;
    // Any overlap with a screen is enough. On a single 1920 by 1080 screen at (0, 0), a frame
    // starting at x = 1900 stays where it is, while one left at x = 2000 by a removed second
    // screen moves to (0, 0).
    const QRect frame = frameGeometry();
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().intersects(frame))
            return;
    move(0, 0);
}

QComboBox* CTolvaneCliDlg::DeviceCombo() const
{
    return m_combo;
}

// The tray is asked on each call, so the answer follows the desktop as it is at that moment.
bool CTolvaneCliDlg::HidesInTray() const
{
    return m_settings.minimizeToTray && m_env.tray && m_env.tray->IsAvailable();
}

void CTolvaneCliDlg::setVisible(bool visible)
{
    // While start-hidden holds, nothing shows the window (only the tray icon is there).
    if (visible && m_state.startHidden)
        return;
    CResDialog::setVisible(visible);
}

// The position kept is the pad's corner in screen coordinates, not the window's. The hook's answer
// goes before that of m_padHost, and the state is updated even if the registry cannot be opened.
void CTolvaneCliDlg::SaveWindowPosition()
{
    QPoint corner = m_padHost->mapToGlobal(QPoint(0, 0));
    if (m_hooks.PadScreenPosition)
        if (const std::optional<QPoint> pad = m_hooks.PadScreenPosition())
            corner = *pad;
    m_state.x = corner.x();
    m_state.y = corner.y();
    // The machine root may be read-only for this user: then the position is not kept.
    CRegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Veyra\\Client", true))
        return;
    // Screens left of or above the main one give negative coordinates. -5 is stored as 4294967291,
    // which turns back into -5 when cast to a 32-bit int.
    const DWORD x = static_cast<DWORD>(m_state.x);
    const DWORD y = static_cast<DWORD>(m_state.y);
    (void)key.SetValue(u"x", &x, sizeof x, REG_DWORD);
    (void)key.SetValue(u"y", &y, sizeof y, REG_DWORD);
}

// Position and settings are saved first, while the pad and the hooks still work. The other parts
// are stopped after that, and the streams are closed only once the key and mailslot readers have
// been told to stop.
void CTolvaneCliDlg::OnDestroy()
{
    SaveWindowPosition();
    SettingsFileResult result;
    if (m_settingsUnread)
        TRACE_MESSAGE("warning", "settings not saved at exit: the file did not load and was not saved since\n");
    else if (!SerializeConfig(m_settings, TRUE, m_location, &result) || FAILED(result.hr))
        TRACE_MESSAGE("error", "settings not saved at exit (0x%08X)\n", static_cast<unsigned>(result.hr));
    CallHook(m_hooks.DisableTracking);
    // The tray form ends without showing the window: it is going.
    CallHook(m_hooks.RemoveTrayIcon);
    m_messages.OnMessage(nullptr);
    CallHook(m_hooks.StopInstanceLink);
    CallHook(m_hooks.RemovePointingHook);
    CallHook(m_hooks.StopProgram);
    CallHook(m_hooks.UnregisterHotKeys);
    m_timers.KillTimer(kTimerKeyServer);
    CallHook(m_hooks.ReleaseKeyServer);
    CallHook(m_hooks.StopHostKeyReaders);
    CallHook(m_hooks.StopMailslotReader);
    // Only the streams are closed; the sockets object itself lives until the destructor.
    if (m_sockets)
        m_sockets->CloseStreams();
    CallHook(m_hooks.DestroyTrackingMonitor);
    // Comes last so that a timer set by one of the hooks above is stopped too.
    m_timers.KillAll();
}

// This and the socket callbacks below pass their arguments on unchanged. While no device hook is
// set, the event is dropped.
void CTolvaneCliDlg::TouchServerDevices(const sockaddr_in& from)
{
    if (m_hooks.devices)
        m_hooks.devices->TouchServerDevices(from);
}

void CTolvaneCliDlg::MergeDeviceList(CClientSocket* socket, const sockaddr_in& from, std::string_view identity,
                                     std::string_view computer, const std::vector<Qvn2Device>& devices)
{
    if (m_hooks.devices)
        m_hooks.devices->MergeDeviceList(socket, from, identity, computer, devices);
}

void CTolvaneCliDlg::OnServerQuit(CClientSocket* socket, const sockaddr_in& from)
{
    if (m_hooks.devices)
        m_hooks.devices->OnServerQuit(socket, from);
}

void CTolvaneCliDlg::OnPasswordRequest(CClientSocket* socket, const sockaddr_in& from, std::string_view computer,
                                       std::string_view device)
{
    if (m_hooks.devices)
        m_hooks.devices->OnPasswordRequest(socket, from, computer, device);
}

void CTolvaneCliDlg::OnDeviceBusy(CClientSocket* socket, const sockaddr_in& from, std::string_view computer,
                                  std::string_view device)
{
    if (m_hooks.devices)
        m_hooks.devices->OnDeviceBusy(socket, from, computer, device);
}

void CTolvaneCliDlg::OnDomePosition(std::string_view tag, float pan, float tilt, float zoom, int status)
{
    if (m_hooks.devices)
        m_hooks.devices->OnDomePosition(tag, pan, tilt, zoom, status);
}

void CTolvaneCliDlg::OnSocketClosed(CClientSocket* socket)
{
    if (m_hooks.devices)
        m_hooks.devices->OnSocketClosed(socket);
    // The closed stream's devices go at once: the expiry runs when the socket is done.
    QMetaObject::invokeMethod(
        this,
        [this, alive = m_alive] {
            // The lambda holds its own share of the flag, so the flag can be read even after the
            // window is gone. It must be tested first, because m_destroyed is a member of the
            // window. After shutdown the expiry is skipped.
            if (*alive && !m_destroyed)
                CallHook(m_hooks.ExpireDevices);
        },
        Qt::QueuedConnection);
}
