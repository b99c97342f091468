/*
 * Maps a point in a rectangle to one of nine cells with pan and tilt speeds, and gives the lines
 * and arrow to draw for a cell. The hit test judges each axis alone, merges the two results into
 * direction bits and looks up the area code from them; the shapes start from that same code. Both
 * split the size into thirds by integer division, and nothing is kept between calls.
 */
#include "client/hostlink/hittest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// 0 becomes 1; above 99 or below 0 becomes 100.
int LimitHitSpeed(std::int64_t speed)
{
    // Integer division gives 0 close to the inner border: at 399 of 1200 the speed is 1 * 40 / 300
    // = 0, which must still move, so it becomes 1.
    if (speed == 0)
        return 1;
    if (speed > 99 || speed < 0)
        return 100;
    return static_cast<int>(speed);
}

enum : int { kHitUp = 1, kHitDown = 2, kHitLeft = 4, kHitRight = 8 };

// An axis yields one side at most, so opposite bits do not meet here; no bits at all means the
// centre.
int AreaOfHitBits(int bits)
{
    switch (bits) {
    case kHitUp: return 1;
    case kHitUp | kHitRight: return 2;
    case kHitRight: return 3;
    case kHitDown | kHitRight: return 4;
    case kHitDown: return 5;
    case kHitDown | kHitLeft: return 6;
    case kHitLeft: return 7;
    case kHitUp | kHitLeft: return 8;
    default: return 0;
    }
}

// One axis: the speed for position p in a length n, and whether p lies in the low or high
// third (-1, +1) or the middle (0).
int HitAxis(std::int64_t p, std::int64_t n, std::int64_t& speed)
{
    // With n = 1200, f is 400 and g is 100: p = 0 gives 100, p = 50 gives 70 and p = 100 gives 40.
    // Positions f and 2 * f themselves belong to the middle, where the caller's speed is left
    // alone.
    const std::int64_t f = n / 3;
    const std::int64_t g = f / 4;
    if (p < f) {
        // The caller's minimum size of 3 keeps f - g above zero. Under 12 pixels g is 0, but a
        // position held to 0..n then never enters a branch that divides by g.
        speed = p < g ? (g - p) * 60 / g + 40 : (f - p) * 40 / (f - g);
        return -1;
    }
    if (p > 2 * f) {
        speed = p > n - g ? (p - (n - g)) * 60 / g + 40 : (p - (n - f)) * 40 / (f - g);
        return 1;
    }
    return 0;
}

// Angles run counterclockwise from the right while screen y grows downwards, hence y - dy: r = 30
// at 90 degrees lands 30 pixels above the point.
QPoint ArrowOffset(int x, int y, int r, float degrees)
{
    const float rad = degrees * 3.14159265f / 180.0f;
    // Single precision, truncated toward zero.
    const int dx = static_cast<int>(static_cast<float>(r) * std::cos(rad));
    const int dy = static_cast<int>(static_cast<float>(r) * std::sin(rad));
    return QPoint(x + dx, y - dy);
}

}   // namespace

SHitTest HitTestControlArea(int x, int y, int width, int height)
{
    SHitTest out;
    if (width < 3 || height < 3)
        return out;
    const std::int64_t px = std::clamp<std::int64_t>(x, 0, width);
    const std::int64_t py = std::clamp<std::int64_t>(y, 0, height);
    // An axis in its middle third keeps this 50. In 1200 x 600 the point (1150, 300) gives area 3
    // with pan 70 and tilt 50.
    std::int64_t pan = 50;
    std::int64_t tilt = 50;
    int bits = 0;
    if (const int side = HitAxis(px, width, pan); side != 0) {
        bits |= side < 0 ? kHitLeft : kHitRight;
        out.panSpeed = LimitHitSpeed(pan);
    }
    if (const int side = HitAxis(py, height, tilt); side != 0) {
        bits |= side < 0 ? kHitUp : kHitDown;
        out.tiltSpeed = LimitHitSpeed(tilt);
    }
    out.area = AreaOfHitBits(bits);
    return out;
}

SAreaShape ControlAreaShape(int area, int w, int h)
{
    SAreaShape s;
    const int c = w / 3;
    const int d = h / 3;
    const int r = std::min(c, d) / 3;
    s.radius = r;
    struct Row {
        int x, y;
        float angle;
    };
    // Indexed by area code, so the order must follow the codes: the cell's centre and the angle
    // its arrow points at.
    const Row rows[9] = {
        {w / 2, h / 2, 0.0f},
        {w / 2, h / 6, 90.0f},
        {2 * c + c / 2, h / 6, 45.0f},
        {2 * c + c / 2, h / 2, 0.0f},
        {2 * c + c / 2, h / 6 + 2 * d, -45.0f},
        {w / 2, h / 6 + 2 * d, -90.0f},
        {c / 2, h / 6 + 2 * d, -135.0f},
        {c / 2, h / 2, 180.0f},
        {c / 2, h / 6, 135.0f},
    };
    if (area < 0 || area > 8)
        return s;
    const Row& row = rows[area];
    // Joins neighbouring points, one line fewer than points; area 0 therefore repeats its first
    // corner to close the rectangle.
    auto polyline = [&](std::initializer_list<QPoint> points) {
        const QPoint* prev = nullptr;
        for (const QPoint& p : points) {
            if (prev)
                s.lines.emplace_back(*prev, p);
            prev = &p;
        }
    };
    if (area == 0) {
        s.circleCentre = QPoint(row.x, row.y);
        polyline({{c, d}, {2 * c, d}, {2 * c, 2 * d}, {c, 2 * d}, {c, d}});
        return s;
    }
    // Tip, back corner, centre, other back corner: the centre between the two back corners notches
    // the arrowhead.
    s.arrow << ArrowOffset(row.x, row.y, r, row.angle) << ArrowOffset(row.x, row.y, r, row.angle + 120.0f)
            << QPoint(row.x, row.y) << ArrowOffset(row.x, row.y, r, row.angle + 240.0f);
    // Only borders shared with other cells are drawn; the sides on the window's edge stay open.
    switch (area) {
    case 1: polyline({{c, 0}, {c, d}, {2 * c, d}, {2 * c, 0}}); break;
    case 2: polyline({{2 * c, 0}, {2 * c, d}, {w, d}}); break;
    case 3: polyline({{w, d}, {2 * c, d}, {2 * c, 2 * d}, {w, 2 * d}}); break;
    case 4: polyline({{w, 2 * d}, {2 * c, 2 * d}, {2 * c, h}}); break;
    case 5: polyline({{c, h}, {c, 2 * d}, {2 * c, 2 * d}, {2 * c, h}}); break;
    case 6: polyline({{c, h}, {c, 2 * d}, {0, 2 * d}}); break;
    case 7: polyline({{0, 2 * d}, {c, 2 * d}, {c, d}, {0, d}}); break;
    case 8: polyline({{0, d}, {c, d}, {c, 0}}); break;
    default: break;
    }
    return s;
}
