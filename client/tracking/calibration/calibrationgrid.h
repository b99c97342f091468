#pragma once
// The pure side of a calibration: the 25-point grid in its visiting order with the two
// points each later one lies between, the dome position expected at a point, the pan
// brought into range, which (dome, monitoring camera) pairs can be calibrated, the grid
// plot as pixels and lines, the cross's pixel in a fitted picture and the frames sent to
// the dome's server.
//
// Pure work on values, safe on any thread. No routine loops on its input: a huge pan is
// brought into range with one remainder, and a mapped pixel is held to a sane range.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/settings/settingsmodel.h"
#include "client/video/camerautil.h"

struct SCalibrationGridPoint {
    float x;
    float y;
    int first;    // the two earlier points whose midpoint this one is; -1 for 0..4
    int second;
};

inline constexpr int kCalibrationPoints = SCalibration::kPoints;
inline constexpr float kCalibrationUnset = SCalibration::kUnset;

const std::array<SCalibrationGridPoint, kCalibrationPoints>& CalibrationGrid();

// A set point has neither coordinate at 999.
bool CalibrationPointSet(const SFPoint& p);

// A pan below 0 brought into 0..360 by one remainder (-10 gives 350); a pan of 0 or more
// is kept as it is, above 360 too.
float WrapNegativePan(float pan);
// A bound of the plot brought into 0..360 from either side.
double WrapPanBound(double pan);

// The dome type whose pan runs the other way (type word 0x2300, camera type 34).
bool CalibrationPanMirrored(std::int32_t capability);
// The server announces domes that report their position with one of these type bytes.
bool CalibrationTypeSupported(std::int32_t capability);
// Whether the "Type" list offers "Speed dome by monitoring camera": both monikers set,
// the dome's device named and in the device list (capability given), its type supported.
bool CalibrationEligible(const SControlledCamera& dome, const SControllingCamera& camera,
                         std::optional<std::int32_t> capability);

// The dome position expected at point `index` (0..24) from the points taken so far:
// a set point itself, else from the first points or the midpoint of the two the grid
// names. Single precision; pans are not wrapped across 0/360. Nothing at point 0 without
// a stored position, and nothing when a point it needs is not set.
std::optional<SFPoint> EstimateCalibrationTarget(const std::vector<SFPoint>& panTilt, int index, bool mirrored);

// The grid plot in a client area of width x height: dots at the set points, the 40 net
// segments whose ends are both set, and the current position. Empty (plain white) below
// two handed points, when the client area leaves no drawing area, and when the set
// points span no pan or no tilt range.
struct SPlotPixel {
    int x = 0;
    int y = 0;
};
struct SPlotSegment {
    SPlotPixel from;
    SPlotPixel to;
    int width = 1;   // 2 on the grid's outer border
};
struct SGridPlot {
    std::vector<SPlotPixel> dots;
    std::vector<SPlotSegment> segments;
    std::optional<SPlotPixel> current;
    bool Empty() const { return dots.empty() && segments.empty() && !current; }
};
SGridPlot PlotCalibrationGrid(const std::vector<SFPoint>& points, int count, bool mirrored,
                              std::optional<SFPoint> current, int width, int height);

// The cross's pixel for a normalised point of the fitted picture rectangle.
SPlotPixel CrossPixel(const VideoRect& picture, float nx, float ny);

// "rcvesk\n<device>\n<tag>\n<hash>\r": a position request; "pvesk\n<device>\n<pan>:<tilt>:0
// \n<hash>\r": a move to an estimate, two decimals with a '.' whatever the locale. The
// hash is never traced. Empty when the estimate is not finite.
std::string CalibrationPositionRequest(std::string_view device, std::string_view tag, std::string_view hash);
std::string CalibrationEstimateFrame(std::string_view device, float pan, float tilt, std::string_view hash);
