/*
 * Converts between points of the monitoring camera's picture, a dome's pan and tilt, and pixels of
 * the dome's picture. PrepareTriangles must fill the tables before MapPointXY picks a triangle and
 * carries the point over; UnwrapPan then undoes a shift of the tables. ScreenToPanTilt and
 * PanTiltToScreen use the stereographic pair, centred on the dome's position. IsRectMasked uses
 * both: it finds a rectangle's pan and tilt box, then projects the unmasked cells back onto the
 * picture.
 */
#include "client/tracking/trackgeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr float kUnsetPoint = SCalibration::kUnset;
// Screen points beyond this many pixels are no part of any picture: the projection is
// near its antipode there.
constexpr double kMaxScreenOffset = 1e7;

float PositiveMod360(float v)
{
    // fmod keeps the sign of its dividend: -30 stays -30 here and becomes 330 in the next step.
    float r = std::fmod(v, 360.0f);
    if (r < 0)
        r += 360.0f;
    if (r >= 360.0f)   // -1e-8 + 360 rounds to 360 in float
        r = 0.0f;
    return r;
}

int PositiveMod(int v, int m)
{
    const int r = v % m;
    return r < 0 ? r + m : r;
}

// Twice the signed area of p, q and (x, y). With y downwards it is positive to the right of the
// walk from p to q: (0, 0), (1, 0) and the point (0, 1) give 1.
double Edge(double px, double py, double qx, double qy, double x, double y)
{
    return (qx - px) * (y - py) - (qy - py) * (x - px);
}

double EdgeP(const SFPoint& p, const SFPoint& q, float x, float y)
{
    return Edge(p.x, p.y, q.x, q.y, x, y);
}

std::int64_t EdgeI(const SIntPoint& p, const SIntPoint& q, std::int64_t x, std::int64_t y)
{
    return (std::int64_t(q.x) - p.x) * (y - p.y) - (std::int64_t(q.y) - p.y) * (x - p.x);
}

bool Finite(float v)
{
    return std::isfinite(v);
}

}   // namespace

// The index table and SCalibration::panTilt refer to points by their place in this list, so its
// order must not change on its own.
const std::array<SFPoint, SCalibration::kPoints>& CalibrationVideoPoints()
{
    static const std::array<SFPoint, SCalibration::kPoints> points{{
        {0.05f, 0.05f},   {0.95f, 0.95f},   {0.5f, 0.5f},     {0.95f, 0.05f},   {0.05f, 0.95f},
        {0.5f, 0.05f},    {0.5f, 0.95f},    {0.05f, 0.5f},    {0.95f, 0.5f},    {0.275f, 0.275f},
        {0.275f, 0.05f},  {0.275f, 0.5f},   {0.05f, 0.275f},  {0.5f, 0.275f},   {0.725f, 0.275f},
        {0.725f, 0.05f},  {0.725f, 0.5f},   {0.95f, 0.275f},  {0.275f, 0.725f}, {0.275f, 0.95f},
        {0.05f, 0.725f},  {0.5f, 0.725f},   {0.725f, 0.725f}, {0.725f, 0.95f},  {0.95f, 0.725f},
    }};
    return points;
}

// The first kOuter entries must stay the border ones, as MapPointXY tests them with
// PointInOuterTriangle. Their second corner is the one off the border, and the corners run so that
// inside points give edge values of at most 0.
const std::array<std::array<int, 3>, STriangleTables::kCount>& CalibrationTriangles()
{
    static const std::array<std::array<int, 3>, STriangleTables::kCount> table{{
        // Outer ring: the edge C -> A lies on the border of the grid.
        {0, 9, 10}, {10, 9, 5}, {5, 13, 15}, {15, 14, 3}, {3, 14, 17}, {17, 16, 8}, {8, 22, 24}, {24, 22, 1},
        {1, 22, 23}, {23, 21, 6}, {6, 18, 19}, {19, 18, 4}, {4, 18, 20}, {20, 18, 7}, {7, 11, 12}, {12, 9, 0},
        // Inner.
        {9, 13, 5}, {13, 14, 15}, {17, 14, 16}, {8, 16, 22}, {23, 22, 21}, {6, 21, 18}, {18, 11, 7}, {11, 9, 12},
        {2, 13, 9}, {14, 13, 2}, {2, 16, 14}, {22, 16, 2}, {2, 21, 22}, {18, 21, 2}, {2, 11, 18}, {9, 11, 2},
    }};
    return table;
}

