#pragma once
// The input polling plugged into the main window: CMainWndInput implements the poller's
// host over CTolvaneCliDlg, the device part and the actions, and fills the window's hooks
// OpenInputDevices, PollInputDevices, ReleaseInputDevices (timer 9), PollKeyServer,
// ReleaseKeyServer (timer 3) and PollHostKeys (timer 4). Texts go to the Messages window.
//
// The mouse's `local` rule asks QApplication for the active window; the pointing hook's
// part answers `pointingSteers` (unset: false; the start-up sets it to the host link's
// PointingSteersOf). The host key readers' part answers
// SetHostKeyReaders (unset: no binding has a reader).
//
// Threads: the GUI thread.

#include <functional>
#include <memory>

#include "client/input/inputpoller.h"

class CMainWndActions;
class CMainWndDevices;
class CTolvaneCliDlg;

class CMainWndInput final : public IInputHost {
public:
    // Lives no longer than the window, the device part and the actions.
    CMainWndInput(CTolvaneCliDlg& window, CMainWndDevices& devices, CMainWndActions& actions,
                  SInputSources sources = {});
    ~CMainWndInput() override;

    CInputPoller& Poller() { return m_poller; }
    void SetHostKeyReaders(std::function<IHostKeyReader*(std::size_t index)> readers)
    {
        m_poller.SetHostKeyReaders(std::move(readers));
    }
    std::function<bool()> pointingSteers;

    // IInputHost
    SMainWndState& State() override;
    CClientSettings& Settings() override;
    CTimerSet& Timers() override;
    void ExecuteAction(const SAction& action, bool pressed) override;
    void StopProgramAndRestartTimers() override;
    void SendMovementFrame() override;
    void StopMove(int code) override;
    bool ShiftHeld() const override;
    bool CtrlHeld() const override;
    bool MainWindowActive() const override;
    bool PointingSteers() const override;
    void PostMessageText(UINT stringId) override;

private:
    CTolvaneCliDlg& m_window;
    CMainWndDevices& m_devices;
    CMainWndActions& m_actions;
    CInputPoller m_poller;
};

// Plugs the input polling into the window; keep the result as long as the window lives.
std::unique_ptr<CMainWndInput> PlugInput(CTolvaneCliDlg& window, CMainWndDevices& devices, CMainWndActions& actions,
                                         SInputSources sources = {});
