#pragma once
// IInputDevice: a buffered input device read the way the client's polling reads it: every
// event since the last read, in arrival order, each as the data offset of the object that
// changed and its new value (the binding ids the settings keep).
//
// Threads: the thread that opened the device (the GUI thread).

#include <optional>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

struct InputEvent {
    DWORD offset = 0;
    DWORD value = 0;
    bool operator==(const InputEvent&) const = default;
};

// An object of a device (axis, hat, button) with the name the binding pages show.
struct InputObject {
    DWORD offset = 0;
    std::string name;
};

class IInputDevice {
public:
    virtual ~IInputDevice() = default;
    // Appends every event buffered since the last read, oldest first. False when the
    // device is lost (unplugged, connection gone); Reacquire may bring it back.
    virtual bool ReadEvents(std::vector<InputEvent>& events) = 0;
    // Opens the device again after a loss; true when it is readable (again).
    virtual bool Reacquire() = 0;
    virtual std::vector<InputObject> Objects() const = 0;
    // The object at a data offset; nothing when the device has none there.
    virtual std::optional<InputObject> ObjectAt(DWORD offset) const = 0;
    // The object's value at this moment; nothing for an offset without an object or a
    // device that only reports changes.
    virtual std::optional<DWORD> CurrentValue(DWORD offset) const = 0;
};
