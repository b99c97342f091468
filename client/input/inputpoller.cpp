/*
 * Turns polled input into bound actions and camera movement, reaching the window through
 * IInputHost alone. Stick events become either axis values, which pass through percentage, dead
 * zone and speed choice into the window state's joystickPan and joystickTilt, or ids looked up in
 * the settings' bindings. Keys of the key server and the host are sampled instead, and compared
 * with the last states kept here so that only changes run actions. An action may release a device
 * or the key server in the middle of a loop, so the loops that use them test the member again
 * after running one.
 */
#include "client/input/inputpoller.h"

#include <algorithm>
#include <cstdlib>

#include "client/actions/actiontables.h"
#include "client/clientresources.h"
#include "client/mainwnd/tolvaneclidlg.h"
#include "platform/input/joystick.h"
#include "platform/input/mousebuttons.h"
#include "platform/ui/langid.h"
#include "platform/ui/qt/timerset.h"
#include "platform/ui/resources.h"

namespace inputpoller {

// The signed 16-bit reading of an axis value 0..65535 (centre 32768).
int AxisSigned(DWORD value)
{
    // The subtraction wraps in unsigned arithmetic and the low 16 bits are then read as signed: 0
    // becomes -32768, 32768 becomes 0 and 65535 becomes 32767.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value - 32768));
}

// (v * 100 / 32768), truncated towards zero: -100..99.
int AxisPercent(DWORD value)
{
    // For example 49152 reads as 16384 and gives 50.
    return AxisSigned(value) * 100 / 32768;
}

// The same rounded half away from zero, as MulDiv rounds.
int AxisPercentRounded(DWORD value)
{
    const int scaled = AxisSigned(value) * 100;
    // Adding half the divisor with the sign of the value makes the truncating division round:
    // 32932 reads as 164, so 16400 + 16384 over 32768 gives 1, where AxisPercent gives 0. Full
    // deflection reaches 100 on both sides.
    return (scaled + (scaled < 0 ? -16384 : 16384)) / 32768;
}

int HeldThreshold(int threshold)
{
    // The pan and tilt dead zone and the zoom axis both take their threshold from here, so they
    // keep the same bounds.
    return std::clamp(threshold, 0, 99);
}

bool IsHat(DWORD offset)
{
    // Each hat takes four bytes, so a true result also means that (offset - kJoyOffsetPov0) / 4 is
    // a hat index below kJoyPovCount.
    return offset >= kJoyOffsetPov0 && offset < kJoyOffsetPov0 + 4 * kJoyPovCount;
}

// The last binding of the list with that id; null when none has it.
const SButtonBinding* FindBinding(const std::vector<SButtonBinding>& bindings, int id)
{
    // The pointer leads into the settings' own list and is good only while that list is unchanged;
    // callers copy the action before they run it.
    const auto found = std::find_if(bindings.rbegin(), bindings.rend(),
                                    [id](const SButtonBinding& binding) { return binding.ofs == id; });
    return found == bindings.rend() ? nullptr : &*found;
}

std::string HostKeyId(const SMhKey& key)
{
    // The newline keeps pairs such as "a" + "bc" and "ab" + "c" apart. The action is not part of
    // the id, so changing it alone does not reset the key's state.
    return key.name + '\n' + key.mk;
}

}   // namespace inputpoller


void AddInputStrings()
{
    // A function-local static runs its initialiser on the first call only, so further pollers add
    // nothing twice.
    static const bool done = [] {
        return AddResourceItems(ClientResources(), {
            MakeStringItem(IDS_JOYSTICK_FAILED, kLangEnglish, u"Unable to connect to the joystick"),
            MakeStringItem(IDS_KEY_SERVER_FAILED, kLangEnglish, u"Unable to connect to universal NIVO key server"),
            MakeStringItem(IDS_KEY_READ_FAILED, kLangEnglish, u"Error reading the NIVO key"),
        });
    }();
    (void)done;
}

int JoystickDeadZone(int value, int threshold)
{
    // What lies beyond the threshold is stretched to the full range, so speed starts at 0 on the
    // edge of the zone instead of jumping. With threshold 20, 20 gives 0, 60 gives 40 * 100 / 80 =
    // 50, and -100 gives -100.
    const int t = inputpoller::HeldThreshold(threshold);
    if (value >= t)
        return (value - t) * 100 / (100 - t);
    if (value <= -t)
        return (value + t) * 100 / (100 - t);
    return 0;
}

int PovButtonId(int direction, DWORD hatOffset)
{
    // Directions 0..7 put 0x80..0x87 in the top byte, which makes the id negative as an int, so it
    // cannot equal a button's small data offset. The low 16 bits tell the hats apart. The shift is
    // done unsigned because it reaches the sign bit.
    const std::uint32_t id = (static_cast<std::uint32_t>(direction + 128) << 24) | (hatOffset & 0xFFFF);
    return static_cast<int>(id);
}

