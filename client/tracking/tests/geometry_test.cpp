#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/tracking/maskregion.h"
#include "client/tracking/trackgeometry.h"

namespace {

// A calibration whose pans and tilts are an affine function of the picture point: every
// triangle maps it exactly, inside the grid and beyond.
SCalibration AffineCalibration(float pan0, float panPerX, float tilt0, float tiltPerY)
{
    SCalibration c;
    const auto& video = CalibrationVideoPoints();
    for (int i = 0; i < SCalibration::kPoints; ++i)
        c.panTilt[std::size_t(i)] = SFPoint{pan0 + panPerX * video[std::size_t(i)].x, tilt0 + tiltPerY * video[std::size_t(i)].y};
    return c;
}

}   // namespace

TEST(Triangles, TheMeshMapsInsideAndExtrapolatesBeyondTheGrid)
{
    SCalibration c = AffineCalibration(100, 60, 5, 40);
    STriangleTables t;
    PrepareTriangles(c, t);
    EXPECT_FALSE(t.wrap);
    const struct {
        float x, y;
    } points[] = {{0.5f, 0.5f}, {0.05f, 0.05f}, {0.3f, 0.7f}, {0.9f, 0.1f},
                  {0.01f, 0.5f},   // between the grid's border and the image edge
                  {0.0f, 0.0f}, {1.0f, 1.0f}, {0.99f, 0.02f}, {-0.2f, 0.5f}, {0.5f, 1.3f}};
    for (const auto& p : points) {
        SFPoint q{p.x, p.y};
        ASSERT_TRUE(MapPoint(q, t)) << p.x << "," << p.y;
        EXPECT_NEAR(q.x, 100 + 60 * p.x, 1e-3) << p.x << "," << p.y;
        EXPECT_NEAR(q.y, 5 + 40 * p.y, 1e-3) << p.x << "," << p.y;
    }
    SFPoint nan{std::numeric_limits<float>::quiet_NaN(), 0.5f};
    EXPECT_FALSE(MapPoint(nan, t));
}

TEST(Triangles, ACalibrationAcrossNorthWraps)
{
    // Pans from -10 to 10 degrees: 350 .. 10 after the first step.
    SCalibration c = AffineCalibration(-10, 20, 10, 20);
    STriangleTables t;
    PrepareTriangles(c, t);
    EXPECT_TRUE(t.wrap);
    for (const auto& tri : t.panTilt)
        for (const SFPoint& p : tri) {
            EXPECT_GE(p.x, 169.99f);
            EXPECT_LE(p.x, 190.01f);
        }
    EXPECT_NEAR(c.panTilt[0].x, 351, 1e-3);   // the stored points were brought into 0..360
    SFPoint left{0.05f, 0.5f};
    ASSERT_TRUE(MapPoint(left, t));
    EXPECT_NEAR(UnwrapPan(t, left.x), 351, 1e-3);
    SFPoint right{0.95f, 0.5f};
    ASSERT_TRUE(MapPoint(right, t));
    EXPECT_NEAR(UnwrapPan(t, right.x), 9, 1e-3);
    STriangleTables plain;
    EXPECT_EQ(UnwrapPan(plain, 123.0f), 123.0f);
}

TEST(Triangles, HostilePointsEndAndNeverMapToNonFiniteValues)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {-inf, inf, nan, -1e30f, 1e30f}) {
        SCalibration c = AffineCalibration(100, 60, 5, 40);
        c.panTilt[3].x = bad;
        STriangleTables t;
        PrepareTriangles(c, t);   // ends (a pan of -inf would never become positive by steps of 360)
        if (!std::isfinite(bad)) {
            EXPECT_EQ(c.panTilt[3].x, SCalibration::kUnset);
            EXPECT_EQ(c.panTilt[3].y, SCalibration::kUnset);
        } else {
            EXPECT_GE(c.panTilt[3].x, bad < 0 ? 0.0f : bad);
        }
        for (float x = -0.5f; x <= 1.5f; x += 0.1f)
            for (float y = -0.5f; y <= 1.5f; y += 0.1f) {
                SFPoint p{x, y};
                if (MapPoint(p, t)) {
                    EXPECT_TRUE(std::isfinite(p.x));
                    EXPECT_TRUE(std::isfinite(p.y));
                }
            }
    }
    // Every point at one place: degenerate triangles give no mapping, not a NaN.
    SCalibration flat;
    for (auto& p : flat.panTilt)
        p = SFPoint{10, 10};
    STriangleTables t;
    PrepareTriangles(flat, t);
    t.video[0] = STriangle{SFPoint{0.5f, 0.5f}, SFPoint{0.5f, 0.5f}, SFPoint{0.5f, 0.5f}};
    SFPoint p{0.5f, 0.5f};
    if (MapPoint(p, t)) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    // A short stored list counts its missing points unset.
    SCalibration shortList;
    shortList.panTilt.resize(3, SFPoint{1, 1});
    PrepareTriangles(shortList, t);
    EXPECT_EQ(shortList.panTilt.size(), std::size_t(SCalibration::kPoints));
}

