#pragma once
// The pad window's key table: Qt keys to pad button codes. The cursor block and the
// numeric keypad with NumLock off (navigation keys with the keypad modifier) steer like
// the pad; *, /, + and - count only on the keypad.

#include <Qt>

// The pad button code of a key, 0 for a key outside the table.
int PadKeyCode(int key, Qt::KeyboardModifiers modifiers);