CInputPoller::CInputPoller(IInputHost& host, SInputSources sources) : m_host(host), m_sources(std::move(sources))
{
    AddInputStrings();
    // The member's own initialiser leaves zeros; -1 matches no hat direction's id.
    m_lastPov.fill(-1);
}

// Defined here because the header only forward-declares JoystickSystem, and destroying its
// unique_ptr needs the complete type.
CInputPoller::~CInputPoller() = default;

void CInputPoller::InitJoystick()
{
    m_joystick.reset();
    const GUID instance = m_host.Settings().joystick.instance;
    if (instance == GUID{})
        return;
    // Nothing remembered from an earlier stick may carry over. The -1 positions also keep
    // SettleAxes quiet until the new stick sends its first axis event.
    m_pan = m_tilt = m_zonedPan = m_zonedTilt = m_zoom = 0;
    m_panChanged = m_tiltChanged = false;
    m_lastX = m_lastY = -1;
    m_lastPov.fill(-1);
    std::fill(std::begin(m_povPressed), std::end(m_povPressed), false);
    if (m_sources.openJoystick) {
        m_joystick = m_sources.openJoystick(instance);
    } else {
        // The system object is made on first need and kept, so reopening a stick reuses it.
        if (!m_joysticks)
            m_joysticks = JoystickSystem::Create();
        if (m_joysticks)
            m_joystick = m_joysticks->Open(instance);
    }
    if (!m_joystick) {
        m_host.PostMessageText(IDS_JOYSTICK_FAILED);
        return;
    }
    m_host.Timers().SetTimer(kTimerInput, kInputPeriodMs);
}

void CInputPoller::InitMouse()
{
    m_mouse.reset();
    if (m_host.Settings().mouse.buttons.empty())
        return;
    m_mouse = m_sources.openMouse ? m_sources.openMouse() : CreateSystemMouseButtons();
    // The stick and the mouse share this one timer id. Unlike the stick, a mouse that cannot be
    // opened is passed over without a message.
    if (m_mouse)
        m_host.Timers().SetTimer(kTimerInput, kInputPeriodMs);
}

void CInputPoller::ReleaseInputDevices()
{
    // The movement has to end here: once the timer is gone, no poll would see the stick return to
    // its centre.
    StopJoystickMove();
    m_joystick.reset();
    m_mouse.reset();
    m_host.Timers().KillTimer(kTimerInput);
}

void CInputPoller::StopJoystickMove()
{
    SMainWndState& state = m_host.State();
    m_zonedPan = m_zonedTilt = 0;
    if (!state.joystickMove)
        return;
    // The zeros are sent at once because the timer that would send them is killed next.
    // joystickMove stays set until the frame is out.
    state.joystickPan = state.joystickTilt = 0;
    m_host.SendMovementFrame();
    m_host.Timers().KillTimer(kTimerMove);
    state.joystickMove = false;
}

void CInputPoller::PollInputDevices()
{
    // An action run by the stick may release the mouse too; PollMouseButtons checks for that
    // itself.
    PollJoystick();
    PollMouseButtons();
}

bool CInputPoller::ReadDevice(IInputDevice& device, std::vector<InputEvent>& events)
{
    if (device.ReadEvents(events))
        return true;
    // A failed read may leave part of its events behind; they are dropped before the single retry.
    // If that fails as well, the caller skips this tick.
    events.clear();
    return device.Reacquire() && device.ReadEvents(events);
}

bool CInputPoller::MayMove()
{
    return m_host.State().adminMode || m_host.Settings().access.control;
}

void CInputPoller::PollJoystick()
{
    if (!m_joystick)
        return;
    std::vector<InputEvent> events;
    if (!ReadDevice(*m_joystick, events))
        return;
    for (const InputEvent& event : events) {
        HandleJoystickEvent(event);
        if (!m_joystick)   // an action released the devices
            return;
    }
    SettleAxes();
}

