/*
 * Runs one stored program at a time and shows the presets window for the main window. The
 * constructor plugs callbacks into the window's hooks, the device layer and the actions object,
 * and the destructor takes them out again. Starting a program creates a runner, which gets this
 * object as its host, and a progress dialog; timer ticks then drive the runner and refresh the
 * dialog. m_runner is the mark of a running program: stopping, timer handling and restarting all
 * test it first.
 */
#include "client/presets/mainwndprograms.h"

#include <algorithm>

#include "client/actions/mainwndactions.h"
#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "client/presets/patternrecdlg.h"
#include "client/presets/progrundlg.h"
#include "client/tracemark.h"

CMainWndPrograms::CMainWndPrograms(CTolvaneCliDlg& window, CMainWndDevices& devices, CMainWndActions& actions,
                                   IClock& clock)
    : m_window(window), m_devices(devices), m_actions(actions),
      m_clock(clock),
      m_timers(clock, [this](UINT_PTR id) { OnTimer(id); }, &window),
      m_ask(&window, [&window] {
          // Names are read from the settings on each call, so later changes to them show up.
          QStringList names;
          for (const SPresetName& name : window.Settings().presetNames)
              names.append(QString::fromStdString(name.presetName));
          return names;
      })
{
    m_ask.recordTemplate = [this](int templateNumber, int device) {
        const CClientDeviceList& list = Devices().List();
        // Valid indexes run from 0 to Size() - 1: with three devices, 2 is accepted while 3 and -1
        // are dropped silently.
        if (device < 0 || static_cast<std::size_t>(device) >= list.Size())
            return;
        CPatternRecDlg dialog(Devices(), m_clock, DeviceLabel(list[static_cast<std::size_t>(device)]), templateNumber,
                              &m_window);
        dialog.exec();
    };
    // An ask handler that is already installed is kept; m_askInstalled records whether the
    // destructor has one to remove.
    if (!devices.Ask()) {
        devices.SetAsk(&m_ask);
        m_askInstalled = true;
    }
    SMainWndHooks& hooks = window.Hooks();
    hooks.StopProgram = [this] { StopProgram(); };
    hooks.RunProgram = [this](const std::string& name) { (void)RunProgramByName(name); };
    actions.runProgram = [this](const SProgram& program) { RunProgram(program); };
}

CMainWndPrograms::~CMainWndPrograms()
{
    if (m_presets) {
        // Cleared first so that deleting the dialog cannot call back into this half-destroyed
        // object.
        m_presets->onGone = nullptr;
        delete m_presets.data();
    }
    m_runner.reset();
    delete m_runDlg.data();
    m_window.SetProgramRunWindow(nullptr);
    SMainWndHooks& hooks = m_window.Hooks();
    // These callbacks capture this, so they must not outlive it.
    hooks.StopProgram = nullptr;
    hooks.RunProgram = nullptr;
    m_actions.runProgram = nullptr;
    // Removes the handler only if it is still ours, leaving one that somebody else set since.
    if (m_askInstalled && m_devices.Ask() == &m_ask)
        m_devices.SetAsk(nullptr);
}

CPresetsDlg* CMainWndPrograms::ShowPresets()
{
    CallHook(m_window.Hooks().DisableTracking);   // "All presets..." is a manual PTZ action
    if (m_presets) {
        m_presets->raise();
        m_presets->activateWindow();
        return m_presets;
    }
    const CClientDeviceList& list = Devices().List();
    const int current = m_window.State().currentDevice;
    const bool hasDevice = current >= 0 && static_cast<std::size_t>(current) < list.Size();
    int count = PresetButtonCount(false, 0, 0);
    if (hasDevice) {
        const SDeviceEntry& device = list[static_cast<std::size_t>(current)];
        // Only the low byte of capability is passed on: 0x1234 gives 0x34.
        count = PresetButtonCount(true, device.capability & 0xFF, device.CameraType());
    }
    m_presets = new CPresetsDlg(count, &m_window);
    m_presets->sendCommand = [this](int code) {
        // A manual command from the presets window ends a running program before it is sent.
        StopProgram();
        m_window.RestartIdleTimer();
        Devices().SendMenuCommand(code);
    };
    m_presets->presetName = [this](int preset) -> std::optional<std::string> {
        const CClientDeviceList& devices = Devices().List();
        // The device is looked up on each call, so names follow the current device. No valid
        // device gives nullopt, while a device without a stored name for this preset gives an
        // empty string. If entries repeat, the first match wins.
        const int at = m_window.State().currentDevice;
        if (at < 0 || static_cast<std::size_t>(at) >= devices.Size())
            return std::nullopt;
        const std::string label = DeviceLabel(devices[static_cast<std::size_t>(at)]);
        for (const SPresetName& name : m_window.Settings().presetNames) {
            if (name.deviceName == label && name.preset == preset)
                return name.presetName;
        }
        return std::string();
    };
    m_presets->onGone = [this] { m_presets = nullptr; };
    m_presets->show();
    return m_presets;
}