TEST(Triangles, PointTests)
{
    const STriangle t{SFPoint{0, 0}, SFPoint{0, 1}, SFPoint{1, 0}};
    EXPECT_TRUE(PointInTriangle(0.2f, 0.2f, t));
    EXPECT_FALSE(PointInTriangle(0.8f, 0.8f, t));
    const STriangle reversed{SFPoint{0, 0}, SFPoint{1, 0}, SFPoint{0, 1}};
    EXPECT_TRUE(PointInTriangle(0.2f, 0.2f, reversed));   // either orientation
    // The outer test leaves the third edge (C to A) open: the wedge beyond it is accepted.
    EXPECT_TRUE(PointInOuterTriangle(0.2f, 0.2f, t));
    EXPECT_TRUE(PointInOuterTriangle(0.2f, -0.5f, t));
    EXPECT_FALSE(PointInTriangle(0.2f, -0.5f, t));
    EXPECT_FALSE(PointInOuterTriangle(0.8f, 0.8f, t));
    // Points on an edge or a corner belong to the triangle in both orientations.
    for (const STriangle& tri : {t, reversed}) {
        EXPECT_TRUE(PointInTriangle(0.0f, 0.5f, tri));
        EXPECT_TRUE(PointInTriangle(0.0f, 0.0f, tri));
        EXPECT_TRUE(PointInTriangle(0.5f, 0.5f, tri));
    }
}

TEST(Grid3x3, MapsBetweenTheTwoGrids)
{
    SGrid3x3 grid;
    for (auto& p : grid.controlled)
        p = SFPoint{p.x * 0.5f + 0.25f, p.y * 0.5f + 0.25f};
    for (auto [x, y] : {std::pair{0.5f, 0.5f}, std::pair{0.2f, 0.3f}, std::pair{0.9f, 0.9f}}) {
        const SFPoint out = MapGrid3x3(grid, x, y);
        EXPECT_NEAR(out.x, x * 0.5f + 0.25f, 1e-4);
        EXPECT_NEAR(out.y, y * 0.5f + 0.25f, 1e-4);
    }
}

TEST(Stereographic, RoundTripWithinATenThousandth)
{
    const double rad = GetPi() / 180.0;
    for (double lon0 : {0.0, 45.0, 200.0})
        for (double lat0 : {0.0, 20.0, 60.0})
            for (double dLon : {-20.0, -3.0, 0.5, 15.0})
                for (double dLat : {-15.0, -1.0, 2.0, 20.0}) {
                    const double lon = (lon0 + dLon) * rad, lat = (lat0 + dLat) * rad;
                    double x, y, lonBack, latBack;
                    StereographicForward(lon, lat, lon0 * rad, lat0 * rad, x, y);
                    StereographicInverse(x, y, lon0 * rad, lat0 * rad, lonBack, latBack);
                    EXPECT_NEAR(lonBack, lon, 1e-4) << lon0 << " " << lat0 << " " << dLon << " " << dLat;
                    EXPECT_NEAR(latBack, lat, 1e-4);
                }
    EXPECT_NEAR(GetPi(), 3.14159265f, 1e-6);
}