void PrepareTriangles(SCalibration& calibration, STriangleTables& tables)
{
    auto& points = calibration.panTilt;
    // Gives exactly kPoints entries, so every index of the triangle table is in range below.
    points.resize(SCalibration::kPoints, SFPoint{kUnsetPoint, kUnsetPoint});
    // Pans into 0..360 in one step (a pan of -inf would never become positive by steps).
    for (SFPoint& p : points) {
        if (!Finite(p.x) || !Finite(p.y)) {
            p = SFPoint{kUnsetPoint, kUnsetPoint};
            continue;
        }
        // Only negative pans change, -10 to 350 for example, so the unset marker keeps its value.
        if (p.x < 0)
            p.x = PositiveMod360(p.x);
    }
    const auto& video = CalibrationVideoPoints();
    const auto& index = CalibrationTriangles();
    for (int k = 0; k < STriangleTables::kCount; ++k)
        for (int v = 0; v < 3; ++v) {
            tables.video[k][v] = video[index[k][v]];
            tables.panTilt[k][v] = points[index[k][v]];
        }
    float largest = -1000;
    float smallest = 1000;
    for (const SFPoint& p : points) {
        largest = std::max(largest, p.x);
        smallest = std::min(smallest, p.x);
    }
    largest = PositiveMod360(largest);
    smallest = PositiveMod360(smallest);
    // A span above 180 is taken as crossing the 0/360 seam. Pans of 350 and 10 differ by 340;
    // shifted they are 170 and 190, so interpolation no longer runs the long way round.
    tables.wrap = std::fabs(largest - smallest) > 180;
    if (tables.wrap)
        for (auto& t : tables.panTilt)
            for (SFPoint& p : t) {
                p.x += 180;
                if (p.x > 360)
                    p.x -= 360;
            }
}

// Leaving out the edge from the third corner to the first opens the triangle into a wedge from its
// second corner. For corners 0, 9, 10 the point (0.2, 0) above the grid still gives two negative
// values and is accepted.
bool PointInOuterTriangle(float x, float y, const STriangle& t)
{
    return EdgeP(t[0], t[1], x, y) <= 0 && EdgeP(t[1], t[2], x, y) <= 0;
}