void CInputPoller::HandleJoystickEvent(const InputEvent& event)
{
    // Comes before every check, so even an event without a binding stops the running program.
    m_host.StopProgramAndRestartTimers();
    if (!m_joystick->ObjectAt(event.offset))
        return;
    // The permission gates only the axes; buttons and hats go on to their bindings without it.
    if (MayMove()) {
        if (event.offset == kJoyOffsetX || event.offset == kJoyOffsetY)
            SetAxis(event.offset, event.value);
        else if (event.offset == kJoyOffsetRy)
            ApplyZoomAxis(event.value);
    }
    if (inputpoller::IsHat(event.offset)) {
        const std::size_t hat = (event.offset - kJoyOffsetPov0) / 4;
        // A low word of 0xFFFF is the centred hat. It names no direction, so the remembered id is
        // released, and a second centre event finds nothing pressed and does nothing.
        if ((event.value & 0xFFFF) == 0xFFFF) {
            if (!m_povPressed[hat])
                return;
            m_povPressed[hat] = false;
            RunJoystickBinding(m_lastPov[hat], false);
            return;
        }
        // Hat angles come in hundredths of a degree, so 4500 is one eighth of a turn: 9000 gives
        // direction 2 and 31500 gives 7. The cap holds larger values to 7.
        const int id = PovButtonId(static_cast<int>(std::min<DWORD>(event.value / 4500, 7)), event.offset);
        // The direction left behind is released first, so no camera keeps a move that
        // nothing will end.
        if (m_povPressed[hat] && m_lastPov[hat] != id)
            RunJoystickBinding(m_lastPov[hat], false);
        m_lastPov[hat] = id;
        m_povPressed[hat] = true;
        RunJoystickBinding(id, true);
        return;
    }
    // Axis events arrive here too, so a binding with an axis offset as its id would run as well.
    RunJoystickBinding(static_cast<int>(event.offset), event.value != 0);
}

void CInputPoller::SetAxis(DWORD offset, DWORD value)
{
    if (offset == kJoyOffsetX) {
        m_lastX = value;
        m_pan = inputpoller::AxisPercent(value);
        m_panChanged = true;
    } else {
        m_lastY = value;
        m_tilt = inputpoller::AxisPercent(value);
        m_tiltChanged = true;
    }
    ApplyJoystickAxes();
}

void CInputPoller::ApplyZoomAxis(DWORD value)
{
    const int r = inputpoller::AxisPercentRounded(value);
    const int threshold = inputpoller::HeldThreshold(m_host.Settings().joystick.threshold);
    // With threshold 20, 19 is neutral, 20 zooms out and -20 zooms in. The test for 0 matters at
    // threshold 0, where no magnitude is below the threshold.
    const int zoom = (std::abs(r) < threshold || r == 0) ? 0 : (r > 0 ? 1 : -1);
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    // A release of either zoom key ends whatever key move the current device holds.
    if (zoom == 0)
        m_host.ExecuteAction(SAction{ActionPtzKey, kPtzKeyZoomIn, {}}, false);
    else
        m_host.ExecuteAction(SAction{ActionPtzKey, zoom > 0 ? kPtzKeyZoomOut : kPtzKeyZoomIn, {}}, true);
}

void CInputPoller::RunJoystickBinding(int id, bool pressed)
{
    if (const SButtonBinding* binding = inputpoller::FindBinding(m_host.Settings().joystick.buttons, id)) {
        // A copy, so the action stays whole even if running it changes the binding list.
        const SAction action = binding->action;
        m_host.ExecuteAction(action, pressed);
    }
}

void CInputPoller::SettleAxes()
{
    if (!m_joystick || !MayMove())
        return;
    for (const DWORD offset : {DWORD{kJoyOffsetX}, DWORD{kJoyOffsetY}}) {
        // Held in 64 bits so that -1 stays distinct from every DWORD an axis can report.
        const std::int64_t last = offset == kJoyOffsetX ? m_lastX : m_lastY;
        if (last < 0)
            continue;   // no event yet: the stick's rest position is not a movement
        const std::optional<DWORD> now = m_joystick->CurrentValue(offset);
        if (now && *now != last)
            SetAxis(offset, *now);
    }
}

void CInputPoller::ApplyJoystickAxes()
{
    const SJoystickSettings& joystick = m_host.Settings().joystick;
    if (m_panChanged) {
        m_zonedPan = JoystickDeadZone(m_pan, joystick.threshold);
        m_panChanged = false;
    }
    if (m_tiltChanged) {
        // Inverted before the dead zone, which treats both signs alike.
        m_zonedTilt = JoystickDeadZone(joystick.invertY ? -m_tilt : m_tilt, joystick.threshold);
        m_tiltChanged = false;
    }
    SMainWndState& state = m_host.State();
    if (m_zonedPan == 0 && m_zonedTilt == 0) {
        StopJoystickMove();
        return;
    }
    int pan = m_zonedPan;
    int tilt = m_zonedTilt;
    // The stick now gives only the direction: with h at 30, a pan of -7 becomes -30. The modifiers
    // are sampled here, not at each movement tick.
    if (joystick.useKeySpeed) {
        const bool shift = m_host.ShiftHeld();
        const bool ctrl = m_host.CtrlHeld();
        const SSpeedSettings& speed = m_host.Settings().speed;
        const int h = speed.speed[ctrl ? (shift ? SSpeedSettings::HCS : SSpeedSettings::HC)
                                       : (shift ? SSpeedSettings::HS : SSpeedSettings::H)];
        const int v = speed.speed[ctrl ? (shift ? SSpeedSettings::VCS : SSpeedSettings::VC)
                                       : (shift ? SSpeedSettings::VS : SSpeedSettings::V)];
        if (pan != 0)
            pan = pan > 0 ? h : -h;
        if (tilt != 0)
            tilt = tilt > 0 ? v : -v;
    }
    state.joystickPan = pan;
    state.joystickTilt = tilt;
    if (state.joystickMove)
        return;   // timer 1 sends the new values at its next tick
    // A move held by keys is ended before the stick takes over.
    if (state.heldKeyBits != 0)
        m_host.StopMove(0);
    state.joystickMove = true;
    m_host.SendMovementFrame();
    m_host.Timers().SetTimer(kTimerMove, kMovePeriodMs);
}