TEST(DomeProjection, ScreenAndPanTilt)
{
    SDomeView view{120, 30, 2, 0};
    float pan = 0, tilt = 0;
    ASSERT_TRUE(ScreenToPanTilt(view, 200, 150, 400, 300, pan, tilt));   // the centre: the dome's position
    EXPECT_FLOAT_EQ(pan, 120);
    EXPECT_FLOAT_EQ(tilt, 30);
    ASSERT_TRUE(ScreenToPanTilt(view, 400, 150, 400, 300, pan, tilt));
    EXPECT_GT(pan, 120);
    SIntPoint back;
    ASSERT_TRUE(PanTiltToScreen(view, 120, 30, 400, 300, back));
    EXPECT_EQ(back.x, 200);
    EXPECT_EQ(back.y, 150);
    // Under 2 pixels there is no half size to divide by.
    EXPECT_FALSE(ScreenToPanTilt(view, 0, 0, 1, 300, pan, tilt));
    EXPECT_FALSE(ScreenToPanTilt(view, 0, 0, 0, 0, pan, tilt));
    // A zoom of 0 counts 1.
    float pan0, tilt0, pan1, tilt1;
    ASSERT_TRUE(ScreenToPanTilt(SDomeView{120, 30, 0, 0}, 300, 200, 400, 300, pan0, tilt0));
    ASSERT_TRUE(ScreenToPanTilt(SDomeView{120, 30, 1, 0}, 300, 200, 400, 300, pan1, tilt1));
    EXPECT_FLOAT_EQ(pan0, pan1);
    EXPECT_FLOAT_EQ(tilt0, tilt1);
    // The antipode of the view has no screen point.
    EXPECT_FALSE(PanTiltToScreen(SDomeView{0, 0, 1, 0}, 180, 0, 400, 300, back));
    // Hostile reported positions end without a value.
    for (float bad : {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_FALSE(ScreenToPanTilt(SDomeView{bad, 0, 1, 0}, 10, 10, 400, 300, pan, tilt));
        EXPECT_FALSE(PanTiltToScreen(SDomeView{0, bad, 1, 0}, 10, 10, 400, 300, back));
    }
    ASSERT_TRUE(ScreenToPanTilt(SDomeView{1e30f, 0, 1, 0}, 10, 10, 400, 300, pan, tilt));
    EXPECT_GE(pan, 0);
    EXPECT_LT(pan, 360);
}

TEST(DomeProjection, QuadIntersectsRectInBothOrientations)
{
    const SIntRect r{100, 100, 200, 200};
    const struct {
        std::array<SIntPoint, 4> q;
        bool meets;
    } cases[] = {
        {{{{50, 50}, {250, 50}, {250, 250}, {50, 250}}}, true},       // around r (r's corner inside)
        {{{{50, 50}, {50, 250}, {250, 250}, {250, 50}}}, true},       // the same, other orientation
        {{{{120, 120}, {180, 120}, {180, 180}, {120, 180}}}, true},   // inside r
        {{{{120, 120}, {120, 180}, {180, 180}, {180, 120}}}, true},
        {{{{150, 50}, {160, 50}, {160, 250}, {150, 250}}}, true},     // a band crossing r
        {{{{300, 300}, {400, 300}, {400, 400}, {300, 400}}}, false},  // far away
        {{{{0, 0}, {90, 0}, {90, 90}, {0, 90}}}, false},
        {{{{0, 190}, {10, 300}, {-50, 310}, {-60, 200}}}, false},    // boxes overlap not
        {{{{205, 100}, {300, 50}, {300, 300}, {205, 210}}}, false},  // boxes touch, shapes not
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuadIntersectsRect(c.q, r), c.meets) << c.q[0].x << "," << c.q[0].y;
}

TEST(DomeProjection, RectMaskedOnlyWhollyInMaskedCells)
{
    SControlledCamera dome;
    const SDomeView view{100, 20, 1, 0};
    const SIntRect r{180, 130, 220, 170};   // around the centre of a 400 x 300 picture
    EXPECT_FALSE(IsRectMasked(dome, view, 400, 300, r));   // no mask: nothing projected
    dome.detectionMask.push_back(SMaskRect{5000, -8800, 15000, 8800});   // pans 50..150, every tilt
    dome.BuildMaskMap();
    EXPECT_TRUE(IsRectMasked(dome, view, 400, 300, r));
    dome.detectionMask.assign({SMaskRect{9000, 1000, 10000, 3000}});        // a small patch only
    dome.BuildMaskMap();
    EXPECT_FALSE(IsRectMasked(dome, view, 400, 300, SIntRect{0, 0, 400, 300}));
    // Near north the columns wrap: a mask across 0 degrees covers a dome looking there.
    dome.detectionMask.assign({SMaskRect{0, -8800, 2000, 8800}, SMaskRect{34000, -8800, 36000, 8800}});
    dome.BuildMaskMap();
    EXPECT_TRUE(IsRectMasked(dome, SDomeView{1, 10, 4, 0}, 400, 300, r));
    EXPECT_TRUE(IsRectMasked(dome, SDomeView{359, 10, 4, 0}, 400, 300, r));
    // Hostile views end.
    IsRectMasked(dome, SDomeView{-std::numeric_limits<float>::infinity(), 0, 0, 0}, 400, 300, r);
    IsRectMasked(dome, SDomeView{1e30f, 1e30f, 0, 0}, 0, 0, SIntRect{5, 5, 1, 1});
}

TEST(MaskRegion, RunsCoverCellsFromTheBottomRowUp)
{
    std::vector<CMaskRegion::SRowSpan> spans;
    CMaskRegion::RunSpans(SMaskRun{390, 30}, spans);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].column, 390);
    EXPECT_EQ(spans[0].width, 10);
    EXPECT_EQ(spans[0].rowFromTop, 299);   // the bottom row
    EXPECT_EQ(spans[1].column, 0);
    EXPECT_EQ(spans[1].width, 20);
    EXPECT_EQ(spans[1].rowFromTop, 298);

    const CMaskRegion region({SMaskRun{390, 30}}, 400, 300);
    for (int c = 0; c < 400; ++c) {
        EXPECT_EQ(region.CellMasked(c, 299), c >= 390) << c;
        EXPECT_EQ(region.CellMasked(c, 298), c < 20) << c;
        EXPECT_FALSE(region.CellMasked(c, 297));
    }
    // Huge, negative and overlong runs are cut to the grid.
    const CMaskRegion cut({SMaskRun{-5, 10}, SMaskRun{119990, 100}, SMaskRun{0, -3}}, 400, 300);
    EXPECT_TRUE(cut.CellMasked(399, 0));
    EXPECT_TRUE(cut.CellMasked(4, 299));
    EXPECT_FALSE(cut.CellMasked(5, 299));
}

