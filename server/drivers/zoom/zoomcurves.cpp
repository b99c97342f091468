/*
 * Converts between zoom factors and camera units in both directions, using splines through
 * measured tables. BuildAll makes two splines from each table, and Splines() keeps them for the
 * rest of the program, where they are only read and need no lock. The raw functions check the
 * curve, pick its spline and evaluate it; the clamped ones bound the input to the end nodes, call
 * the raw function and bound its result. A curve outside the enum gives NaN, or empty nodes,
 * instead of an index past the arrays.
 */
#include "server/drivers/zoom/zoomcurves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "server/drivers/zoom/akimaspline.h"

namespace {

// Measured nodes, zoom factor then camera units.

constexpr double kActiFactors[] = {1, 2, 3, 4, 5, 6, 7, 8};
// Paired by index with the factors: 100 units at factor 1, 424 at factor 2. Both columns must rise
// strictly, because each serves as the abscissa of one of the two splines.
constexpr double kActiUnits[] = {100, 424, 530, 585, 660, 714, 774, 794};

// Shared by the three Beward tables, so a change here moves all of them. Five nodes is also the
// least BuildAkimaSpline accepts: dropping one would turn these curves into NaN.
constexpr double kBewardFactors[] = {1, 2, 3, 4, 8};
constexpr double kBewardUnits[] = {0, 960, 1380, 1500, 1600};
constexpr double kBewardModel1Units[] = {0, 536, 788, 848, 1080};
constexpr double kBewardModel2Units[] = {0, 354, 575, 719, 999};

constexpr double kDallmeierFactors[] = {1, 2, 4, 8, 16};
constexpr double kDallmeierUnits[] = {0, 6700, 11700, 16000, 18400};

constexpr double kOnvifFactors[] = {1, 2, 4, 8, 12};
constexpr double kOnvifUnits[] = {0, 0.1, 0.2, 0.4, 0.5};

constexpr double kRviFactors[] = {1, 2, 4, 8, 16};
constexpr double kRviUnits[] = {1, 50, 90, 110, 128};

constexpr double kSamsungTFactors[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr double kSamsungTUnits[] = {0,    576,  815,  956,  1059, 1147, 1190, 1245,
                                     1281, 1314, 1348, 1377, 1407, 1429, 1451, 1470};

constexpr double kCbcPanTiltFactors[] = {1,     1.5,   1.9,   2.4,    3.19,   3.996,  4.859, 5.956,
                                         7.371, 8.204, 10.331, 11.534, 13.831, 15.24, 17.009};
constexpr double kCbcPanTiltUnits[] = {5,     5451,  8600,  10924, 13627, 15213, 16821, 18059,
                                       19189, 19837, 21043, 21624, 22182, 22674, 22929};

constexpr double kEverFocusFactors[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                        16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
constexpr double kEverFocusUnits[] = {0,    632,  898,  1055, 1162, 1243, 1308, 1363, 1411, 1453,
                                      1491, 1527, 1559, 1588, 1615, 1639, 1660, 1678, 1694, 1707,
                                      1719, 1729, 1738, 1746, 1752, 1758, 1763, 1767, 1769, 1770};

constexpr double kLiLin2Factors[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                     14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
constexpr double kLiLin2Units[] = {64,   1169, 1640, 1916, 2105, 2246, 2358, 2451, 2532,
                                   2603, 2668, 2728, 2785, 2837, 2887, 2932, 2974, 3011,
                                   3044, 3072, 3096, 3117, 3135, 3149, 3153};

constexpr double kSamsungFactors[] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr double kSamsungUnits[] = {8, 1850, 2600, 3050, 3350, 3560, 3730, 3880};

// Indexed by ZoomCurve.
constexpr std::array<ZoomCurveNodes, kZoomCurveCount> kNodes = {{
    {kActiFactors, kActiUnits},
    {kBewardFactors, kBewardUnits},
    {kBewardFactors, kBewardModel1Units},
    {kBewardFactors, kBewardModel2Units},
    {kDallmeierFactors, kDallmeierUnits},
    {kOnvifFactors, kOnvifUnits},
    {kRviFactors, kRviUnits},
    {kSamsungTFactors, kSamsungTUnits},
    {kCbcPanTiltFactors, kCbcPanTiltUnits},
    {kEverFocusFactors, kEverFocusUnits},
    {kLiLin2Factors, kLiLin2Units},
    {kSamsungFactors, kSamsungUnits},
}};

// Two separate fits to the same nodes. They undo each other at the nodes, but between them a round
// trip may come back slightly different.
struct CurveSplines {
    AkimaSpline factorToUnits;
    AkimaSpline unitsToFactor;
};

std::array<CurveSplines, kZoomCurveCount> BuildAll()
{
    std::array<CurveSplines, kZoomCurveCount> all;
    for (std::size_t i = 0; i < kZoomCurveCount; ++i) {
        const ZoomCurveNodes& nodes = kNodes[i];
        // The tables above are fixed and valid. Were one refused, its spline would stay
        // unbuilt and read NaN rather than some other curve.
        static_cast<void>(BuildAkimaSpline(nodes.factors, nodes.units, all[i].factorToUnits));
        // The columns change places, so here the units must be strictly increasing. A refusal in
        // one direction leaves the other usable.
        static_cast<void>(BuildAkimaSpline(nodes.units, nodes.factors, all[i].unitsToFactor));
    }
    return all;
}

// Function-local, so a driver built during another file's static initialisation still
// finds the curves ready; C++ makes the first build thread-safe. Running out of memory for
// these few hundred numbers at start ends the process.
const std::array<CurveSplines, kZoomCurveCount>& Splines() noexcept
{
    static const std::array<CurveSplines, kZoomCurveCount> splines = BuildAll();
    return splines;
}

// Builds everything before main, off the drivers' threads.
[[maybe_unused]] const bool kBuiltAtStart = (Splines(), CentringPi(), true);

bool IsKnown(ZoomCurve curve) noexcept
{
    // One comparison covers both sides: a negative value would convert to a huge unsigned one and
    // fail as well.
    return static_cast<std::size_t>(curve) < kZoomCurveCount;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Needs at least one node, so callers check the curve first; an unknown curve has empty nodes, and
// front() on those is undefined.
double ClampToNodes(double value, std::span<const double> nodes) noexcept
{
    // NaN compares false with both bounds, so std::clamp would not replace it. Taking the first
    // node makes a NaN factor for Acti become 1, and so 100 units. Infinities need no such case.
    if (std::isnan(value))
        return nodes.front();
    return std::clamp(value, nodes.front(), nodes.back());
}

}   // namespace

ZoomCurve BewardZoomCurve(int model) noexcept
{
    switch (model) {
    case 1:
        return ZoomCurve::BewardModel1;
    case 2:
        return ZoomCurve::BewardModel2;
    default:
        return ZoomCurve::Beward;
    }
}

ZoomCurveNodes GetZoomCurveNodes(ZoomCurve curve) noexcept
{
    if (!IsKnown(curve))
        return {};
    // The result views the static arrays above, so it stays valid for the whole run.
    return kNodes[static_cast<std::size_t>(curve)];
}

double FactorToUnits(ZoomCurve curve, double factor) noexcept
{
    if (!IsKnown(curve))
        return kNaN;
    // Nothing is bounded here: for Acti a factor of 22, far beyond the last node at 8, gives -3126
    // units.
    return SplineInterpolation(Splines()[static_cast<std::size_t>(curve)].factorToUnits, factor);
}

double UnitsToFactor(ZoomCurve curve, double units) noexcept
{
    if (!IsKnown(curve))
        return kNaN;
    return SplineInterpolation(Splines()[static_cast<std::size_t>(curve)].unitsToFactor, units);
}

// Akima's curve can overshoot the table a little in an end interval where the slope
// changes sharply (the Acti inverse dips to 0.95 at 150 units), so the clamped forms bound
// their result as well as their input.
double FactorToUnitsClamped(ZoomCurve curve, double factor) noexcept
{
    if (!IsKnown(curve))
        return kNaN;
    const ZoomCurveNodes nodes = GetZoomCurveNodes(curve);
    // The inner clamp handles input beyond the table: for Acti 22 becomes 8 and gives 794. The
    // outer one handles overshoot within it: for Beward 6.5 passes unchanged, reads 1633.75 and is
    // cut to 1600.
    return std::clamp(FactorToUnits(curve, ClampToNodes(factor, nodes.factors)), nodes.units.front(),
                      nodes.units.back());
}

double UnitsToFactorClamped(ZoomCurve curve, double units) noexcept
{
    if (!IsKnown(curve))
        return kNaN;
    const ZoomCurveNodes nodes = GetZoomCurveNodes(curve);
    // The same two bounds with the columns exchanged: for Samsung 4095 units become 3880, the last
    // node, which reads factor 8.
    return std::clamp(UnitsToFactor(curve, ClampToNodes(units, nodes.units)), nodes.factors.front(),
                      nodes.factors.back());
}

double CentringPi() noexcept
{
    // The arc cosine of 0 is half of pi. The value is computed once, on the first call, which the
    // start-up build above makes before main.
    static const double pi = 2.0 * std::acos(0.0);
    return pi;
}
