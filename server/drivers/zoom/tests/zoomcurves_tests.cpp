/*
 * Checks the zoom curves against a second copy of their nodes, an independent Akima formula and
 * recorded readings. Expected() feeds the tests that loop over the curves, and its size is
 * compared with kZoomCurveCount, so a curve added to the count also needs an entry here. The raw
 * functions are checked at the nodes, between them and beyond the ends; the clamped ones for
 * range, order and odd input. The last test drives the spline layer directly with tables it has to
 * refuse.
 */
#include "server/drivers/zoom/zoomcurves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "server/drivers/zoom/akimaspline.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The measured nodes, written out a second time so that a typo in the library's tables
// shows up as a mismatch.
struct ExpectedCurve {
    ZoomCurve curve;
    const char* name;
    // Paired by index with units: for Acti, factor 2 stands beside 424.
    std::vector<double> factors;
    std::vector<double> units;
};

// Both ends are included: Steps(1, 8) gives the eight values 1 to 8, the length the matching units
// column must have.
std::vector<double> Steps(int first, int last)
{
    std::vector<double> v;
    for (int i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

const std::vector<ExpectedCurve>& Expected()
{
    // Built on the first call and then only read, so the reader threads below can share it and
    // references into it stay valid.
    static const std::vector<ExpectedCurve> curves = {
        {ZoomCurve::Acti, "Acti", Steps(1, 8), {100, 424, 530, 585, 660, 714, 774, 794}},
        {ZoomCurve::Beward, "Beward", {1, 2, 3, 4, 8}, {0, 960, 1380, 1500, 1600}},
        {ZoomCurve::BewardModel1, "Beward model 1", {1, 2, 3, 4, 8}, {0, 536, 788, 848, 1080}},
        {ZoomCurve::BewardModel2, "Beward model 2", {1, 2, 3, 4, 8}, {0, 354, 575, 719, 999}},
        {ZoomCurve::Dallmeier, "Dallmeier", {1, 2, 4, 8, 16}, {0, 6700, 11700, 16000, 18400}},
        {ZoomCurve::Onvif, "ONVIF", {1, 2, 4, 8, 12}, {0, 0.1, 0.2, 0.4, 0.5}},
        {ZoomCurve::Rvi, "RVI", {1, 2, 4, 8, 16}, {1, 50, 90, 110, 128}},
        {ZoomCurve::SamsungT, "Samsung T", Steps(1, 16),
         {0, 576, 815, 956, 1059, 1147, 1190, 1245, 1281, 1314, 1348, 1377, 1407, 1429, 1451, 1470}},
        {ZoomCurve::CbcPanTilt, "CBC pan/tilt",
         {1, 1.5, 1.9, 2.4, 3.19, 3.996, 4.859, 5.956, 7.371, 8.204, 10.331, 11.534, 13.831, 15.24, 17.009},
         {5, 5451, 8600, 10924, 13627, 15213, 16821, 18059, 19189, 19837, 21043, 21624, 22182, 22674, 22929}},
        {ZoomCurve::EverFocus, "EverFocus", Steps(1, 30),
         {0,    632,  898,  1055, 1162, 1243, 1308, 1363, 1411, 1453, 1491, 1527, 1559, 1588, 1615,
          1639, 1660, 1678, 1694, 1707, 1719, 1729, 1738, 1746, 1752, 1758, 1763, 1767, 1769, 1770}},
        {ZoomCurve::LiLin2, "LiLin2", Steps(1, 25),
         {64,   1169, 1640, 1916, 2105, 2246, 2358, 2451, 2532, 2603, 2668, 2728, 2785,
          2837, 2887, 2932, 2974, 3011, 3044, 3072, 3096, 3117, 3135, 3149, 3153}},
        {ZoomCurve::Samsung, "Samsung", Steps(1, 8), {8, 1850, 2600, 3050, 3350, 3560, 3730, 3880}},
    };
    return curves;
}

// std::span has no equality operator, so the nodes are copied into a vector that EXPECT_EQ can
// compare and print.
std::vector<double> ToVector(std::span<const double> s)
{
    return {s.begin(), s.end()};
}

// Akima's construction written out independently: the slope at node i weighs the
// neighbouring chord slopes by how much the slopes change on the far side. It needs two
// chords on each side, so it is checked on the interior intervals only; the end
// intervals depend on how the library extends the table.
double AkimaReference(const std::vector<double>& x, const std::vector<double>& y, std::size_t i, double at)
{
    // Slope of the straight line from node k to node k + 1. As slope(i) uses chords i - 2 to i +
    // 1, the whole formula reads nodes i - 2 to i + 3, and the caller must keep i within that
    // reach.
    const auto chord = [&](std::size_t k) { return (y[k + 1] - y[k]) / (x[k + 1] - x[k]); };
    const auto slope = [&](std::size_t k) {
        // The weights are crossed: the change on the right weighs the left chord and the other way
        // round, so the slope leans towards the calmer side. For Samsung at factor 3 the chords
        // are 1842, 750, 450 and 300, so w1 = 150, w2 = 1092 and the slope is (150 * 750 + 1092 *
        // 450) / 1242, about 486.2.
        const double w1 = std::abs(chord(k + 1) - chord(k));
        const double w2 = std::abs(chord(k - 1) - chord(k - 2));
        // With no change on either side both weights are zero and the quotient below would be 0 /
        // 0; the mean of the two middle chords stands in.
        if (w1 + w2 == 0)
            return (chord(k - 1) + chord(k)) / 2;
        return (w1 * chord(k - 1) + w2 * chord(k)) / (w1 + w2);
    };
    // Cubic Hermite form on one interval, with t running from 0 to 1. At t = 0 only h00 is
    // non-zero and the result is y[i]; at t = 1 only h01 is, giving y[i + 1]. The slopes are per
    // unit of x, so they are multiplied by h to fit the scaled t.
    const double h = x[i + 1] - x[i];
    const double t = (at - x[i]) / h;
    const double h00 = (1 + 2 * t) * (1 - t) * (1 - t);
    const double h10 = t * (1 - t) * (1 - t);
    const double h01 = t * t * (3 - 2 * t);
    const double h11 = t * t * (t - 1);
    return h00 * y[i] + h10 * h * slope(i) + h01 * y[i + 1] + h11 * h * slope(i + 1);
}

}   // namespace

TEST(ZoomCurves, TablesHoldTheMeasuredNodes)
{
    // A curve left out of Expected() would otherwise go untested without notice, as the loops only
    // visit what is listed there.
    ASSERT_EQ(Expected().size(), kZoomCurveCount);
    for (const auto& c : Expected()) {
        const ZoomCurveNodes nodes = GetZoomCurveNodes(c.curve);
        EXPECT_EQ(ToVector(nodes.factors), c.factors) << c.name;
        EXPECT_EQ(ToVector(nodes.units), c.units) << c.name;
    }
}

TEST(ZoomCurves, EverySplineReturnsItsNodesExactly)
{
    for (const auto& c : Expected()) {
        for (std::size_t i = 0; i < c.factors.size(); ++i) {
            const double f = c.factors[i];
            const double u = c.units[i];
            // Exact equality is intended: at a node SplineInterpolation returns the stored value
            // instead of evaluating the cubic. The clamped forms must agree, since a node already
            // lies within both bounds.
            EXPECT_EQ(FactorToUnits(c.curve, f), u) << c.name << " factor " << f;
            EXPECT_EQ(UnitsToFactor(c.curve, u), f) << c.name << " units " << u;
            EXPECT_EQ(FactorToUnitsClamped(c.curve, f), u) << c.name << " factor " << f;
            EXPECT_EQ(UnitsToFactorClamped(c.curve, u), f) << c.name << " units " << u;
        }
    }
}

TEST(ZoomCurves, InteriorIntervalsFollowAkimasConstruction)
{
    for (const auto& c : Expected()) {
        const auto& f = c.factors;
        const auto& u = c.units;
        // Node i needs two chords before it and node i + 1 needs two after it. With eight nodes
        // that leaves i = 2, 3 and 4; the five-node curves have no such interval, so this test
        // checks nothing for them.
        for (std::size_t i = 2; i + 3 < f.size(); ++i) {
            for (double t : {0.25, 0.5, 0.8}) {
                const double atF = f[i] + t * (f[i + 1] - f[i]);
                const double wantU = AkimaReference(f, u, i, atF);
                // The margin is relative for large values and absolute near zero: around 3000
                // units it allows about 3e-6, while at 0 it is still 1e-9.
                EXPECT_NEAR(FactorToUnits(c.curve, atF), wantU, 1e-9 * (1 + std::abs(wantU)))
                    << c.name << " factor " << atF;
                // The inverse is a spline of its own, so its reference is built with the columns
                // swapped rather than by inverting the first result.
                const double atU = u[i] + t * (u[i + 1] - u[i]);
                const double wantF = AkimaReference(u, f, i, atU);
                EXPECT_NEAR(UnitsToFactor(c.curve, atU), wantF, 1e-9 * (1 + std::abs(wantF)))
                    << c.name << " units " << atU;
            }
        }
    }
}

// Recorded readings of the raw splines, between the nodes and beyond them. Beyond the
// ends the end interval's cubic turns back and goes negative, and a few end intervals
// overshoot the table even inside the nodes: the reasons drivers take the clamped forms.
TEST(ZoomCurves, RawSplinesExtrapolateTheEndCubic)
{
    const struct {
        ZoomCurve curve;
        // Picks the function under test, and with it the meaning of at and want: true takes a
        // factor and expects units, false the reverse.
        bool factorToUnits;
        double at;
        double want;
    } cases[] = {
        {ZoomCurve::Samsung, true, 1.5, 1065.5},
        {ZoomCurve::Samsung, true, 4.5, 3213.2085},
        {ZoomCurve::Samsung, true, 10, 4120},
        {ZoomCurve::Samsung, true, 15, 4370},       // the peak
        {ZoomCurve::Samsung, true, 22, 3880},       // back down at the driver's limit
        {ZoomCurve::Acti, true, 0.5, -143.75},
        {ZoomCurve::Acti, true, 12, 474},
        {ZoomCurve::Acti, true, 22, -3126},
        {ZoomCurve::Dallmeier, true, 0.5, -4400},
        {ZoomCurve::Dallmeier, true, 22, 14775},
        {ZoomCurve::CbcPanTilt, true, 18, 22895.388},
        {ZoomCurve::CbcPanTilt, true, 30, 12430.718},
        {ZoomCurve::EverFocus, true, 0, -998},
        {ZoomCurve::Rvi, true, 0.5, -30.75},
        {ZoomCurve::SamsungT, true, 0.5, -414.375},
        {ZoomCurve::Onvif, true, 14, 0.5125},
        {ZoomCurve::Onvif, true, 16, 0.5},
        {ZoomCurve::Beward, true, 6.5, 1633.75},    // overshoot inside the nodes
        {ZoomCurve::Dallmeier, true, 14, 18575},
        {ZoomCurve::Acti, false, 150, 0.952085},
        {ZoomCurve::LiLin2, false, 3468, 1100.625},
        {ZoomCurve::CbcPanTilt, false, 22929 * 1.1, 64.773},
    };
    for (const auto& c : cases) {
        const double got = c.factorToUnits ? FactorToUnits(c.curve, c.at) : UnitsToFactor(c.curve, c.at);
        // The readings are recorded as rounded decimals, hence a fixed margin of 0.001 instead of
        // equality.
        EXPECT_NEAR(got, c.want, 1e-3) << static_cast<int>(c.curve) << (c.factorToUnits ? " f2u " : " u2f ")
                                       << c.at;
    }
}

TEST(ZoomCurves, OnvifEndsMapToTheGenericZoomRange)
{
    // All three inputs are end nodes, so the answers are exact and need no margin.
    EXPECT_EQ(FactorToUnits(ZoomCurve::Onvif, 1), 0);
    EXPECT_EQ(FactorToUnits(ZoomCurve::Onvif, 12), 0.5);
    EXPECT_EQ(UnitsToFactor(ZoomCurve::Onvif, 0.5), 12);
}

// Across a sweep well past both ends the clamped forms keep their result inside the
// table, never fall as the input rises, and match the raw spline inside the nodes.
TEST(ZoomCurves, ClampedFormsStayInRangeAndRise)
{
    for (const auto& c : Expected()) {
        // Describes one direction of conversion, so that the sweep below is written once for both.
        // The references bind to vectors inside Expected(), which outlive the loop.
        const struct {
            const char* direction;
            const std::vector<double>& in;
            const std::vector<double>& out;
            double (*raw)(ZoomCurve, double) noexcept;
            double (*clamped)(ZoomCurve, double) noexcept;
        } directions[] = {
            {"f2u", c.factors, c.units, FactorToUnits, FactorToUnitsClamped},
            {"u2f", c.units, c.factors, UnitsToFactor, UnitsToFactorClamped},
        };
        for (const auto& d : directions) {
            const double lo = d.in.front();
            const double hi = d.in.back();
            const double span = hi - lo;
            // Starts below any result, so the first step passes the order check.
            double previous = -kInf;
            // The sweep runs from one span below the first node to two spans above the last, in
            // thousandths of a span. For Acti factors, 1 to 8, that is -6 to 22.
            for (int step = -1000; step <= 3000; ++step) {
                const double at = lo + span * step / 1000.0;
                const double got = d.clamped(c.curve, at);
                // ASSERT rather than EXPECT ends the test at the first bad point instead of
                // reporting thousands of them.
                ASSERT_GE(got, d.out.front()) << c.name << ' ' << d.direction << " at " << at;
                ASSERT_LE(got, d.out.back()) << c.name << ' ' << d.direction << " at " << at;
                ASSERT_GE(got, previous) << c.name << ' ' << d.direction << " at " << at;
                previous = got;
                if (at >= lo && at <= hi) {
                    // The raw value is bounded too before comparing, because it can leave the
                    // table even between nodes: Beward at 6.5 reads 1633.75, above its last unit
                    // of 1600.
                    const double raw = std::clamp(d.raw(c.curve, at), d.out.front(), d.out.back());
                    ASSERT_EQ(got, raw) << c.name << ' ' << d.direction << " at " << at;
                }
            }
            // Much further out the result must still be the end value itself: for Acti factors lo
            // - 5 * span is -34, which has to give 100.
            EXPECT_EQ(d.clamped(c.curve, lo - 5 * span), d.out.front()) << c.name << ' ' << d.direction;
            EXPECT_EQ(d.clamped(c.curve, hi + 5 * span), d.out.back()) << c.name << ' ' << d.direction;
        }
    }
}

TEST(ZoomCurves, ClampedFormsTameTheMeasuredExtrapolations)
{
    // These inputs also appear among the raw readings above, apart from the Samsung one: Acti at
    // 22 reads -3126 raw and 794 here.
    EXPECT_EQ(FactorToUnitsClamped(ZoomCurve::Acti, 22), 794);
    EXPECT_EQ(FactorToUnitsClamped(ZoomCurve::Acti, 0.5), 100);
    EXPECT_EQ(FactorToUnitsClamped(ZoomCurve::Dallmeier, 22), 18400);
    EXPECT_EQ(FactorToUnitsClamped(ZoomCurve::CbcPanTilt, 30), 22929);
    EXPECT_EQ(FactorToUnitsClamped(ZoomCurve::EverFocus, 0), 0);
    EXPECT_EQ(FactorToUnitsClamped(ZoomCurve::Rvi, 0.5), 1);
    EXPECT_EQ(FactorToUnitsClamped(ZoomCurve::SamsungT, 0.5), 0);
    EXPECT_EQ(UnitsToFactorClamped(ZoomCurve::LiLin2, 3468), 25);
    EXPECT_EQ(UnitsToFactorClamped(ZoomCurve::CbcPanTilt, 22929 * 1.1), 17.009);
    EXPECT_EQ(UnitsToFactorClamped(ZoomCurve::Samsung, 4095), 8);
    // This and the next two inputs lie between the nodes, so clamping the input changes nothing
    // and only the bound on the result can correct them: 1633.75 becomes 1600, 18575 becomes 18400
    // and 0.952085 becomes 1.
    EXPECT_EQ(FactorToUnitsClamped(ZoomCurve::Beward, 6.5), 1600);
    EXPECT_EQ(FactorToUnitsClamped(ZoomCurve::Dallmeier, 14), 18400);
    EXPECT_EQ(UnitsToFactorClamped(ZoomCurve::Acti, 150), 1);
}

TEST(ZoomCurves, NonFiniteInputNeverReachesTheLibrary)
{
    for (const auto& c : Expected()) {
        for (double bad : {kNaN, kInf, -kInf}) {
            EXPECT_TRUE(std::isnan(FactorToUnits(c.curve, bad))) << c.name << ' ' << bad;
            EXPECT_TRUE(std::isnan(UnitsToFactor(c.curve, bad))) << c.name << ' ' << bad;
        }
        // The two forms differ on purpose: the raw ones answer NaN to all three bad inputs, while
        // the clamped ones take NaN as the low end and an infinity as the end on its side.
        EXPECT_EQ(FactorToUnitsClamped(c.curve, kNaN), c.units.front()) << c.name;
        EXPECT_EQ(UnitsToFactorClamped(c.curve, kNaN), c.factors.front()) << c.name;
        EXPECT_EQ(FactorToUnitsClamped(c.curve, kInf), c.units.back()) << c.name;
        EXPECT_EQ(FactorToUnitsClamped(c.curve, -kInf), c.units.front()) << c.name;
        EXPECT_EQ(UnitsToFactorClamped(c.curve, kInf), c.factors.back()) << c.name;
        EXPECT_EQ(UnitsToFactorClamped(c.curve, -kInf), c.factors.front()) << c.name;
    }
}

TEST(ZoomCurves, UnknownCurveReadsNaNAndHasNoNodes)
{
    // The count is one past the last valid index, the nearest value that must be rejected. Even
    // the clamped forms give NaN here, as there is no table to clamp to.
    const auto unknown = static_cast<ZoomCurve>(kZoomCurveCount);
    EXPECT_TRUE(std::isnan(FactorToUnits(unknown, 2)));
    EXPECT_TRUE(std::isnan(UnitsToFactor(unknown, 2)));
    EXPECT_TRUE(std::isnan(FactorToUnitsClamped(unknown, 2)));
    EXPECT_TRUE(std::isnan(UnitsToFactorClamped(unknown, 2)));
    EXPECT_TRUE(GetZoomCurveNodes(unknown).factors.empty());
    EXPECT_TRUE(GetZoomCurveNodes(unknown).units.empty());
}

TEST(ZoomCurves, BewardCurveFollowsTheModel)
{
    // Besides the two known models, the neighbours 0 and 3 and a negative number check that other
    // values fall back to the general curve.
    const struct {
        int model;
        ZoomCurve want;
    } cases[] = {
        {1, ZoomCurve::BewardModel1}, {2, ZoomCurve::BewardModel2}, {-1, ZoomCurve::Beward},
        {0, ZoomCurve::Beward},       {3, ZoomCurve::Beward},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BewardZoomCurve(c.model), c.want) << "model " << c.model;
}

TEST(ZoomCurves, ConcurrentReadersAgree)
{
    // The single-threaded result is the reference. Each entry adds one raw and one clamped
    // reading, so a wrong value in either shows up; the inputs are finite, which keeps NaN,
    // unequal even to itself, out of the comparison.
    std::vector<double> single;
    for (const auto& c : Expected())
        for (double at = 0; at < 40; at += 0.37)
            single.push_back(FactorToUnits(c.curve, at) + UnitsToFactorClamped(c.curve, at * 100));

    // Sized before the threads start, so the vector never reallocates under the references they
    // hold, and each thread appends to its own element only.
    std::vector<std::vector<double>> results(4);
    {
        // The jthreads join when this inner scope ends, which makes the results complete before
        // they are compared.
        std::vector<std::jthread> readers;
        for (auto& r : results) {
            readers.emplace_back([&r] {
                for (const auto& c : Expected())
                    for (double at = 0; at < 40; at += 0.37)
                        r.push_back(FactorToUnits(c.curve, at) + UnitsToFactorClamped(c.curve, at * 100));
            });
        }
    }
    for (const auto& r : results)
        EXPECT_EQ(r, single);
}

TEST(ZoomCurves, CentringPiIsTwiceArcCosineOfZero)
{
    // Equality can hold exactly because doubling a double adds no rounding; only acos itself
    // rounds.
    EXPECT_EQ(CentringPi(), std::numbers::pi);
}

TEST(AkimaSpline, RefusesUnusableNodes)
{
    // A valid pair of columns. The cases below reuse it and spoil one rule each, so a refusal
    // points at that rule.
    const std::vector<double> x = {1, 2, 3, 4, 5};
    const std::vector<double> y = {0, 10, 15, 18, 20};
    const struct {
        const char* what;
        std::vector<double> x, y;
    } cases[] = {
        {"four nodes", {1, 2, 3, 4}, {0, 1, 2, 3}},
        {"lengths differ", x, {0, 10, 15, 18}},
        {"abscissae out of order", {1, 3, 2, 4, 5}, y},
        {"repeated abscissa", {1, 2, 2, 4, 5}, y},
        {"NaN value", x, {0, 10, kNaN, 18, 20}},
        {"infinite abscissa", {1, 2, 3, 4, kInf}, y},
    };
    for (const auto& c : cases) {
        // A fresh spline for each case, so nothing built earlier can affect the IsBuilt check.
        AkimaSpline spline;
        EXPECT_FALSE(BuildAkimaSpline(c.x, c.y, spline)) << c.what;
        EXPECT_FALSE(spline.IsBuilt()) << c.what;
        EXPECT_TRUE(std::isnan(SplineInterpolation(spline, 2.5))) << c.what;
    }

    AkimaSpline good;
    ASSERT_TRUE(BuildAkimaSpline(x, y, good));
    // 3 is a node, so this reads exactly 15 and proves that there was a curve to lose before the
    // failed rebuild.
    EXPECT_EQ(SplineInterpolation(good, 3), 15);
    // A failed rebuild leaves nothing of the old curve behind.
    const std::vector<double> tooShort = {0, 1};
    EXPECT_FALSE(BuildAkimaSpline(x, tooShort, good));
    EXPECT_TRUE(std::isnan(SplineInterpolation(good, 3)));
}
