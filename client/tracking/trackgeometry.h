#pragma once
// The geometry of tracking: the triangle mesh that maps a point of a monitoring camera's
// picture to a dome's pan and tilt, the 3 x 3 grid mapping, the stereographic projection
// between a dome's picture and its pan/tilt space, and the test whether a rectangle of
// the dome's picture lies wholly in its detection mask.
//
// Angles are degrees unless stated; tilt grows downwards. Image points are normalised
// (0..1, x to the right, y downwards). Every routine ends for any input: a non-finite or
// absurd value gives "not mappable" rather than a loop, an out-of-range read or a
// non-finite result.

#include <array>
#include <cstdint>

#include "client/settings/settingsmodel.h"

using STriangle = std::array<SFPoint, 3>;

// The triangle tables of one monitoring camera's calibration.
struct STriangleTables {
    static constexpr int kCount = 32;
    static constexpr int kOuter = 16;
    std::array<STriangle, kCount> video{};
    std::array<STriangle, kCount> panTilt{};
    bool wrap = false;   // the pans of panTilt are shifted by 180 degrees
};

// The 25 calibration points of the picture and the 32 triangles over them.
const std::array<SFPoint, SCalibration::kPoints>& CalibrationVideoPoints();
const std::array<std::array<int, 3>, STriangleTables::kCount>& CalibrationTriangles();

// Builds the tables from a calibration. Its pan points are brought into 0..360 (stored
// back); a point that is not finite becomes unset (999, 999); missing points count unset.
void PrepareTriangles(SCalibration& calibration, STriangleTables& tables);

bool PointInOuterTriangle(float x, float y, const STriangle& t);
// Inside or on an edge, in either orientation.
bool PointInTriangle(float x, float y, const STriangle& t);
void MapThroughTriangle(SFPoint& out, const STriangle& source, const STriangle& target, float x, float y);

// Maps a picture point to (pan, tilt) through the first outer triangle that accepts it
// (extrapolating beyond the grid), else the first inner one. False, the point unchanged,
// when none does or the result is not finite.
bool MapPoint(SFPoint& point, const STriangleTables& tables);
bool MapPointXY(float x, float y, SFPoint& panTilt, const STriangleTables& tables);

// The pan to send for a pan of the (possibly shifted) tables.
float UnwrapPan(const STriangleTables& tables, float pan);

// The eight triangles around the centre of a 3 x 3 grid, and the mapping from the
// monitoring camera's grid to the dome's; (0, 0) when no triangle accepts the point.
void BuildGrid3x3Triangles(const std::array<SFPoint, 9>& points, std::array<STriangle, 8>& out);
SFPoint MapGrid3x3(const SGrid3x3& grid, float x, float y);

float GetPi();
// Radians in, plane coordinates out and back.
void StereographicForward(double lon, double lat, double lon0, double lat0, double& x, double& y);
void StereographicInverse(double x, double y, double lon0, double lat0, double& lon, double& lat);

// What the projection needs of a dome: its reported position and its device's
// capability type (capability word >> 8).
struct SDomeView {
    float pan = 0;
    float tilt = 0;
    float zoom = 1;
    int capabilityType = 0;
};

struct SIntPoint {
    int x = 0;
    int y = 0;
};

struct SIntRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A pixel of the dome's picture to pan and tilt. False when the picture is under 2 pixels
// in either direction (not mappable). A reported zoom of 0 or less (or not finite) counts 1.
bool ScreenToPanTilt(const SDomeView& dome, int x, int y, int width, int height, float& pan, float& tilt);
// Pan and tilt to a pixel of the dome's picture. False when the projection is not finite
// or lies absurdly far off the picture (the antipode of the view).
bool PanTiltToScreen(const SDomeView& dome, float pan, float tilt, int width, int height, SIntPoint& out);
// Whether the quadrilateral meets the rectangle.
bool QuadIntersectsRect(const std::array<SIntPoint, 4>& quad, const SIntRect& r);
// Whether a rectangle of the dome's picture lies wholly in masked cells of the dome's
// mask map. False without a mask.
bool IsRectMasked(const SControlledCamera& dome, const SDomeView& view, int width, int height, const SIntRect& r);
