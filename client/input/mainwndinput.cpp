/*
 * Joins the input poller to the main window in both directions. The window calls the poller
 * through the hooks filled here, and the poller calls back through the IInputHost methods, which
 * forward to the window, the device part or the action dispatcher. Apart from the poller and
 * pointingSteers, no state is kept here.
 */
#include "client/input/mainwndinput.h"

#include <QApplication>

#include "client/actions/mainwndactions.h"
#include "client/clientresources.h"
#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "platform/ui/resources.h"

// The poller receives *this while this object is still being built; that works because its
// constructor only stores the reference and calls nothing on the host.
CMainWndInput::CMainWndInput(CTolvaneCliDlg& window, CMainWndDevices& devices, CMainWndActions& actions,
                             SInputSources sources)
    : m_window(window), m_devices(devices), m_actions(actions), m_poller(*this, std::move(sources))
{
    SMainWndHooks& hooks = window.Hooks();
    hooks.OpenInputDevices = [this] {
        m_poller.InitJoystick();
        m_poller.InitMouse();
    };
    hooks.PollInputDevices = [this] { m_poller.PollInputDevices(); };
    hooks.ReleaseInputDevices = [this] { m_poller.ReleaseInputDevices(); };
    hooks.PollKeyServer = [this] { m_poller.PollKeyServer(); };
    hooks.ReleaseKeyServer = [this] { m_poller.ReleaseKeyServer(); };
    hooks.PollHostKeys = [this] { m_poller.PollHostKeys(); };
}

CMainWndInput::~CMainWndInput()
{
    // The hooks captured this object and would dangle after it, so the window must still exist at
    // this point.
    SMainWndHooks& hooks = m_window.Hooks();
    hooks.OpenInputDevices = nullptr;
    hooks.PollInputDevices = nullptr;
    hooks.ReleaseInputDevices = nullptr;
    hooks.PollKeyServer = nullptr;
    hooks.ReleaseKeyServer = nullptr;
    hooks.PollHostKeys = nullptr;
}

SMainWndState& CMainWndInput::State() { return m_window.State(); }
CClientSettings& CMainWndInput::Settings() { return m_window.Settings(); }
CTimerSet& CMainWndInput::Timers() { return m_window.Timers(); }

void CMainWndInput::ExecuteAction(const SAction& action, bool pressed)
{
    m_actions.Dispatcher().ExecuteAction(action, pressed);
}

void CMainWndInput::StopProgramAndRestartTimers()
{
    CallHook(m_window.Hooks().StopProgram);
    // The idle timer belongs to the window and the tracking-resume timer to the dispatcher, so
    // each is asked separately.
    m_window.RestartIdleTimer();
    m_actions.Dispatcher().RestartResumeTimer();
}

void CMainWndInput::SendMovementFrame() { m_devices.Control().MovementStep(); }
void CMainWndInput::StopMove(int code) { m_window.StopMove(code); }
bool CMainWndInput::ShiftHeld() const { return m_devices.ShiftHeld(); }
bool CMainWndInput::CtrlHeld() const { return m_devices.CtrlHeld(); }

bool CMainWndInput::MainWindowActive() const
{
    // False as well while another top-level window of this application, such as a dialog, is the
    // active one.
    return QApplication::activeWindow() == &m_window;
}

bool CMainWndInput::PointingSteers() const
{
    // Calling an empty std::function throws, so it is tested first.
    return pointingSteers && pointingSteers();
}

void CMainWndInput::PostMessageText(UINT stringId)
{
    // The text is found because the poller's constructor has already added the input strings to
    // this module.
    m_window.Messages().Post(LoadResourceString(ClientResources(), stringId));
}

std::unique_ptr<CMainWndInput> PlugInput(CTolvaneCliDlg& window, CMainWndDevices& devices, CMainWndActions& actions,
                                         SInputSources sources)
{
    return std::make_unique<CMainWndInput>(window, devices, actions, std::move(sources));
}
