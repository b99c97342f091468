// The grid's estimates, the pan's range, which pairs can be calibrated, the plot's pixels
// and the frames sent to the dome's server.
#include <gtest/gtest.h>

#include <cmath>

#include "client/tracking/calibration/calibrationgrid.h"
#include "testsupport/scopedenv.h"

namespace calibrationgridtest {

// A full set of slots with both coordinates marked as not taken; each test fills in only the
// points it needs.
std::vector<SFPoint> Unset()
{
    return std::vector<SFPoint>(kCalibrationPoints, SFPoint{kCalibrationUnset, kCalibrationUnset});
}

// Builds a capability as the code under test reads it, with the type plus one above the low byte:
// type 9 gives 10 * 256 + 3 = 2563 and type 0 gives 259.
std::int32_t Capability(int cameraType)
{
    return (cameraType + 1) * 256 + 3;
}

TEST(CalibrationEstimate, FollowsTheGridFromThePointsTaken)
{
    std::vector<SFPoint> p = Unset();
    p[0] = {10.0f, 5.0f};
    p[1] = {80.0f, 50.0f};
    p[2] = {45.0f, 27.5f};
    p[7] = {3.0f, 4.0f};   // kept from an earlier calibration
    std::vector<SFPoint> only0 = Unset();
    only0[0] = {10.0f, 5.0f};
    const std::vector<SFPoint> none = Unset();
    // Expected values follow from the points above. Point 1 lies 60 and 40 from point 0: 10 + 60 =
    // 70 and 5 + 40 = 45, or 10 - 60 = -50 when mirrored. Point 3 reflects only the pan, 2 * 45 -
    // 10 = 80, and keeps tilt 5; point 4 likewise gives 2 * 45 - 80 = 10 and keeps 50. Point 9
    // averages 10 with 45 and 5 with 27.5.
    const struct {
        const char* what;
        const std::vector<SFPoint>* points;
        int index;
        bool mirrored;
        std::optional<SFPoint> expected;
    } cases[] = {
        {"a stored point is its own estimate", &p, 7, false, SFPoint{3.0f, 4.0f}},
        {"n = 0 has none", &none, 0, false, std::nullopt},
        {"n = 1 lies right and below", &only0, 1, false, SFPoint{70.0f, 45.0f}},
        {"n = 1 of type 34 lies left, not wrapped", &only0, 1, true, SFPoint{-50.0f, 45.0f}},
        {"n = 1 without point 0", &none, 1, false, std::nullopt},
        {"n = 2 is the mean of 0 and 1", &p, 2, false, SFPoint{45.0f, 27.5f}},
        {"n = 3 mirrors 0 about 2", &p, 3, false, SFPoint{80.0f, 5.0f}},
        {"n = 4 mirrors 1 about 2", &p, 4, false, SFPoint{10.0f, 50.0f}},
        {"n = 9 is the midpoint of 0 and 2", &p, 9, false, SFPoint{27.5f, 16.25f}},
        {"n = 5 needs point 3", &p, 5, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // Works on a copy because slot 2 is cleared for one case. Its stored value equals the mean
        // of points 0 and 1, so leaving it set would let that case pass without any averaging.
        std::vector<SFPoint> points = *c.points;
        if (c.index == 2)
            points[2] = {kCalibrationUnset, kCalibrationUnset};   // n = 2 from 0 and 1, not itself
        const std::optional<SFPoint> e = EstimateCalibrationTarget(points, c.index, c.mirrored);
        // Stops on a mismatch, so that expected holds a value wherever it is read below.
        ASSERT_EQ(e.has_value(), c.expected.has_value()) << c.what;
        if (e) {
            EXPECT_FLOAT_EQ(e->x, c.expected->x) << c.what;
            EXPECT_FLOAT_EQ(e->y, c.expected->y) << c.what;
        }
    }
}

TEST(CalibrationEstimate, EveryLaterPointLiesBetweenEarlierOnes)
{
    // Starts at 5 because points 0 to 4 have rules of their own.
    for (int i = 5; i < kCalibrationPoints; ++i) {
        const SCalibrationGridPoint& g = CalibrationGrid()[std::size_t(i)];
        // Both parents must come earlier in the order; otherwise a point could come up before its
        // estimate can be worked out.
        ASSERT_LT(g.first, i);
        ASSERT_LT(g.second, i);
        const SCalibrationGridPoint& a = CalibrationGrid()[std::size_t(g.first)];
        const SCalibrationGridPoint& b = CalibrationGrid()[std::size_t(g.second)];
        // The estimate averages the parents' positions, which fits only if the point sits exactly
        // halfway between them on the grid.
        EXPECT_FLOAT_EQ(g.x, (a.x + b.x) / 2) << i;
        EXPECT_FLOAT_EQ(g.y, (a.y + b.y) / 2) << i;
    }
}

TEST(CalibrationPan, NegativePansWrapOnceAndOthersStay)
{
    // Negative pans gain whole turns: -370 + 720 = 350, and -720 ends at 0, not 360. A pan that is
    // already positive is left alone, even 370.
    const struct {
        float in, out;
    } cases[] = {{-10.0f, 350.0f}, {-370.0f, 350.0f}, {0.0f, 0.0f}, {370.0f, 370.0f}, {359.5f, 359.5f},
                 {-720.0f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(WrapNegativePan(c.in), c.out) << c.in;
    // A huge pan is brought into range at once instead of in steps of 360.
    for (float huge : {-1.0e30f, -3.0e38f, -1.0e-9f}) {
        // The tiny value is the awkward one: 360 - 1.0e-9 rounds to 360 in a float, which lies
        // outside the half-open range checked here.
        const float w = WrapNegativePan(huge);
        EXPECT_GE(w, 0.0f) << huge;
        EXPECT_LT(w, 360.0f) << huge;
    }
    // Unlike the function above, this one also reduces large values, 725 - 720 = 5, but keeps 360
    // itself, so a bound of a full turn does not collapse to 0.
    EXPECT_DOUBLE_EQ(WrapPanBound(725.0), 5.0);
    EXPECT_DOUBLE_EQ(WrapPanBound(-5.0), 355.0);
    EXPECT_DOUBLE_EQ(WrapPanBound(360.0), 360.0);
}

TEST(CalibrationEligibility, NeedsMonikersAListedDeviceAndAPositionReportingType)
{
    SControlledCamera dome;
    dome.device = "Dome";
    dome.mk = "mk-dome";
    SControllingCamera camera;
    camera.mk = "mk-wide";
    // Each refused case departs from an accepted one in a single respect, so a failure points at
    // one rule. The types next to accepted ranges, 10 and 33, are there to catch a range drawn too
    // wide.
    const struct {
        const char* what;
        std::string domeMk, cameraMk, device;
        std::optional<std::int32_t> capability;
        bool eligible;
    } cases[] = {
        {"Axis (type 9)", "d", "c", "Dome", Capability(9), true},
        {"type 34", "d", "c", "Dome", Capability(34), true},
        {"type 47, the last", "d", "c", "Dome", Capability(47), true},
        {"Pelco D (type 0) reports nothing", "d", "c", "Dome", Capability(0), false},
        {"type 10 is not listed", "d", "c", "Dome", Capability(10), false},
        {"type 33 is not listed", "d", "c", "Dome", Capability(33), false},
        {"dome moniker empty", "", "c", "Dome", Capability(9), false},
        {"camera moniker empty", "d", "", "Dome", Capability(9), false},
        {"device empty", "d", "c", "", Capability(9), false},
        {"device absent", "d", "c", "Dome", std::nullopt, false},
    };
    for (const auto& c : cases) {
        dome.mk = c.domeMk;
        camera.mk = c.cameraMk;
        dome.device = c.device;
        EXPECT_EQ(CalibrationEligible(dome, camera, c.capability), c.eligible) << c.what;
    }
    EXPECT_TRUE(CalibrationPanMirrored(Capability(34)));
    EXPECT_FALSE(CalibrationPanMirrored(Capability(9)));
}

TEST(CalibrationPlot, MapsSetPointsIntoTheAreaInsideTheMargins)
{
    std::vector<SFPoint> p = Unset();
    p[0] = {10.0f, 5.0f};
    p[1] = {20.0f, 15.0f};
    // A margin of 10 on each side leaves pixels 10 to 110, over which pan 10 to 20 and tilt 5 to
    // 15 are spread. The current position is wrapped first, -345 + 360 = 15, which is half of both
    // ranges and lands on 60.
    SGridPlot plot = PlotCalibrationGrid(p, 25, false, SFPoint{-345.0f, 10.0f}, 120, 120);
    ASSERT_EQ(plot.dots.size(), 2u);
    EXPECT_EQ(plot.dots[0].x, 10);
    EXPECT_EQ(plot.dots[0].y, 10);
    EXPECT_EQ(plot.dots[1].x, 110);
    EXPECT_EQ(plot.dots[1].y, 110);
    EXPECT_TRUE(plot.segments.empty()) << "0 and 1 are no neighbours";
    ASSERT_TRUE(plot.current);
    EXPECT_EQ(plot.current->x, 60) << "-345 is drawn at 15";
    EXPECT_EQ(plot.current->y, 60);

    // Same points, but the mirrored pan swaps the left and right ends; without a position no
    // current mark is asked for.
    plot = PlotCalibrationGrid(p, 25, true, std::nullopt, 120, 120);
    ASSERT_EQ(plot.dots.size(), 2u);
    EXPECT_EQ(plot.dots[0].x, 110) << "type 34: the pan axis runs the other way";
    EXPECT_EQ(plot.dots[1].x, 10);
}

TEST(CalibrationPlot, DrawsNothingWithoutAScale)
{
    std::vector<SFPoint> p = Unset();
    p[0] = {10.0f, 5.0f};
    p[1] = {20.0f, 15.0f};
    EXPECT_TRUE(PlotCalibrationGrid(p, 0, false, SFPoint{1, 1}, 120, 120).Empty()) << "nothing handed yet";
    // A width of 20 is used up by the two margins of 10.
    EXPECT_TRUE(PlotCalibrationGrid(p, 25, false, std::nullopt, 20, 120).Empty()) << "no drawing area";
    // Equal pans, and equal tilts further down, leave a range of zero, by which no scale can be
    // divided.
    std::vector<SFPoint> samePan = p;
    samePan[1].x = 10.0f;
    EXPECT_TRUE(PlotCalibrationGrid(samePan, 25, false, SFPoint{1, 1}, 120, 120).Empty());
    std::vector<SFPoint> sameTilt = p;
    sameTilt[1].y = 5.0f;
    EXPECT_TRUE(PlotCalibrationGrid(sameTilt, 25, false, SFPoint{1, 1}, 120, 120).Empty());
    std::vector<SFPoint> one = Unset();
    one[3] = {1.0f, 2.0f};
    EXPECT_TRUE(PlotCalibrationGrid(one, 25, false, std::nullopt, 120, 120).Empty()) << "one point spans nothing";
}

TEST(CalibrationPlot, FullNetHasFortySegmentsWithTheBorderTwoPixelsWide)
{
    std::vector<SFPoint> p(kCalibrationPoints);
    // Stretches the ideal grid unevenly, 100 in pan and 50 in tilt, so each axis needs its own
    // scale.
    for (int i = 0; i < kCalibrationPoints; ++i)
        p[std::size_t(i)] = {CalibrationGrid()[std::size_t(i)].x * 100.0f, CalibrationGrid()[std::size_t(i)].y * 50.0f};
    const SGridPlot plot = PlotCalibrationGrid(p, 25, false, std::nullopt, 200, 200);
    EXPECT_EQ(plot.dots.size(), 25u);
    // A net of 5 by 5 points has 5 rows and 5 columns of 4 segments each, 40 in all.
    ASSERT_EQ(plot.segments.size(), 40u);
    int wide = 0;
    for (const SPlotSegment& s : plot.segments) {
        wide += s.width == 2;
        // Neighbours on the grid are a quarter of the area apart along one axis only.
        EXPECT_TRUE(s.from.x == s.to.x || s.from.y == s.to.y);
    }
    // The border has four sides of 4 segments.
    EXPECT_EQ(wide, 16);
}

TEST(CalibrationPlot, AbsurdPansEndWithPixelsInRange)
{
    std::vector<SFPoint> p = Unset();
    // The distance between these two pans exceeds the largest float, and converting an
    // out-of-range value to int is undefined in C++, so the plot has to limit its pixels itself.
    p[0] = {-3.0e38f, 5.0f};
    p[1] = {3.0e38f, 1.0e30f};
    p[2] = {10.0f, -1.0e30f};
    const SGridPlot plot = PlotCalibrationGrid(p, 25, false, SFPoint{1.0e38f, 0.0f}, 300, 300);
    for (const SPlotPixel& d : plot.dots) {
        EXPECT_LE(std::abs(d.x), 1000000);
        EXPECT_LE(std::abs(d.y), 1000000);
    }
}

TEST(CalibrationCross, RoundsIntoTheFittedPicture)
{
    const VideoRect picture{10, 20, 410, 320};
    // The picture is 400 by 300 and starts at 10, 20, so its middle is 10 + 200 and 20 + 150.
    const SPlotPixel centre = CrossPixel(picture, 0.5f, 0.5f);
    EXPECT_EQ(centre.x, 210);
    EXPECT_EQ(centre.y, 170);
    // Across, 0.275 * 400 = 110 plus 10 gives 120. Down, 0.725 * 300 = 217.5 plus 20 gives 237.5,
    // which rounds up to 238, so truncating would show here.
    const SPlotPixel quarter = CrossPixel(picture, 0.275f, 0.725f);
    EXPECT_EQ(quarter.x, 120);
    EXPECT_EQ(quarter.y, 238);
}

TEST(CalibrationFrames, EstimateFrameIsLocaleFreeUnderDecimalComma)
{
    // Under this locale the C library's formatting would write 12,35 in place of 12.35.
    ScopedLocale locale("de_DE.UTF-8");
    // Fails when the locale is not installed, since the checks below would then prove nothing
    // about the comma.
    ASSERT_TRUE(locale.Active());
    EXPECT_EQ(CalibrationEstimateFrame("Dome 1", 12.345f, -3.5f, "$1$$hash"), "pvesk\nDome 1\n12.35:-3.50:0\n$1$$hash\r");
    // An empty hash still keeps its line, so the frame has the same number of fields.
    EXPECT_EQ(CalibrationEstimateFrame("D", 350.0f, 0.004f, ""), "pvesk\nD\n350.00:0.00:0\n\r");
    EXPECT_EQ(CalibrationEstimateFrame("D", NAN, 1.0f, "h"), "") << "nothing for a non-finite estimate";
    EXPECT_EQ(CalibrationPositionRequest("Dome 1", "next", "$1$$hash"), "rcvesk\nDome 1\nnext\n$1$$hash\r");
    EXPECT_EQ(CalibrationPositionRequest("Dome 1", "timer", "h"), "rcvesk\nDome 1\ntimer\nh\r");
}

}   // namespace calibrationgridtest
