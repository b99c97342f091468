#pragma once
// The system mouse's buttons, read wherever the pointer is (not only over our windows):
// X11 raw button events (XInput 2), mapped to the data offsets of the standard mouse
// state: X axis 0, Y axis 4, wheel 8, buttons 12 + n with n 0 left, 1 right, 2 middle,
// 3 and 4 the side buttons (X buttons 8 and 9), up to 7; 0x80 pressed, 0 released.
// Wheel steps are not buttons and are left out.
//
// Backends:
//   X11   a connection of its own to the display, raw button events selected on the root
//         window for every master device; a broken connection makes reads fail until
//         Reacquire connects again.
//   null  without X11 (no display, no XInput 2): opens, and never has an event.
//
// Threads: the thread that opened the device (the GUI thread).

#include <memory>
#include <string>

#include "platform/input/inputdevice.h"

inline constexpr DWORD kMouseOffsetButton0 = 12;
inline constexpr int kMouseButtonCount = 8;

// The X11 backend on the display of that name (empty: $DISPLAY); null when the display
// cannot be opened or lacks XInput 2.2.
std::unique_ptr<IInputDevice> CreateX11MouseButtons(const std::string& display);
std::unique_ptr<IInputDevice> CreateNullMouseButtons();
// X11 where it works, else the null source.
std::unique_ptr<IInputDevice> CreateSystemMouseButtons();
