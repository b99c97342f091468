/*
 * Maps points to button codes by distance and angle from the pad's centre, and codes to repaint
 * rectangles through a shared, writable offset table. HitTest does not read that table, while
 * ButtonInvalidateRect does, so nudged cells change what is repainted but not what is hit.
 */
#include "ptzpad/padgeometry.h"

#include <cmath>
#include <numbers>

namespace ptzpad {

namespace {

constexpr std::array<PadPoint, kCellTableSize> kShippedCells{{
    {0, 0}, {38, 0}, {75, 5}, {97, 35}, {76, 74}, {39, 95}, {5, 74}, {-2, 36}, {4, 4},
    {73, 34}, {21, 33}, {35, 20}, {35, 70}, {42, 59}, {42, 39}, {54, 61}, {56, 48}}};

// Sectors of 22.5 degrees, counter-clockwise from the right; the first and last share code 3 so
// that each button spans 45 degrees centred on its direction.
constexpr std::array<int, 16> kOuterCodes{3, 2, 2, 1, 1, 8, 8, 7, 7, 6, 6, 5, 5, 4, 4, 3};
constexpr std::array<int, 8> kInnerCodes{9, 11, 11, 10, 10, 12, 12, 9};

}  // namespace

int HitTest(const PadRect& rect, int x, int y)
{
    const int cx = (rect.left + rect.right) / 2;
    const int cy = (rect.top + rect.bottom) / 2;
    const long long dx = x - cx;
    const long long dy = cy - y;   // up is positive
    const double r2 = double(dx * dx + dy * dy);
    // Radii are compared squared: 58 is the outer edge, 2 the dead centre, 19 bounds light and
    // power, 40 parts the inner ring from the outer.
    if (r2 >= 3364.0)
        return 0;
    if (r2 < 4.0)
        return 0;
    double theta = std::atan2(double(dy), double(dx));
    if (r2 < 361.0)
        return theta >= 0.0 ? 14 : 13;   // upper half with the horizontal: power
    if (theta < 0.0)
        theta += 2.0 * std::numbers::pi;
    if (r2 >= 1600.0) {
        // Straight up gives theta pi/2, so k is 4 and the code 1; in the inner ring the same angle
        // gives k 2 and code 11.
        int k = int(theta / (std::numbers::pi / 8.0));
        k = k < 0 ? 0 : (k > 15 ? 15 : k);
        return kOuterCodes[std::size_t(k)];
    }
    int k = int(theta / (std::numbers::pi / 4.0));
    k = k < 0 ? 0 : (k > 7 ? 7 : k);
    return kInnerCodes[std::size_t(k)];
}

std::array<PadPoint, kCellTableSize>& CellTable()
{
    static std::array<PadPoint, kCellTableSize> table = kShippedCells;
    return table;
}

const std::array<PadPoint, kCellTableSize>& DefaultCellTable()
{
    return kShippedCells;
}

PadPoint FaceOrigin(int width, int height)
{
    return {(width - kFaceSize) / 2, (height - kFaceSize) / 2};
}

PadRect ButtonInvalidateRect(const PadRect& rect, int code)
{
    if (code <= 0 || code >= kCellTableSize)
        return {};
    const PadPoint cell = CellTable()[std::size_t(code)];
    const int left = (rect.left + rect.right - 117) / 2 + cell.x;
    const int top = (rect.top + rect.bottom - 117) / 2 + cell.y;
    return {left, top, left + kInvalidateSize, top + kInvalidateSize};
}

}  // namespace ptzpad
