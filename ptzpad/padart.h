#pragma once
// The pad's pictures, drawn at start-up in place of bitmap resources: faces 201 (focused),
// 203 (unfocused), 204 (disabled), the 832 x 52 strip 202 of 16 pressed cells and lamps,
// each with magenta as the key colour. The face mask is the disc of the hit-test's outer
// radius, so the window shape and the clickable area agree. Each face carries every
// button's symbol (arrows, zoom, focus, light, power); a pressed cell carries its own, dark
// on the light fill; the lamp cells carry the light and power symbols lit.
//
// Threads: the GUI thread (QImage/QRegion are built there).

#include <QImage>
#include <QRegion>

namespace ptzpad {

enum class PadFace { Focused = 201, Unfocused = 203, Disabled = 204 };

inline constexpr QRgb kKeyColor = 0xFFFF00FF;

// The face picture with the key colour made transparent (ARGB32).
const QImage& FaceImage(PadFace face);
// The strip of 16 cells, key colour transparent (ARGB32).
const QImage& StripImage();
// One cell of the strip (0..15); a null image for other indices.
QImage StripCell(int index);

// The face outline as the union of one-pixel-high runs of opaque mask pixels, offset by
// (dx, dy). Each call builds a new region.
QRegion FaceRegion(int dx, int dy);

}  // namespace ptzpad
