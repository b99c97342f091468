#pragma once
// CInputPoller: the run-time polling of the client's inputs, turned into movement and
// bound actions:
//   joystick  (timer 9, 100 ms, first)  X and Y steer the current camera through `j`
//             frames, Ry holds "Zoom out" or "Zoom in", buttons and hat directions run
//             their bindings;
//   mouse     (timer 9, after the stick) bound buttons run their bindings;
//   key server (timer 3)  console keys run their bindings on each change of state;
//   host keys (timer 4)   host virtual keys run their bindings on each change of pressed.
//
// Rules this code keeps beyond the plain reading:
//   - Every event since the last tick is handled, in order; at the end of a tick the
//     stick's current X and Y settle the axes, so a lost event never leaves a camera
//     moving on a stale value.
//   - `threshold` is held to 0..99 (a file may hold anything; 100 would divide by zero).
//   - A hat turned from one direction to another releases the old direction before it
//     presses the new one; each hat remembers its own direction.
//   - Ry acts on a change between "inside the dead zone", "zoom out" and "zoom in" only,
//     so a moving stick does not stop and restart the zoom at every event; the centre
//     itself is always inside.
//   - Mouse events that the `local` rule keeps out are read and dropped, so clicks made
//     in other programs never act later.
//
// Messages: string 148 when the configured stick cannot be opened; 151 once until the key
// server can be created again; 152 at every failed key read (the server is let go and
// created again at the next tick).
//
// Threads: the main window's thread.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/input/inputhost.h"
#include "platform/com/comptr.h"
#include "platform/host/keyserver.h"
#include "platform/input/inputdevice.h"

class JoystickSystem;

enum : UINT {
    IDS_JOYSTICK_FAILED = 148,
    IDS_KEY_SERVER_FAILED = 151,
    IDS_KEY_READ_FAILED = 152,
};
inline constexpr UINT kInputPeriodMs = 100;
// PTZ key indexes of the zoom keys (string 149's list).
inline constexpr int kPtzKeyZoomIn = 10;
inline constexpr int kPtzKeyZoomOut = 11;

// Adds the input texts to the client's resource module (once).
void AddInputStrings();
// The dead zone of a signed percentage with threshold t (held to 0..99).
int JoystickDeadZone(int value, int threshold);
// The pseudo-button of a hat direction 0..7 on the hat at that data offset.
int PovButtonId(int direction, DWORD hatOffset);

// Where the devices come from; an empty member takes the platform's own.
struct SInputSources {
    std::function<std::unique_ptr<IInputDevice>(const GUID& instance)> openJoystick;
    std::function<std::unique_ptr<IInputDevice>()> openMouse;
    std::function<HRESULT(INivoKeyServer** server)> createKeyServer;
    // The reader of host key binding `index`; null for a binding without a reader.
    std::function<IHostKeyReader*(std::size_t index)> hostKeyReader;
};

class CInputPoller {
public:
    CInputPoller(IInputHost& host, SInputSources sources = {});
    ~CInputPoller();

    // Opens the configured stick (nothing for an all-zero instance) and, when mouse buttons
    // are bound, the mouse; either one starts timer 9.
    void InitJoystick();
    void InitMouse();
    // Lets both devices go and stops timer 9; a stick that was moving a camera stops it.
    void ReleaseInputDevices();
    bool HasJoystick() const { return m_joystick != nullptr; }
    bool HasMouse() const { return m_mouse != nullptr; }

    // Timer 9.
    void PollInputDevices();
    void PollJoystick();
    void PollMouseButtons();
    void ApplyJoystickAxes();

    // Timer 3; the server is let go by ReleaseKeyServer (options sheet, shutdown), which
    // also forgets the keys' last states.
    void PollKeyServer();
    void ReleaseKeyServer();
    bool HasKeyServer() const { return m_keyServer.Get() != nullptr; }

    // Timer 4.
    void PollHostKeys();
    void SetHostKeyReaders(std::function<IHostKeyReader*(std::size_t index)> readers);

private:
    bool ReadDevice(IInputDevice& device, std::vector<InputEvent>& events);
    void HandleJoystickEvent(const InputEvent& event);
    void SetAxis(DWORD offset, DWORD value);
    void ApplyZoomAxis(DWORD value);
    void RunJoystickBinding(int id, bool pressed);
    void SettleAxes();
    void StopJoystickMove();
    bool MayMove();

    IInputHost& m_host;
    SInputSources m_sources;
    std::unique_ptr<JoystickSystem> m_joysticks;
    std::unique_ptr<IInputDevice> m_joystick;
    std::unique_ptr<IInputDevice> m_mouse;

    // Joystick run-time state: the raw percentages with their changed flags, the values
    // after the dead zone, the last raw X and Y read (-1: none yet), each hat's pressed
    // direction (-1: none) and the zoom the Ry axis holds (-1 in, 0 none, 1 out).
    int m_pan = 0;
    int m_tilt = 0;
    bool m_panChanged = false;
    bool m_tiltChanged = false;
    int m_zonedPan = 0;
    int m_zonedTilt = 0;
    std::int64_t m_lastX = -1;
    std::int64_t m_lastY = -1;
    std::array<int, 4> m_lastPov{};
    bool m_povPressed[4] = {};
    int m_zoom = 0;

    ComPtr<INivoKeyServer> m_keyServer;
    bool m_keyServerFailureReported = false;
    std::vector<SHORT> m_keyStates;
    std::vector<bool> m_hostKeyStates;
    std::vector<std::string> m_hostKeyIds;   // the bindings m_hostKeyStates belong to
};
