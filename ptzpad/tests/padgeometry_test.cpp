/*
 * Checks the mapping from pad pixels to button codes and the rectangles derived from it. The hit
 * test takes the rectangle's centre, picks a band by squared distance and then a sector by angle,
 * counted counterclockwise from the right. Code 0 means no button.
 */
#include "ptzpad/padgeometry.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace padgeometry_test {

using ptzpad::HitTest;
using ptzpad::PadRect;

const PadRect kBox{0, 0, 120, 120};   // centre (60, 60)

TEST(PadHitTest, RadiiAlongTheRightHorizontal)
{
    struct Case { int offset; int code; };
    // The pairs sit on either side of each border: centre from 2, inner ring from 19, outer ring
    // from 40, and nothing from 58 on. The spot closer than 2 px to the centre also answers 0.
    const Case cases[] = {{58, 0}, {57, 3}, {40, 3}, {39, 9}, {19, 9}, {18, 14}, {2, 14}, {1, 0}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(HitTest(kBox, 60 + c.offset, 60), c.code) << "offset " << c.offset;
}

TEST(PadHitTest, CentreSplitsAtTheHorizontalIntoPowerAboveAndLightBelow)
{
    EXPECT_EQ(HitTest(kBox, 58, 60), 14);   // 2 px left, on the horizontal
    EXPECT_EQ(HitTest(kBox, 58, 61), 13);   // one pixel lower
    EXPECT_EQ(HitTest(kBox, 60, 50), 14);
    EXPECT_EQ(HitTest(kBox, 60, 70), 13);
}

TEST(PadHitTest, EveryRingSectorMapsToItsButton)
{
    // Probe each sector just after its start angle and just before its end.
    const int outer[16] = {3, 2, 2, 1, 1, 8, 8, 7, 7, 6, 6, 5, 5, 4, 4, 3};
    // Each button owns two neighbouring sectors. Sectors 0 and 7 both give 9, so that button
    // straddles the right horizontal.
    const int inner[8] = {9, 11, 11, 10, 10, 12, 12, 9};
    auto probe = [](double radius, double angle) {
        const int x = 60 + int(std::lround(radius * std::cos(angle)));
        // Subtracted because pixel rows grow downwards while angles grow upwards.
        const int y = 60 - int(std::lround(radius * std::sin(angle)));
        return HitTest(kBox, x, y);
    };
    for (int k = 0; k < 16; ++k) {
        const double start = k * std::numbers::pi / 8, end = (k + 1) * std::numbers::pi / 8;
        // 0.03 rad at radius 50 is about 1.5 px, enough that rounding to whole pixels can't cross
        // into the next sector. The inner ring uses 0.05 at radius 30 for the same margin.
        EXPECT_EQ(probe(50, start + 0.03), outer[k]) << "outer sector " << k;
        EXPECT_EQ(probe(50, end - 0.03), outer[k]) << "outer sector " << k;
    }
    for (int k = 0; k < 8; ++k) {
        const double start = k * std::numbers::pi / 4, end = (k + 1) * std::numbers::pi / 4;
        EXPECT_EQ(probe(30, start + 0.05), inner[k]) << "inner sector " << k;
        EXPECT_EQ(probe(30, end - 0.05), inner[k]) << "inner sector " << k;
    }
}

TEST(PadHitTest, ExactBoundariesBelongToTheOuterBandAndTheNextSector)
{
    EXPECT_EQ(HitTest(kBox, 60 + 40, 60), 3);   // r^2 = 1600
    EXPECT_EQ(HitTest(kBox, 60 + 19, 60), 9);   // r^2 = 361
    EXPECT_EQ(HitTest(kBox, 60 - 2, 60), 14);   // r^2 = 4, left
    // Straight up is pi/2 = 4 * pi/8, the start of sector 4.
    EXPECT_EQ(HitTest(kBox, 60, 60 - 50), 1);   // straight up: sector 4 of the outer ring
    EXPECT_EQ(HitTest(kBox, 60 - 50, 60), 7);   // pi: sector 8
    EXPECT_EQ(HitTest(kBox, 60, 60 + 50), 5);   // 3pi/2: sector 12
    EXPECT_EQ(HitTest(kBox, 60, 60 - 30), 11);  // inner top: zoom in
    EXPECT_EQ(HitTest(kBox, 60, 60 + 30), 12);  // inner bottom: zoom out
    EXPECT_EQ(HitTest(kBox, 60 - 30, 60), 10);  // inner left: focus near
}

TEST(PadHitTest, CentreFollowsTheRectangle)
{
    const PadRect moved{100, 200, 300, 330};   // centre (200, 265)
    EXPECT_EQ(HitTest(moved, 200 + 45, 265), 3);
    EXPECT_EQ(HitTest(moved, 200, 265), 0);
    // 140 px left of and 205 px above the moved centre, so far outside, though it is the centre of
    // kBox.
    EXPECT_EQ(HitTest(moved, 60, 60), 0);
}

TEST(PadCells, InvalidateRectSitsAtTheCellOffsetAndIgnoresCodesOutOfRange)
{
    // Cell 1 starts at (38, 0). The rectangle begins 1 px further in and is 51 px wide and high:
    // (39, 1) to (90, 52).
    EXPECT_EQ(ptzpad::ButtonInvalidateRect(kBox, 1), (PadRect{1 + 38, 1 + 0, 1 + 38 + 51, 51 + 1}));
    EXPECT_EQ(ptzpad::ButtonInvalidateRect(kBox, 0), PadRect{});
    EXPECT_EQ(ptzpad::ButtonInvalidateRect(kBox, -1), PadRect{});
    EXPECT_EQ(ptzpad::ButtonInvalidateRect(kBox, 17), PadRect{});
    // The face is centred: (200 - 120) / 2 = 40 and (130 - 120) / 2 = 5.
    EXPECT_EQ(ptzpad::FaceOrigin(200, 130), (ptzpad::PadPoint{40, 5}));
}

}  // namespace padgeometry_test
