/*
 * Turns actions, keys, wheel notches and typed digits into calls on the host window and its device
 * control. Most user input first goes through StopAndRestartTimers, so a running program gives way
 * to the person at the controls. Moves come in pairs: a start stores what was started in the
 * shared window state, and a key release, a timer or a change of direction uses that record to
 * send the matching stop. Position requests work the same way, with a pending flag that an answer
 * or a timeout clears. Device indexes come from labels or the current selection and can name no
 * device.
 */
#include "client/actions/actiondispatcher.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "client/devices/devicecontrol.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "platform/ui/qt/timerset.h"

namespace {

// Camera command codes the keyboard sends.
constexpr int kCommandClear = 5;
constexpr int kCommandMenuClose = 33;
constexpr int kCommandMenuSelect = 37;
constexpr int kCommandGoPreset = 38;
// This and the next three are positions in the command list, as ExecuteCommandAction receives
// them, not codes sent to a camera. Index 5 closes the menu, while code 5 is kCommandClear.
constexpr int kCommandMenuOpenIndex = 4;
constexpr int kCommandMenuCloseIndex = 5;
constexpr int kCommandEnableTracking = 9;
constexpr int kCommandDisableTracking = 10;
// Pad codes of the iris keys.
constexpr int kPadIrisOpen = 15;
constexpr int kPadIrisClose = 16;

// Pad code by wheel function 1..3 and direction (away, towards).
constexpr int kWheelCodes[3][2] = {{11, 12}, {3, 7}, {5, 1}};

}   // namespace

std::string PositionText(double value)
{
    // A server's value may be anything a float holds: huge, infinite or not a number.
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char text[400];   // the widest double in fixed notation has 309 digits before the point
    // to_chars ignores the locale, so the point is always a '.': 12.5 gives "12.50".
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    if (written.ec != std::errc())
        return value < 0 ? "-inf" : "inf";
    // to_chars writes no terminating zero, so the end of the text comes from the returned pointer.
    return std::string(text, written.ptr);
}

UINT ActionPeriodMs(std::int64_t ms)
{
    // The clamp comes before the narrowing cast; the other way round, a large value would wrap to
    // an arbitrary short period. A setting of 100000 s arrives as 100000000 ms and leaves as
    // 86400000.
    return static_cast<UINT>(std::clamp<std::int64_t>(ms, CTimerSet::kMinPeriodMs, kOneDayMs));
}

bool CActionDispatcher::ValidDevice(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < m_host.Devices().List().Size();
}

void CActionDispatcher::StopAndRestartTimers()
{
    // The program is stopped first because RestartIdleTimer sets its timer only when no program
    // runs.
    m_host.StopProgram();
    m_host.RestartIdleTimer();
    RestartResumeTimer();
}

void CActionDispatcher::ExecuteAction(const SAction& action, bool pressed)
{
    // Done before the type is looked at, so releases and unknown types also stop the program, and
    // a new program starts only after the old one has ended.
    StopAndRestartTimers();
    CDeviceControl& devices = m_host.Devices();
    switch (action.actionType) {
    case ActionLoadPreset: {
        const int device = devices.FindDeviceByLabel(action.strParam);
        // The preset number sits above the low byte and the command in it: preset 3 gives 3 * 256
        // + 38 = 806. The mask keeps the number within 0..255, so 259 also recalls preset 3.
        if (ValidDevice(device))
            devices.SendCommand((action.nParam & 255) * 256 + kCommandGoPreset, device);
        break;
    }
    case ActionPtzKey: {
        // Checked before PtzKeyBits is called, since the index comes from stored settings.
        if (action.nParam < 0 || action.nParam >= kPtzKeyCount) {
            m_host.Trace("PTZ key index " + std::to_string(action.nParam) + " is outside the key list");
            break;
        }
        const int device = devices.FindDeviceByLabel(action.strParam);
        if (!ValidDevice(device))
            break;
        if (pressed)
            StartKeyMove(device, PtzKeyBits(action.nParam));
        else
            StopKeyMove(device);
        break;
    }
    case ActionSelectDevice: {
        const int device = devices.FindDeviceByLabel(action.strParam);
        if (ValidDevice(device))
            devices.SelectDevice(device);
        break;
    }
    case ActionRunProgram: {
        const std::vector<SProgram>& programs = m_host.Settings().programs.programs;
        // Searched from the back, so of several programs with the same name the last one runs. An
        // unknown name runs nothing.
        const auto found = std::find_if(programs.rbegin(), programs.rend(),
                                        [&](const SProgram& program) { return program.name == action.strParam; });
        if (found != programs.rend()) {
            const SProgram program = *found;   // the runner keeps its own copy
            m_host.RunProgram(program);
        }
        break;
    }
    case ActionCommand: {
        const int current = m_host.State().currentDevice;
        if (current >= 0)
            ExecuteCommandAction(current, action.nParam, pressed);
        break;
    }
    case ActionNone:
        break;
    default:
        m_host.Trace("action type " + std::to_string(action.actionType) + " is unknown");
        break;
    }
}

