#pragma once
// Geometry and device types of the skin drawing code.
//
// RECT and POINT are the integer rectangle (right and bottom exclusive) and point of the
// skin code. A device context is a QPainter; routines that read pixels back need a painter
// on a QImage (the memory surfaces are such painters).

#include <QPainter>

#include "platform/base/wintypes.h"
#include "platform/ui/qt/syscolors.h"

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
    friend bool operator==(const RECT&, const RECT&) = default;
};

struct POINT {
    LONG x = 0;
    LONG y = 0;
    friend bool operator==(const POINT&, const POINT&) = default;
};

using HDC = QPainter*;

inline LONG RectWidth(const RECT& r) { return r.right - r.left; }
inline LONG RectHeight(const RECT& r) { return r.bottom - r.top; }
inline bool RectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The common part of two rectangles; all zero when they do not meet.
inline RECT IntersectRects(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (RectEmpty(r))
        return RECT{};
    return r;
}

constexpr BYTE GetRValue(COLORREF c) { return BYTE(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE((c >> 16) & 0xFF); }

// The image a painter draws on, or null when it draws on anything else.
QImage* PainterImage(HDC dc);