TEST(MaskRegion, TouchesScaledPixelsOfTheOpenPart)
{
    // The left half of the grid masked, at 1024 x 768 (cell edges at floor(c * 1024 / 400)).
    std::vector<SMaskRun> runs;
    for (int row = 0; row < 300; ++row)
        runs.push_back(SMaskRun{row * 400, 200});
    const CMaskRegion region(runs, 1024, 768);
    const struct {
        int l, t, r, b;
        bool touches;
    } cases[] = {
        {0, 0, 100, 100, false},      {500, 0, 511, 10, false},  // cells up to 199 end at pixel 512
        {500, 0, 513, 10, true},      {900, 700, 1000, 768, true},
        {-50, -50, 10, 10, false},    {1020, 760, 2000, 2000, true},   // cut to the frame
        {2000, 0, 3000, 10, false},   {600, 10, 500, 20, false},       // outside, inverted
    };
    for (const auto& c : cases)
        EXPECT_EQ(region.Touches(c.l, c.t, c.r, c.b), c.touches) << c.l << "," << c.t << "," << c.r << "," << c.b;
    // Smaller than the grid: pixels decide.
    const CMaskRegion small(runs, 200, 150);
    EXPECT_FALSE(small.Touches(0, 0, 100, 150));
    EXPECT_TRUE(small.Touches(99, 0, 101, 1));
    // The intersection masks what either masks.
    CMaskRegion both(runs, 1024, 768);
    both.IntersectWith(CMaskRegion({SMaskRun{0, 120000}}, 1024, 768));
    EXPECT_FALSE(both.Touches(0, 0, 1024, 768));
    EXPECT_TRUE(CMaskRegion().Empty());
}

TEST(DomeMaskMap, RectanglesInHundredthsOfADegree)
{
    SControlledCamera dome;
    dome.detectionMask.push_back(SMaskRect{1000, -1000, 1200, 1000});   // tilt -10 .. 9
    dome.detectionMask.push_back(SMaskRect{35000, 5000, 37000, 5100});  // pans 350 .. 359 only, no wrap
    dome.BuildMaskMap();
    auto cell = [&dome](int pan, int tilt) { return dome.maskMap[std::size_t(tilt + 90) * 360 + std::size_t(pan)]; };
    EXPECT_EQ(cell(10, -10), 1);
    EXPECT_EQ(cell(11, 9), 1);
    EXPECT_EQ(cell(10, 10), 0);
    EXPECT_EQ(cell(10, -11), 0);
    EXPECT_EQ(cell(12, 0), 0);
    EXPECT_EQ(cell(350, 50), 1);
    EXPECT_EQ(cell(359, 50), 1);
    EXPECT_EQ(cell(0, 50), 0);
    EXPECT_EQ(cell(1, 50), 0);
}
