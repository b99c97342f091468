/*
 * Turns a Qt key into a pad button code by a stateless switch; CRotator::OnKey acts only on
 * nonzero codes.
 */
#include "client/controls/padkeys.h"

int PadKeyCode(int key, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    switch (key) {
    // Codes 1 to 8 run clockwise from up: PageUp, between Up and Right, is 2.
    case Qt::Key_Up: return 1;
    case Qt::Key_PageUp: return 2;
    case Qt::Key_Right: return 3;
    case Qt::Key_PageDown: return 4;
    case Qt::Key_Down: return 5;
    case Qt::Key_End: return 6;
    case Qt::Key_Left: return 7;
    case Qt::Key_Home: return 8;
    // Without the keypad modifier * gives 0, so it pushes nothing.
    case Qt::Key_Asterisk: return keypad ? 9 : 0;
    case Qt::Key_Slash: return keypad ? 10 : 0;
    case Qt::Key_Plus: return keypad ? 11 : 0;
    case Qt::Key_Minus: return keypad ? 12 : 0;
    case Qt::Key_Insert: return 13;
    case Qt::Key_Delete: return 14;
    default: return 0;
    }
}
