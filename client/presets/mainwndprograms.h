#pragma once
// Programs on the main window: CMainWndPrograms starts and stops the program runner (one
// program at a time), fills the window's RunProgram and StopProgram hooks and the actions'
// program runner, and drives the runner's timers 23 and 24 on its own timer set on the
// window's clock. It also installs the client's dialogs (CPresetAsk) as the device part's
// operator side unless another one is installed already; its template recording opens
// CPatternRecDlg for the asked camera.
//
// Threads: the GUI thread.

#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "client/presets/presetask.h"
#include "client/presets/presetsdlg.h"
#include "client/presets/progrundlg.h"
#include "client/presets/programrunner.h"
#include "platform/ui/qt/timerset.h"

class CMainWndActions;
class CMainWndDevices;
class CTolvaneCliDlg;
class IClock;

class CMainWndPrograms final : public IProgramHost {
public:
    // Lives no longer than the window, the device part and the actions.
    CMainWndPrograms(CTolvaneCliDlg& window, CMainWndDevices& devices, CMainWndActions& actions, IClock& clock);
    ~CMainWndPrograms() override;

    // Stops a running program, leaves camera-menu mode, starts the runner on a copy and
    // stops the idle timer.
    void RunProgram(const SProgram& program);
    // The last program of that name; false when there is none.
    bool RunProgramByName(const std::string& name);
    // Ends the running program: its window goes and the pad's frame clears.
    void StopProgram();
    // Command 32954: shows the running program's window (nothing when none runs).
    void ShowProgressWindow();
    CProgRunDlg* ProgressWindow() const { return m_runDlg; }
    const CProgramRunner* Runner() const { return m_runner.get(); }
    // The pad's frame states (1/1 while a program runs, 0/0 after it).
    std::function<void(int frameColor, int sweepColor)> setPadFrame;
    CPresetAsk& Ask() { return m_ask; }
    // The preset buttons window ("All presets..."), one at a time: a second call brings the
    // open one up. Its buttons follow the current device's camera type; a click stops the
    // program, restarts the idle timer and sends the recall through the menu-capable send.
    CPresetsDlg* ShowPresets();
    CPresetsDlg* Presets() const { return m_presets; }

    // IProgramHost
    SMainWndState& State() override;
    CDeviceControl& Devices() override;
    CTimerSet& Timers() override { return m_timers; }
    void ExecuteCommandAction(int device, int command) override;
    void PostCommand(UINT id) override;
    void Trace(const std::string& text) override;

private:
    void OnTimer(UINT_PTR id);

    CTolvaneCliDlg& m_window;
    CMainWndDevices& m_devices;
    CMainWndActions& m_actions;
    IClock& m_clock;
    CTimerSet m_timers;
    std::unique_ptr<CProgramRunner> m_runner;
    CPresetAsk m_ask;
    QPointer<CPresetsDlg> m_presets;
    QPointer<CProgRunDlg> m_runDlg;
    bool m_askInstalled = false;
};