void CActionDispatcher::ExecuteCommandAction(int device, int command, bool pressed)
{
    if (command < 0 || command >= kCommandCount) {
        m_host.Trace("command index " + std::to_string(command) + " is outside the command list");
        return;
    }
    SMainWndState& state = m_host.State();
    CDeviceControl& devices = m_host.Devices();
    if (command == kCommandEnableTracking || command == kCommandDisableTracking) {
        // The two commands mirror each other and act on both edges: pressing "enable" or releasing
        // "disable" switches tracking on, while releasing "enable" or pressing "disable" switches
        // it off.
        const bool enable = (command == kCommandEnableTracking) == pressed;
        if (enable) {
            if (!state.tracking)
                m_host.EnableTracking();
        } else if (state.tracking) {
            // The flag must be set before RestartResumeTimer, which reads it to choose between the
            // two timeouts. The restart made earlier by ExecuteAction still saw the old flag.
            m_host.DisableTracking();
            m_explicitOff = true;
            RestartResumeTimer();
        }
        return;
    }
    // Indexes 0..8 go to the device passed in. The two menu commands also switch the mode that
    // decides what OnKeyDown and OnChar do with later keys.
    if (command <= 8) {
        devices.SendCommand(kCommandActions[command].code, device);
        if (command == kCommandMenuOpenIndex)
            state.cameraMenuMode = true;
        else if (command == kCommandMenuCloseIndex)
            state.cameraMenuMode = false;
        return;
    }
    // 11..13 act on the current device, as the window's menu commands do.
    if (ValidDevice(state.currentDevice))
        devices.SendCommand(kCommandActions[command].code, state.currentDevice);
}

void CActionDispatcher::StartKeyMove(int device, int bits)
{
    std::vector<SKeyHeldMove>& held = m_host.State().keyHeld;
    CDeviceControl& devices = m_host.Devices();
    const auto found =
        std::find_if(held.begin(), held.end(), [device](const SKeyHeldMove& move) { return move.device == device; });
    // The list holds at most one move per device. An earlier move is stopped with its own bits
    // before the new one starts, and those bits are read before erase invalidates the iterator.
    if (found != held.end()) {
        devices.SendMoveFrame(device, found->bits, false);
        held.erase(found);
    }
    held.push_back({device, bits});
    // A list of one means either the first held move or the replacement of the only one, and both
    // set the timer. A further device shares the timer already running.
    devices.SendMoveFrame(device, bits, true);
    if (held.size() == 1)
        m_host.Timers().SetTimer(kTimerKeyHeld, kKeyHeldPeriodMs);
}

void CActionDispatcher::StopKeyMove(int device)
{
    std::vector<SKeyHeldMove>& held = m_host.State().keyHeld;
    const auto found =
        std::find_if(held.begin(), held.end(), [device](const SKeyHeldMove& move) { return move.device == device; });
    // Nothing is held when ReleaseKeyMoves has already ended the move, so a late key release sends
    // no second stop.
    if (found == held.end())
        return;
    // Copied out because erase invalidates the iterator. The stop frame needs the bits stored at
    // the press, which is why the caller passes only the device.
    const int bits = found->bits;
    held.erase(found);
    m_host.Devices().SendMoveFrame(device, bits, false);
    if (held.empty())
        m_host.Timers().KillTimer(kTimerKeyHeld);
}

