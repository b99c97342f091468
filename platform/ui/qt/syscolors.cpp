/*
 * Translates OLE colour values to Qt colours and Qt colours back to COLORREF. The top byte decides
 * the path: a system colour goes through the index table to a palette role and then to the
 * palette, while an RGB value is unpacked directly. Values that fit neither path give an invalid
 * QColor. Callers need to test isValid() before converting back, because an invalid colour reads
 * as black.
 */
#include "platform/ui/qt/syscolors.h"

#include <QGuiApplication>

// The mapping cannot be reversed, since several indices share a role: 2, 13, 27 and 29 all give
// the active Highlight. Index 25 has no entry and returns nothing, as do negative indices and
// those above 30.
std::optional<SystemColorRole> SystemColorToRole(int index)
{
    using P = QPalette;
    switch (index) {
    case 0: return SystemColorRole{P::Active, P::Mid};                  // scroll bar
    case 1: return SystemColorRole{P::Active, P::Dark};                 // desktop
    case 2: return SystemColorRole{P::Active, P::Highlight};            // active caption
    case 3: return SystemColorRole{P::Inactive, P::Window};             // inactive caption
    case 4: return SystemColorRole{P::Active, P::Window};               // menu
    case 5: return SystemColorRole{P::Active, P::Base};                 // window
    case 6: return SystemColorRole{P::Active, P::Shadow};               // window frame
    case 7: return SystemColorRole{P::Active, P::WindowText};           // menu text
    case 8: return SystemColorRole{P::Active, P::Text};                 // window text
    case 9: return SystemColorRole{P::Active, P::HighlightedText};      // caption text
    case 10: return SystemColorRole{P::Active, P::Window};              // active border
    case 11: return SystemColorRole{P::Inactive, P::Window};            // inactive border
    case 12: return SystemColorRole{P::Active, P::Dark};                // application workspace
    case 13: return SystemColorRole{P::Active, P::Highlight};           // highlight
    case 14: return SystemColorRole{P::Active, P::HighlightedText};     // highlighted text
    case 15: return SystemColorRole{P::Active, P::Button};              // button face
    case 16: return SystemColorRole{P::Active, P::Dark};                // button shadow
    case 17: return SystemColorRole{P::Disabled, P::Text};              // grey text
    case 18: return SystemColorRole{P::Active, P::ButtonText};          // button text
    case 19: return SystemColorRole{P::Inactive, P::WindowText};        // inactive caption text
    case 20: return SystemColorRole{P::Active, P::Light};               // button highlight
    case 21: return SystemColorRole{P::Active, P::Shadow};              // 3-D dark shadow
    case 22: return SystemColorRole{P::Active, P::Midlight};            // 3-D light
    case 23: return SystemColorRole{P::Active, P::ToolTipText};         // info text
    case 24: return SystemColorRole{P::Active, P::ToolTipBase};         // info background
    case 26: return SystemColorRole{P::Active, P::Link};                // hot-tracked item
    case 27: return SystemColorRole{P::Active, P::Highlight};           // active caption gradient
    case 28: return SystemColorRole{P::Inactive, P::Window};            // inactive caption gradient
    case 29: return SystemColorRole{P::Active, P::Highlight};           // menu highlight
    case 30: return SystemColorRole{P::Active, P::Window};              // menu bar
    default: return std::nullopt;
    }
}

QColor OleColorToQColor(OLE_COLOR color, const QPalette& palette)
{
    const DWORD top = color >> 24;
    // The whole byte is compared, not just the high bit, so 0x81000005 is no system colour and is
    // refused further down.
    if (top == 0x80) {
        // Only the low byte may hold the index. 0x80000005 gives index 5, but 0x80000105 is
        // refused rather than cut down to 5.
        if ((color & 0x00FFFF00) != 0)
            return QColor();
        const auto role = SystemColorToRole(static_cast<int>(color & 0xFF));
        return role ? palette.color(role->group, role->role) : QColor();
    }
    if (top > 2)
        return QColor();
    // Red sits in the lowest byte: 0x000080FF gives red 255, green 128, blue 0, and 0x020080FF
    // gives the same.
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

QColor OleColorToQColor(OLE_COLOR color)
{
    // The palette is read at each call, so colours converted earlier do not follow a palette
    // change.
    return OleColorToQColor(color, QGuiApplication::palette());
}

COLORREF QColorToColorRef(const QColor& color)
{
    // Converting first lets colours held as HSV or CMYK give RGB components. Alpha is dropped.
    const QColor rgb = color.toRgb();
    return RGB(static_cast<BYTE>(rgb.red()), static_cast<BYTE>(rgb.green()), static_cast<BYTE>(rgb.blue()));
}