void CInputPoller::PollMouseButtons()
{
    if (!m_mouse)
        return;
    std::vector<InputEvent> events;
    // This read bypasses ReadDevice, so a mouse whose events are being ignored is not reacquired.
    if (m_host.Settings().mouse.local && !m_host.MainWindowActive() && !m_host.PointingSteers()) {
        (void)m_mouse->ReadEvents(events);   // dropped: made for another program
        return;
    }
    if (!ReadDevice(*m_mouse, events))
        return;
    for (const InputEvent& event : events) {
        const SButtonBinding* binding =
            inputpoller::FindBinding(m_host.Settings().mouse.buttons, static_cast<int>(event.offset));
        // Unlike the stick, a mouse button without a binding leaves the running program alone.
        if (!binding)
            continue;
        const SAction action = binding->action;
        m_host.StopProgramAndRestartTimers();
        m_host.ExecuteAction(action, event.value != 0);
        if (!m_mouse)
            return;
    }
}

void CInputPoller::PollKeyServer()
{
    if (!m_host.Settings().nivoKeys.use)
        return;
    if (!m_keyServer) {
        INivoKeyServer* server = nullptr;
        const HRESULT hr =
            m_sources.createKeyServer ? m_sources.createKeyServer(&server) : CreateNivoKeyServer(&server);
        // Success without an object counts as failure, and an object returned along with a failure
        // code is still released.
        if (FAILED(hr) || !server) {
            if (server)
                server->Release();
            if (!m_keyServerFailureReported) {
                m_host.PostMessageText(IDS_KEY_SERVER_FAILED);
                m_keyServerFailureReported = true;
            }
            return;
        }
        m_keyServer.Attach(server);
        m_keyServerFailureReported = false;
    }
    const std::vector<SKeyBinding> keys = m_host.Settings().nivoKeys.keys;
    // States go by position in the list; keys added at the end start as released.
    m_keyStates.resize(keys.size(), 0);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SHORT state = 0;
        if (FAILED(m_keyServer->GetKeyState(static_cast<BYTE>(keys[i].key & 0xFF), &state))) {
            m_host.PostMessageText(IDS_KEY_READ_FAILED);
            // Only the server is dropped, not m_keyStates, so a key let go during the outage still
            // runs its release at the next good read.
            m_keyServer.Release();
            return;
        }
        if (state == m_keyStates[i])
            continue;
        m_keyStates[i] = state;
        m_host.ExecuteAction(keys[i].action, state != 0);
        // ReleaseKeyServer also empties m_keyStates, so going on would index past its end.
        if (!m_keyServer)
            return;   // an action let the server go (options sheet)
    }
}

void CInputPoller::ReleaseKeyServer()
{
    m_keyServer.Release();
    // Without the old states, a key still held counts as a new press at the next poll.
    m_keyStates.clear();
}

void CInputPoller::SetHostKeyReaders(std::function<IHostKeyReader*(std::size_t index)> readers)
{
    m_sources.hostKeyReader = std::move(readers);
}

void CInputPoller::PollHostKeys()
{
    if (!m_host.Settings().mhKeys.use || !m_sources.hostKeyReader)
        return;
    const std::vector<SMhKey> keys = m_host.Settings().mhKeys.keys;
    std::vector<std::string> ids;
    for (const SMhKey& key : keys)
        ids.push_back(inputpoller::HostKeyId(key));
    // Equal ids also mean an equal count, which keeps the index into m_hostKeyStates valid below.
    if (ids != m_hostKeyIds) {   // other bindings: every key starts released again
        m_hostKeyIds = std::move(ids);
        m_hostKeyStates.assign(keys.size(), false);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        IHostKeyReader* reader = m_sources.hostKeyReader(i);
        if (!reader)
            continue;
        // The lock covers only the read; it is given back before the action runs, so the reader's
        // thread never waits for an action.
        reader->LockState();
        const bool pressed = reader->StateLocked() == 2;
        reader->UnlockState();
        if (pressed == m_hostKeyStates[i])
            continue;
        m_hostKeyStates[i] = pressed;
        m_host.ExecuteAction(keys[i].action, pressed);
    }
}
