#pragma once
// OLE colours to Qt colours. An OLE_COLOR is either an RGB value 0x00BBGGRR (a palette
// flag in the top byte, 0x01 or 0x02, is ignored: the low three bytes are the colour) or a
// system colour 0x800000nn, nn being the system colour index (COLOR_WINDOW = 5, ...). System
// colours map to the palette roles that play their part in a Qt style.
//
// Threads: the GUI thread (the application palette).

#include <QColor>
#include <QPalette>
#include <optional>

#include "platform/base/wintypes.h"

using OLE_COLOR = DWORD;
using COLORREF = DWORD;

inline constexpr OLE_COLOR kOleSystemColorFlag = 0x80000000;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}

// The palette role and group of a system colour index; nothing for an index without one.
struct SystemColorRole {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};
std::optional<SystemColorRole> SystemColorToRole(int index);

// The colour an OLE_COLOR stands for under the palette; an invalid QColor for a system
// colour index without a role and for a top byte other than 0, 1, 2 and 0x80.
QColor OleColorToQColor(OLE_COLOR color, const QPalette& palette);
QColor OleColorToQColor(OLE_COLOR color);   // under the application palette

// 0x00BBGGRR of a Qt colour.
COLORREF QColorToColorRef(const QColor& color);
