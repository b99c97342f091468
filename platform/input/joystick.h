#pragma once
// Joysticks through SDL2, mapped to the data offsets of the standard joystick state that
// the settings keep as binding ids:
//   axes     X 0, Y 4, Z 8, Rx 12, Ry 16, Rz 20, sliders 24 and 28 (SDL axes 0..7 in that
//            order); values 0..65535 (SDL's value + 32768, so 32768 is the centre)
//   hats     32, 36, 40, 44 (SDL hats 0..3); hundredths of a degree clockwise from up
//            (0, 4500, ... 31500), 0xFFFFFFFF centred
//   buttons  48 + n (SDL buttons 0..31); 0x80 pressed, 0 released
// A stick's identity is its SDL joystick GUID, kept as a GUID; of two identical sticks
// (one GUID) the first SDL lists is used.
//
// SDL keeps joystick events in one queue per process; the system takes them out whenever
// a device is read or the sticks are listed, and hands each open device its own in
// arrival order, so events between two reads are all kept (up to kJoystickQueueLimit per
// device; later ones are dropped until the device is read, as a full hardware buffer
// drops them). Input is read in the background, whatever window has the focus.
//
// Reading a real stick needs read access to its device node (/dev/input/event*: the
// group "input" or a udev rule); without it the stick is not listed or cannot be opened.
//
// Threads: SDL is initialised and pumped on the GUI thread only; every call here, and
// every device, belongs to that thread.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/input/inputdevice.h"

enum : DWORD {
    kJoyOffsetX = 0,
    kJoyOffsetY = 4,
    kJoyOffsetZ = 8,
    kJoyOffsetRx = 12,
    kJoyOffsetRy = 16,
    kJoyOffsetRz = 20,
    kJoyOffsetSlider0 = 24,
    kJoyOffsetSlider1 = 28,
    kJoyOffsetPov0 = 32,
    kJoyOffsetButton0 = 48,
};
inline constexpr int kJoyAxisCount = 8;
inline constexpr int kJoyPovCount = 4;
inline constexpr int kJoyButtonCount = 32;
inline constexpr DWORD kJoyPovCentred = 0xFFFFFFFF;
inline constexpr std::size_t kJoystickQueueLimit = 4096;

// The hat value of SDL's hat bits (SDL_HAT_*); centred for none or a contradiction.
DWORD PovFromSdlHat(unsigned hat);

struct JoystickInstance {
    GUID instance{};
    std::string name;
};

class JoystickSystem {
public:
    // Starts SDL's joystick part on this thread (shared with every other JoystickSystem of
    // the process); null when SDL cannot start, with the reason in *error when given.
    static std::unique_ptr<JoystickSystem> Create(std::string* error = nullptr);
    virtual ~JoystickSystem() = default;

    // The sticks attached now, in SDL's order.
    virtual std::vector<JoystickInstance> Enumerate() = 0;
    // Opens the first stick with that identity; null when none is attached or it cannot
    // be opened. The device may outlive the system.
    virtual std::unique_ptr<IInputDevice> Open(const GUID& instance) = 0;
    // Takes SDL's pending events into the open devices' buffers (also done by every read).
    virtual void Pump() = 0;
};