void CActionDispatcher::ReleaseKeyMoves()
{
    // The list is taken out and emptied before any frame is sent, so the loop does not depend on
    // the shared list while it calls out.
    std::vector<SKeyHeldMove> held = std::move(m_host.State().keyHeld);
    m_host.State().keyHeld.clear();
    for (const SKeyHeldMove& move : held)
        m_host.Devices().SendMoveFrame(move.device, move.bits, false);
    m_host.Timers().KillTimer(kTimerKeyHeld);
}

void CActionDispatcher::KeyHeldStep()
{
    // Loops over a copy, so a change to the shared list during a send cannot invalidate the
    // iteration.
    const std::vector<SKeyHeldMove> held = m_host.State().keyHeld;
    for (const SKeyHeldMove& move : held)
        m_host.Devices().SendMoveFrame(move.device, move.bits, true);
}

void CActionDispatcher::RestartResumeTimer()
{
    CTimerSet& timers = m_host.Timers();
    // Killed first so that the timer stays off when neither branch applies. The flag picks the
    // pair of settings: exp after an explicit switch-off, imp otherwise.
    timers.KillTimer(kTimerResume);
    const STrackingSettings& vesk = m_host.Settings().vesk;
    if (vesk.expAuto && m_explicitOff)
        timers.SetTimer(kTimerResume, ActionPeriodMs(std::int64_t{vesk.expTimeoutSec} * 1000));
    else if (vesk.impAuto && !m_explicitOff)
        timers.SetTimer(kTimerResume, ActionPeriodMs(std::int64_t{vesk.impTimeoutSec} * 1000));
}

void CActionDispatcher::OnWheelMove(bool towardsUser)
{
    const SMouseSettings& mouse = m_host.Settings().mouse;
    // Returns before StopAndRestartTimers, so a wheel without a function does not interrupt a
    // running program.
    if (mouse.wheelFunc == 0)
        return;
    if (mouse.wheelFunc < 0 || mouse.wheelFunc > 3) {
        m_host.Trace("wheel function " + std::to_string(mouse.wheelFunc) + " is unknown");
        return;
    }
    const std::int64_t period = mouse.wheelTime;
    // Function 2 turned towards the user reads row 1, column 1, which is code 7; turned away it
    // reads code 3. The range check above keeps the row within the table.
    const int code = kWheelCodes[mouse.wheelFunc - 1][towardsUser ? 1 : 0];
    StopAndRestartTimers();
    SMainWndState& state = m_host.State();
    // A notch in the same direction skips the release and only repeats the push and sets the timer
    // again, so steady scrolling keeps one move going.
    if (state.wheelPadCode != -1 && state.wheelPadCode != code) {
        const int old = state.wheelPadCode;
        state.wheelPadCode = -1;
        // Only a code whose move still runs is released: a code pushed while no camera
        // was selected, or whose move the device list's change ended, is stale and its
        // release would stop bits of the camera selected now.
        if (state.currentDevice >= 0 && (state.heldKeyBits & static_cast<unsigned>(DirectionBits(old))) != 0)
            m_host.StopMove(old);
    }
    m_host.StartMove(code);
    // Without a camera the push moves nothing, and there is nothing to release later.
    if (state.currentDevice < 0) {
        m_host.Timers().KillTimer(kTimerWheel);
        return;
    }
    // Remembered for OnWheelTimer and for the next notch; -1 means that no wheel code awaits
    // release.
    state.wheelPadCode = code;
    m_host.Timers().SetTimer(kTimerWheel, ActionPeriodMs(period));
}

void CActionDispatcher::OnWheelTimer()
{
    SMainWndState& state = m_host.State();
    // Killed on its first tick, so one push gets one release.
    m_host.Timers().KillTimer(kTimerWheel);
    const int code = state.wheelPadCode;
    state.wheelPadCode = -1;   // forgotten also when no camera is selected any more
    if (state.currentDevice >= 0 && code != -1)
        m_host.StopMove(code);
}

