#pragma once
// Zoom calibration curves. Clients speak of zoom as an optical factor (1 = widest),
// cameras in units of their own. Each camera model has a table of measured nodes
// (factor, units), the factors strictly increasing and the units with them, and two
// Akima splines through those nodes: factor to units and units to factor. The two are
// built independently, so one is the other's inverse only at the nodes.
//
// The splines are process-wide constants, built once (at static initialisation, or on
// first use if that comes earlier) and never changed. Every function here is a pure read
// and may be called from any thread without a lock; none throws.
//
// Each spline returns its table exactly at every node. Beyond the end nodes the raw forms
// continue the end interval's cubic, which turns back and goes negative within a few
// factors (Acti gives 474 at 12 and -3126 at 22, EverFocus -998 at 0; LiLin2's inverse
// gives about 1100 for units 10 % past its last node). Even inside the nodes a few end
// intervals overshoot the table a little (Beward 1634 at factor 6.5 against 1600 at 8,
// Dallmeier 18575 at 14 against 18400 at 16, the Acti inverse 0.95 at 150 units). The
// clamped forms bring the input into the node range and bound the result to the table's
// range, so they never leave the table and never fall as the input rises.
//
// Which form each driver uses:
//   Acti, Beward, Dallmeier, RVI, Samsung T, CBC pan/tilt, EverFocus, LiLin2:
//       FactorToUnitsClamped; the camera never gets an extrapolated position. Beward's
//       limit 1..8 and LiLin2's 1..25 are their node ranges, so there the clamped form
//       only bounds the overshoot.
//   ONVIF: the driver limits the factor to 1..16 and takes FactorToUnits as it comes;
//       past 12 the curve rises to 0.5125 at 14 and comes back to 0.5 at 16, inside the
//       generic zoom space.
//   Samsung: the driver limits the factor to 1..22, takes FactorToUnits, and sends no
//       more than kSamsungMaxZoomUnits. Past 8 the curve rises to 4370 at 15 and falls
//       back to 3880 at 22.
//   Every driver that reads units back (all but EverFocus): UnitsToFactorClamped, so a
//       camera answer beyond the table gives the end factor instead of a wild one.
// A non-finite input gives NaN from the raw forms and the first node from the clamped
// forms, so that a driver truncating the result to an integer never sees NaN.

#include <cstddef>
#include <span>

enum class ZoomCurve {
    Acti,
    Beward,         // Beward cameras of any model other than 1 and 2
    BewardModel1,
    BewardModel2,
    Dallmeier,
    Onvif,
    Rvi,
    SamsungT,
    CbcPanTilt,
    EverFocus,
    LiLin2,
    Samsung,
};

inline constexpr std::size_t kZoomCurveCount = 12;

// The Samsung dome's zoom units fill the low 12 bits of its position word; a larger value
// would wrap round to a wide angle (4370 & 0xFFF is 274).
inline constexpr double kSamsungMaxZoomUnits = 4095;

// The Beward curve for the camera record's `model` value.
ZoomCurve BewardZoomCurve(int model) noexcept;

// A curve's measured nodes; the spans point into constant tables that live as long as
// the process. Both are empty for a value outside the enumeration.
struct ZoomCurveNodes {
    std::span<const double> factors;   // strictly increasing
    std::span<const double> units;     // increasing with them
};
ZoomCurveNodes GetZoomCurveNodes(ZoomCurve curve) noexcept;

// Factor to units and units to factor on the curve's splines, extrapolating beyond the
// nodes. NaN for a non-finite input or a value outside the enumeration.
double FactorToUnits(ZoomCurve curve, double factor) noexcept;
double UnitsToFactor(ZoomCurve curve, double units) noexcept;

// The same with the input clamped to the node range (NaN counts as the first node) and
// the result to the range of the table's other column. NaN only for a value outside the
// enumeration.
double FactorToUnitsClamped(ZoomCurve curve, double factor) noexcept;
double UnitsToFactorClamped(ZoomCurve curve, double units) noexcept;

// pi for the drivers' centring geometry, computed once as 2 acos 0.
double CentringPi() noexcept;
