// The pad window's key table.
#include "client/controls/padkeys.h"

#include <gtest/gtest.h>

// Codes 1 to 8 run clockwise from up, 9 to 14 are the remaining pad keys, and 0 means the key is
// not one. The cursor keys count with or without KeypadModifier, whereas the asterisk gives 9 with
// it and 0 without.
TEST(PadKeys, CursorBlockAndKeypadMapToPadCodes)
{
    const struct { int key; Qt::KeyboardModifiers mods; int code; } cases[] = {
        {Qt::Key_Up, Qt::NoModifier, 1},        {Qt::Key_Up, Qt::KeypadModifier, 1},   // keypad 8, NumLock off
        {Qt::Key_PageUp, Qt::NoModifier, 2},    {Qt::Key_Right, Qt::NoModifier, 3},
        {Qt::Key_PageDown, Qt::NoModifier, 4},  {Qt::Key_Down, Qt::KeypadModifier, 5},
        {Qt::Key_End, Qt::NoModifier, 6},       {Qt::Key_Left, Qt::NoModifier, 7},
        {Qt::Key_Home, Qt::KeypadModifier, 8},  {Qt::Key_Asterisk, Qt::KeypadModifier, 9},
        {Qt::Key_Slash, Qt::KeypadModifier, 10}, {Qt::Key_Plus, Qt::KeypadModifier, 11},
        {Qt::Key_Minus, Qt::KeypadModifier, 12}, {Qt::Key_Insert, Qt::KeypadModifier, 13},
        {Qt::Key_Delete, Qt::NoModifier, 14},
        // The main keyboard's * / + - and the keypad's digits with NumLock on are not pad keys.
        {Qt::Key_Asterisk, Qt::NoModifier, 0},  {Qt::Key_Minus, Qt::NoModifier, 0},
        {Qt::Key_8, Qt::KeypadModifier, 0},     {Qt::Key_A, Qt::NoModifier, 0},
        {Qt::Key_Clear, Qt::KeypadModifier, 0},
    };
    // EXPECT rather than ASSERT lets the loop go on, so one run reports each wrong row, with its
    // key in hex.
    for (const auto& c : cases)
        EXPECT_EQ(PadKeyCode(c.key, c.mods), c.code) << "key " << std::hex << c.key;
}