bool PointInTriangle(float x, float y, const STriangle& t)
{
    const double a = EdgeP(t[0], t[1], x, y);
    const double b = EdgeP(t[1], t[2], x, y);
    const double c = EdgeP(t[2], t[0], x, y);
    // A point on an edge belongs to the triangle in either orientation; with "all < 0" for
    // one of them, points on the grid's inner lines (x = 0.5, say) would map nowhere.
    return (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
}

// Solves for h and g in s[0] + h * (s[1] - s[0]) + g * (s[2] - s[0]) and applies them to t, also
// outside the triangle. A source without area divides by 0, so callers test the result with
// Finite.
void MapThroughTriangle(SFPoint& out, const STriangle& s, const STriangle& t, float x, float y)
{
    const double dx = double(s[1].x) - s[0].x;
    const double dy = double(s[1].y) - s[0].y;
    const double ex = double(s[2].x) - s[0].x;
    const double ey = double(s[2].y) - s[0].y;
    const double g = ((y - s[0].y) * dx - (x - s[0].x) * dy) / (ey * dx - ex * dy);
    // A vertical first edge has dx = 0, so h comes from y. In triangle 10, 9, 5 the point (0.275,
    // 0.1625) gives g = 0 and h = 0.1125 / 0.225 = 0.5.
    const double h = dx == 0 ? (y - s[0].y - ey * g) / dy : (x - s[0].x - ex * g) / dx;
    out.x = static_cast<float>(t[0].x + h * (double(t[1].x) - t[0].x) + g * (double(t[2].x) - t[0].x));
    out.y = static_cast<float>(t[0].y + h * (double(t[1].y) - t[0].y) + g * (double(t[2].y) - t[0].y));
}

bool MapPointXY(float x, float y, SFPoint& panTilt, const STriangleTables& tables)
{
    if (!Finite(x) || !Finite(y))
        return false;
    int found = -1;
    // Wedges overlap beyond the grid, so table order decides: (0.55, -0.05) fits both 10, 9, 5 and
    // 5, 13, 15, and the first is used.
    for (int k = 0; k < STriangleTables::kOuter && found < 0; ++k)
        if (PointInOuterTriangle(x, y, tables.video[k]))
            found = k;
    for (int k = STriangleTables::kOuter; k < STriangleTables::kCount && found < 0; ++k)
        if (PointInTriangle(x, y, tables.video[k]))
            found = k;
    if (found < 0)
        return false;
    SFPoint out;
    MapThroughTriangle(out, tables.video[found], tables.panTilt[found], x, y);
    if (!Finite(out.x) || !Finite(out.y))
        return false;
    panTilt = out;
    return true;
}

bool MapPoint(SFPoint& point, const STriangleTables& tables)
{
    // The coordinates go by value, so the result can overwrite the same point.
    return MapPointXY(point.x, point.y, point, tables);
}

float UnwrapPan(const STriangleTables& tables, float pan)
{
    if (!tables.wrap)
        return pan;
    // Reverses the table's shift: 170 becomes -10, then 350.
    float p = pan - 180;
    if (p < 0)
        p += 360;
    return p;
}

void BuildGrid3x3Triangles(const std::array<SFPoint, 9>& p, std::array<STriangle, 8>& out)
{
    // The outer points in order round the centre, which is point 4. As each triangle's second
    // corner the centre becomes the tip of a wedge, so points beyond the grid map too.
    const int ring[8] = {0, 5, 1, 6, 2, 7, 3, 8};
    for (int i = 0; i < 8; ++i)
        out[i] = STriangle{p[ring[i]], p[4], p[ring[(i + 1) % 8]]};
}

SFPoint MapGrid3x3(const SGrid3x3& grid, float x, float y)
{
    std::array<STriangle, 8> from;
    std::array<STriangle, 8> to;
    BuildGrid3x3Triangles(grid.controlling, from);
    BuildGrid3x3Triangles(grid.controlled, to);
    for (int i = 0; i < 8; ++i)
        if (PointInOuterTriangle(x, y, from[i])) {
            SFPoint out;
            MapThroughTriangle(out, from[i], to[i], x, y);
            if (Finite(out.x) && Finite(out.y))
                return out;
            break;
        }
    return SFPoint{0, 0};
}

float GetPi()
{
    static const float pi = static_cast<float>(2 * std::acos(0.0));
    return pi;
}

void StereographicForward(double lon, double lat, double lon0, double lat0, double& x, double& y)
{
    // The scale is 1 at (lon0, lat0) and grows without bound towards the antipode, where the
    // denominator goes to 0.
    const double k = 2 / (1 + std::sin(lat0) * std::sin(lat) + std::cos(lat0) * std::cos(lat) * std::cos(lon - lon0));
    x = k * std::cos(lat) * std::sin(lon - lon0);
    y = k * (std::cos(lat0) * std::sin(lat) - std::sin(lat0) * std::cos(lat) * std::cos(lon - lon0));
}

void StereographicInverse(double x, double y, double lon0, double lat0, double& lon, double& lat)
{
    // c is the angle from the centre: rho = 2 gives 90 degrees. At rho = 0 both results become 0 /
    // 0, so the caller must handle the centre itself.
    const double rho = std::sqrt(x * x + y * y);
    const double c = 2 * std::atan(rho / 2);
    lon = lon0 + std::atan(x * std::sin(c) / (rho * std::cos(lat0) * std::cos(c) - y * std::sin(lat0) * std::sin(c)));
    lat = std::asin(std::cos(c) * std::sin(lat0) + y * std::sin(c) * std::cos(lat0) / rho);
}

namespace {

float ViewZoom(const SDomeView& dome)
{
    return Finite(dome.zoom) && dome.zoom > 0 ? dome.zoom : 1.0f;
}

bool ViewUsable(const SDomeView& dome)
{
    return Finite(dome.pan) && Finite(dome.tilt);
}

}   // namespace

bool ScreenToPanTilt(const SDomeView& dome, int x, int y, int width, int height, float& pan, float& tilt)
{
    const int halfW = width / 2;
    const int halfH = height / 2;
    if (halfW <= 0 || halfH <= 0 || !ViewUsable(dome))
        return false;
    // Whole percent of half the picture, truncated towards 0: at width 640, x = 480 gives 160 *
    // 100 / 320 = 50, and pixels 317 to 323 all give 0.
    const std::int64_t xp = (std::int64_t(x) - halfW) * 100 / halfW;
    const std::int64_t yp = (std::int64_t(y) - halfH) * 100 / halfH;
    double a, b;
    if (dome.capabilityType == 25) {
        a = double(xp) * 4 / 9;
        b = double(yp) * 1 / 3;
    } else {
        a = double(xp) * 0.5111111111111111;
        b = double(yp) * 0.375;
    }
    const double zoom = ViewZoom(dome);
    const double h = a / 100 / zoom;
    const double v = b / 100 / zoom;
    double lonDeg = dome.pan;
    double latDeg = dome.tilt;
    // Near the centre rho may be 0, which StereographicInverse cannot take, so the dome's own
    // position is the answer.
    if (std::fabs(h) >= 0.001 || std::fabs(v) >= 0.001) {
        const double rad = GetPi() / 180.0;
        double lon, lat;
        StereographicInverse(h, v, dome.pan * rad, dome.tilt * rad, lon, lat);
        lonDeg = lon / rad;
        latDeg = lat / rad;
    }
    if (!std::isfinite(lonDeg) || !std::isfinite(latDeg))
        return false;
    pan = PositiveMod360(static_cast<float>(lonDeg));
    tilt = static_cast<float>(std::clamp(latDeg, -90.0, 90.0));
    return true;
}

bool PanTiltToScreen(const SDomeView& dome, float pan, float tilt, int width, int height, SIntPoint& out)
{
    if (!ViewUsable(dome) || !Finite(pan) || !Finite(tilt))
        return false;
    const double rad = GetPi() / 180.0;
    double x, y;
    StereographicForward(pan * rad, tilt * rad, dome.pan * rad, dome.tilt * rad, x, y);
    const double zoom = ViewZoom(dome);
    // At width 640 and zoom 1, a plane x of 0.25 gives about 156 + 320, pixel 476.
    const double sx = x * width * 0.25 * 180 / 46.1 * zoom + width / 2;
    const double sy = y * height * 0.25 * 180 / 34.6 * zoom + height / 2;
    if (!std::isfinite(sx) || !std::isfinite(sy) || std::fabs(sx) > kMaxScreenOffset || std::fabs(sy) > kMaxScreenOffset)
        return false;
    out.x = static_cast<int>(std::lround(sx));
    out.y = static_cast<int>(std::lround(sy));
    return true;
}

// Compares bounding boxes, then looks for one shape inside the other, then for crossing edges. The
// quadrilateral must be convex, since inQuad wants the point on the same side of all four edges.
bool QuadIntersectsRect(const std::array<SIntPoint, 4>& q, const SIntRect& r)
{
    int minX = q[0].x, maxX = q[0].x, minY = q[0].y, maxY = q[0].y;
    for (const auto& p : q) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // The bounding boxes must overlap with some area, as IntersectRect demands.
    if (std::max(minX, r.left) >= std::min(maxX, r.right) || std::max(minY, r.top) >= std::min(maxY, r.bottom))
        return false;
    auto inQuad = [&q](std::int64_t x, std::int64_t y) {
        const bool cw = EdgeI(q[0], q[1], x, y) <= 0 && EdgeI(q[1], q[2], x, y) <= 0 && EdgeI(q[2], q[3], x, y) <= 0 &&
                        EdgeI(q[3], q[0], x, y) <= 0;
        const bool ccw = EdgeI(q[2], q[1], x, y) <= 0 && EdgeI(q[1], q[0], x, y) <= 0 && EdgeI(q[0], q[3], x, y) <= 0 &&
                         EdgeI(q[3], q[2], x, y) <= 0;
        return cw || ccw;
    };
    if (inQuad(r.left, r.top))
        return true;
    const std::array<SIntPoint, 4> rc{{{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}};
    {
        // One corner is enough: a rectangle that holds the whole quadrilateral holds corner 0.
        const std::int64_t x = q[0].x, y = q[0].y;
        const bool cw = EdgeI(rc[0], rc[1], x, y) <= 0 && EdgeI(rc[1], rc[2], x, y) <= 0 &&
                        EdgeI(rc[2], rc[3], x, y) <= 0 && EdgeI(rc[3], rc[0], x, y) <= 0;
        const bool ccw = EdgeI(rc[2], rc[1], x, y) <= 0 && EdgeI(rc[1], rc[0], x, y) <= 0 &&
                         EdgeI(rc[0], rc[3], x, y) <= 0 && EdgeI(rc[3], rc[2], x, y) <= 0;
        if (cw || ccw)
            return true;
    }
    for (int i = 0; i < 4; ++i) {
        const SIntPoint& a = q[i];
        const SIntPoint& b = q[(i + 1) % 4];
        for (int j = 0; j < 4; ++j) {
            const SIntPoint& c = rc[j];
            const SIntPoint& d = rc[(j + 1) % 4];
            const double rx = double(b.x) - a.x, ry = double(b.y) - a.y;
            const double sx = double(d.x) - c.x, sy = double(d.y) - c.y;
            const double denom = rx * sy - ry * sx;
            if (denom == 0)
                continue;   // parallel edges never cross
            const double t = ((double(c.x) - a.x) * sy - (double(c.y) - a.y) * sx) / denom;
            const double u = ((double(c.x) - a.x) * ry - (double(c.y) - a.y) * rx) / denom;
            if (t >= 0 && t <= 1 && u >= 0 && u <= 1)
                return true;
        }
    }
    return false;
}

bool IsRectMasked(const SControlledCamera& dome, const SDomeView& view, int width, int height, const SIntRect& r)
{
    if (dome.detectionMask.empty())
        return false;
    // A short map counts as no mask, which keeps the indexing in range.
    const std::size_t cells = std::size_t(SControlledCamera::kMaskColumns) * SControlledCamera::kMaskRows;
    if (dome.maskMap.size() < cells || !ViewUsable(view))
        return false;
    // Shifts the view's pan to about 180, away from the seam, so minimum and maximum make sense.
    // For a pan of 350 s is -170, and probes at 345 and 5 become 175 and 195.
    const int s = 180 - static_cast<int>(PositiveMod360(view.pan));
    const SIntPoint probes[8] = {{r.left, r.top},
                                 {r.right, r.top},
                                 {r.right, r.bottom},
                                 {r.left, r.bottom},
                                 {int((std::int64_t(r.left) + r.right) / 2), r.top},
                                 {r.right, int((std::int64_t(r.top) + r.bottom) / 2)},
                                 {int((std::int64_t(r.left) + r.right) / 2), r.bottom},
                                 {r.left, int((std::int64_t(r.top) + r.bottom) / 2)}};
    double left = 1000, top = 1000, right = -1000, bottom = -1000;
    for (const SIntPoint& p : probes) {
        float pan, tilt;
        if (!ScreenToPanTilt(view, p.x, p.y, width, height, pan, tilt))
            return false;
        const double shifted = PositiveMod360(pan + float(s));
        left = std::min(left, shifted);
        right = std::max(right, shifted);
        top = std::min(top, double(tilt));
        bottom = std::max(bottom, double(tilt));
    }
    // Back to real pans with 2 cells of slack: that example gives 343 and 367, and columns past
    // the seam are wrapped one by one below.
    int boxLeft = static_cast<int>(left) - 2 - s;
    int boxRight = static_cast<int>(right) + 2 - s;
    // Truncation moves a tilt of -10.5 to -10, and the slack to -12. The limits keep i in -88 to
    // 87, so rows 2 to 177 are read.
    int boxTop = std::max(static_cast<int>(top) - 2, -88);
    int boxBottom = static_cast<int>(bottom) + 2;
    if (boxBottom >= 89)
        boxBottom = 88;
    for (int i = boxTop; i < boxBottom; ++i) {
        for (int j = boxLeft; j < boxRight; ++j) {
            const int column = PositiveMod(j, SControlledCamera::kMaskColumns);
            // Masked cells need no projection; the first unmasked one that meets r settles the
            // answer.
            if (dome.maskMap[std::size_t(i + 90) * SControlledCamera::kMaskColumns + std::size_t(column)])
                continue;
            std::array<SIntPoint, 4> quad;
            const float corners[4][2] = {{float(j), float(i)}, {float(j + 1), float(i)}, {float(j + 1), float(i + 1)},
                                         {float(j), float(i + 1)}};
            bool projected = true;
            for (int k = 0; k < 4 && projected; ++k)
                projected = PanTiltToScreen(view, corners[k][0], corners[k][1], width, height, quad[k]);
            // A cell whose projection is not finite (behind the view) cannot meet the picture.
            if (projected && QuadIntersectsRect(quad, r))
                return false;
        }
    }
    return true;
}