void CMainWndPrograms::RunProgram(const SProgram& program)
{
    // Clears any earlier runner and dialog, so two programs never run together; does nothing when
    // none is running.
    StopProgram();
    if (m_window.State().cameraMenuMode)
        m_actions.Dispatcher().CloseCameraMenu();
    m_runner = std::make_unique<CProgramRunner>(*this, program);
    m_runDlg = new CProgRunDlg(program, &m_window);
    m_runDlg->stop = [this] { StopProgram(); };
    m_window.SetProgramRunWindow(m_runDlg);
    m_window.Timers().KillTimer(kTimerIdle);
    if (setPadFrame)
        setPadFrame(1, 1);
}

bool CMainWndPrograms::RunProgramByName(const std::string& name)
{
    const std::vector<SProgram>& programs = m_window.Settings().programs.programs;
    // Searches from the end, so the last of several equal names wins: with A, B, A the third entry
    // runs.
    const auto found =
        std::find_if(programs.rbegin(), programs.rend(), [&](const SProgram& program) { return program.name == name; });
    if (found == programs.rend())
        return false;
    // The copy keeps the program intact even if the settings list changes while it is being
    // started.
    const SProgram program = *found;
    RunProgram(program);
    return true;
}

void CMainWndPrograms::StopProgram()
{
    // Repeated stops end here, so setPadFrame(0, 0) is sent only to undo the (1, 1) of a started
    // program.
    if (!m_runner)
        return;
    m_runner.reset();
    delete m_runDlg.data();
    // The window was given this dialog's pointer in RunProgram and must not keep it after the
    // delete.
    m_window.SetProgramRunWindow(nullptr);
    if (setPadFrame)
        setPadFrame(0, 0);
}

void CMainWndPrograms::ShowProgressWindow()
{
    if (!m_runDlg)
        return;
    m_runDlg->show();
    m_runDlg->raise();
    m_runDlg->activateWindow();
}

SMainWndState& CMainWndPrograms::State() { return m_window.State(); }
CDeviceControl& CMainWndPrograms::Devices() { return m_devices.Control(); }

void CMainWndPrograms::ExecuteCommandAction(int device, int command)
{
    m_actions.Dispatcher().ExecuteCommandAction(device, command, true);
}

void CMainWndPrograms::PostCommand(UINT id)
{
    // Other ids are ignored. The stop is carried out before this returns, so m_runner is already
    // empty afterwards.
    if (id == ID_STOP_PROGRAM)
        StopProgram();
}

void CMainWndPrograms::Trace(const std::string& text)
{
    TraceMark(text.c_str(), "CMainWndPrograms::Trace", __FILE__, __LINE__);
}

void CMainWndPrograms::OnTimer(UINT_PTR id)
{
    // A tick that arrives with no program running switches off its own timer, so leftover timers
    // end themselves.
    if (!m_runner) {
        m_timers.KillTimer(id);
        return;
    }
    if (id == kTimerProgramStep) {
        m_runner->OnStepTimer();
        // The step may have ended the program (and the window with it).
        if (m_runner && m_runDlg)
            m_runDlg->Refresh(m_runner->Statuses(), m_runner->CurrentStep());
    } else if (id == kTimerProgramKey) {
        m_runner->OnKeyTimer();
    }
}
