#pragma once
// Geometry of the round PTZ pad: which button a point hits, where each button's pressed
// cell sits on the 120 x 120 face, and the rectangle a cell repaints.
//
// Button codes: 0 none, 1 up, 2 up-right, 3 right, 4 down-right, 5 down, 6 down-left,
// 7 left, 8 up-left, 9 focus far, 10 focus near, 11 zoom in, 12 zoom out, 13 light,
// 14 power. Indices 15 and 16 of the cell table place the light and power lamps.
//
// Threads: the GUI thread. The cell table is shared by every pad of the process without a
// lock, as all pads live on that thread.

#include <array>

namespace ptzpad {

inline constexpr int kFaceSize = 120;
inline constexpr int kCellSize = 52;
inline constexpr int kCellCount = 16;        // cells 0..13 buttons 1..14, 14 light, 15 power
inline constexpr int kMaxButtonCode = 14;
inline constexpr int kLightLampIndex = 15;
inline constexpr int kPowerLampIndex = 16;
inline constexpr int kCellTableSize = 17;
inline constexpr int kInvalidateSize = 51;

struct PadPoint {
    int x = 0;
    int y = 0;
    bool operator==(const PadPoint&) const = default;
};

// Left, top inclusive; right, bottom exclusive.
struct PadRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const PadRect&) const = default;
};

// The button code under (x, y) for a pad drawn centred in rect.
int HitTest(const PadRect& rect, int x, int y);

// The process-wide table of cell offsets from the face's top-left corner, indexed by
// button code (15, 16: the lamps). Writable: the arrow keys nudge entries as an alignment
// aid; nothing is stored.
std::array<PadPoint, kCellTableSize>& CellTable();
// The table as shipped; tests put it back with it.
const std::array<PadPoint, kCellTableSize>& DefaultCellTable();

// The top-left corner of the face for a pad of the given size.
PadPoint FaceOrigin(int width, int height);

// The area a change of the button's cell repaints; empty for code 0 and codes outside
// 1..16.
PadRect ButtonInvalidateRect(const PadRect& rect, int code);

}  // namespace ptzpad