void CActionDispatcher::RequestPosition()
{
    // Further presses of F11 are ignored until the answer or the timeout clears the flag.
    if (m_positionPending)
        return;
    const SMainWndState& state = m_host.State();
    if (!ValidDevice(state.currentDevice))
        return;
    CDeviceControl& devices = m_host.Devices();
    const std::string& name = devices.List()[static_cast<std::size_t>(state.currentDevice)].name;
    // Set before the text goes out, because OnPositionAnswer turns away answers while the flag is
    // false.
    m_positionPending = true;
    devices.SendText("rcvesk\n" + name + "\nreq", state.currentDevice);
    m_host.Timers().SetTimer(kTimerPositionReceiver, kPositionRequestMs);
}

bool CActionDispatcher::OnPositionAnswer(float pan, float tilt, float zoom)
{
    if (!m_positionPending)
        return false;
    // The request is closed before the message box opens, so the timeout cannot expire on an
    // answered request while the box is waiting for OK.
    m_positionPending = false;
    m_host.Timers().KillTimer(kTimerPositionReceiver);
    m_host.ShowMessage("P:" + PositionText(pan) + " T:" + PositionText(tilt) + " Z:" + PositionText(zoom));
    return true;
}

void CActionDispatcher::DropPositionRequest()
{
    m_positionPending = false;
    m_host.Timers().KillTimer(kTimerPositionReceiver);
}

void CActionDispatcher::CloseCameraMenu()
{
    SMainWndState& state = m_host.State();
    // Only the command needs a device. The pad's look and the menu mode are reset even when none
    // is selected, so the window cannot stay in menu mode.
    if (ValidDevice(state.currentDevice))
        m_host.Devices().SendCommand(kCommandMenuClose, state.currentDevice);
    m_host.ClearCameraMenuLook();
    state.cameraMenuMode = false;
}

bool CActionDispatcher::OnKeyDown(ActionKey key)
{
    // Handled ahead of the access checks and without stopping the program, as it only asks for
    // data.
    if (key == ActionKey::F11) {
        RequestPosition();
        return true;
    }
    SMainWndState& state = m_host.State();
    CDeviceControl& devices = m_host.Devices();
    // In menu mode these three keys serve the menu and are consumed here, before access rights are
    // checked or timers restarted. Other keys continue below.
    if (state.cameraMenuMode) {
        switch (key) {
        case ActionKey::Enter:
            devices.SendCommandToCurrent(kCommandMenuSelect);
            return true;
        case ActionKey::Escape:
            devices.SetCameraMenuMode(false);
            return true;
        case ActionKey::Clear:
            devices.SendCommandToCurrent(kCommandClear);
            return true;
        default:
            break;
        }
    }
    const SAccessSettings& access = m_host.Settings().access;
    // Escape is consumed even without rights, but stops the program only for a user who may
    // control cameras or run programs.
    if (key == ActionKey::Escape) {
        if (state.adminMode || access.control || access.runPrograms)
            StopAndRestartTimers();
        return true;
    }
    if (!(state.adminMode || access.control))
        return false;
    // Applies to every key that gets this far, including those reported as not consumed, so any
    // such key interrupts a program.
    StopAndRestartTimers();
    if (key == ActionKey::IrisOpen) {
        m_host.StartMove(kPadIrisOpen);
        return true;
    }
    if (key == ActionKey::IrisClose) {
        m_host.StartMove(kPadIrisClose);
        return true;
    }
    return false;
}

bool CActionDispatcher::OnKeyUp(ActionKey key)
{
    if (key != ActionKey::IrisOpen && key != ActionKey::IrisClose)
        return false;
    // No access check here, so the release goes out even if the rights changed while the key was
    // down.
    m_host.StopMove(0);
    return true;
}

bool CActionDispatcher::OnChar(char16_t ch)
{
    if (ch < u'0' || ch > u'9')
        return false;
    const SMainWndState& state = m_host.State();
    // Digits are consumed even without the right to recall presets; they just have no effect.
    if (!state.adminMode && !m_host.Settings().access.recallPresets)
        return true;
    StopAndRestartTimers();
    const int digit = ch - u'0';
    // The same digit means two things: with the menu open '5' (character 53) sends 21, otherwise
    // it recalls preset 5 with 5 * 256 + 38 = 1318.
    if (state.cameraMenuMode)
        m_host.Devices().SendMenuCommand(static_cast<int>(ch) - 32);
    else
        m_host.Devices().SendMenuCommand(digit * 256 + kCommandGoPreset);
    return true;
}
