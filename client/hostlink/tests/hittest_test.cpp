// The control areas: the hit test's rows, the thirds, tiny and outside points, and the
// cover's drawing of one area offscreen.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "client/hostlink/hittest.h"
#include "client/hostlink/mhcoverwnd.h"
#include "testsupport/offscreen.h"

namespace {

TEST(HitTestControlArea, AreasAndSpeeds)
{
    const struct {
        int x, y, w, h;
        int area, pan, tilt;
    } cases[] = {
        {150, 150, 300, 300, 0, 50, 50},
        {10, 150, 300, 300, 7, 76, 50},     // (25 - 10) * 60 / 25 + 40
        {60, 150, 300, 300, 7, 21, 50},     // (100 - 60) * 40 / 75
        {99, 10, 300, 300, 8, 1, 76},
        {201, 150, 300, 300, 3, 1, 50},
        {299, 299, 300, 300, 4, 97, 97},
        {0, 0, 300, 300, 8, 100, 100},
        {150, 299, 300, 300, 5, 50, 97},
        {290, 5, 300, 300, 2, 76, 88},
        {5, 290, 300, 300, 6, 88, 76},
        // The thirds belong to the middle column and row.
        {100, 150, 300, 300, 0, 50, 50},
        {200, 150, 300, 300, 0, 50, 50},
        {150, 100, 300, 300, 0, 50, 50},
        {150, 200, 300, 300, 0, 50, 50},
        // The far edge is the fastest.
        {300, 150, 300, 300, 3, 100, 50},
        {150, 300, 300, 300, 5, 50, 100},
        // Outside the rectangle: held to its edge.
        {-40, 150, 300, 300, 7, 100, 50},
        {9000, -5, 300, 300, 2, 100, 100},
        {65535, 65535, 640, 480, 4, 100, 100},
        // Under 3 pixels there are no cells; at 3 the outer cells have no fast band.
        {1, 1, 2, 300, 0, 50, 50},
        {0, 0, 300, 2, 0, 50, 50},
        {-5, -5, 0, 0, 0, 50, 50},
        {0, 1, 3, 3, 7, 40, 50},
        {-10, 1, 3, 3, 7, 40, 50},
        {3, 1, 3, 3, 3, 40, 50},
        {1, 1, 3, 3, 0, 50, 50},
    };
    for (const auto& c : cases) {
        const SHitTest hit = HitTestControlArea(c.x, c.y, c.w, c.h);
        EXPECT_EQ(hit.area, c.area) << c.x << "," << c.y << " in " << c.w << "x" << c.h;
        EXPECT_EQ(hit.panSpeed, c.pan) << c.x << "," << c.y << " in " << c.w << "x" << c.h;
        EXPECT_EQ(hit.tiltSpeed, c.tilt) << c.x << "," << c.y << " in " << c.w << "x" << c.h;
    }
}

TEST(HitTestControlArea, ThirdsOfAnyWidthBelongToTheMiddle)
{
    for (int w : {3, 4, 5, 11, 12, 13, 100, 301, 640, 1921}) {
        const int third = w / 3;
        EXPECT_EQ(HitTestControlArea(third, w / 2, w, w).area, 0) << w;
        EXPECT_EQ(HitTestControlArea(2 * third, w / 2, w, w).area, 0) << w;
        EXPECT_EQ(HitTestControlArea(third - 1, w / 2, w, w).area, 7) << w;
        EXPECT_EQ(HitTestControlArea(w, w / 2, w, w).area, 3) << w;
        const SHitTest edge = HitTestControlArea(w, w / 2, w, w);
        EXPECT_GE(edge.panSpeed, 1) << w;
        EXPECT_LE(edge.panSpeed, 100) << w;
    }
}

TEST(ControlAreaShape, ArrowsAndLinesFollowTheCells)
{
    const SAreaShape right = ControlAreaShape(3, 300, 300);
    ASSERT_EQ(right.arrow.size(), 4);
    EXPECT_EQ(right.arrow[0], QPoint(250 + 33, 150));   // tip at 0 degrees, r = 33
    EXPECT_EQ(right.arrow[2], QPoint(250, 150));
    ASSERT_EQ(right.lines.size(), 3U);
    EXPECT_EQ(right.lines[0], QLine(300, 100, 200, 100));
    const SAreaShape centre = ControlAreaShape(0, 300, 300);
    EXPECT_TRUE(centre.arrow.isEmpty());
    EXPECT_EQ(centre.circleCentre, QPoint(150, 150));
    EXPECT_EQ(centre.lines.size(), 4U);
    EXPECT_TRUE(ControlAreaShape(9, 300, 300).lines.empty());
}

class CoverRender : public OffscreenTest {};

TEST_F(CoverRender, ZoneThreeDrawsOnlyTheRightArrowTranslucently)
{
    SimForeignWindows windows;
    CMHCoverWnd cover(&windows);
    cover.zone = 3;
    ASSERT_TRUE(cover.Create(QRect(0, 0, 300, 300)));
    EXPECT_FALSE(CMHCoverWnd(&windows).Create(QRect(0, 0, 300, 300), false));
    EXPECT_TRUE(cover.windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(cover.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(cover.testAttribute(Qt::WA_ShowWithoutActivating));

    QImage image(300, 300, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        cover.Render(painter, image.size());
    }
    if (const char* dir = std::getenv("PTZ_SCREENSHOT_DIR"))
        image.save(QString::fromUtf8(dir) + "/cover_zone3.png");
    // The background is the transparent key; the arrow is the brush with alpha 100.
    EXPECT_EQ(qAlpha(image.pixel(150, 150)), 0);
    EXPECT_EQ(qAlpha(image.pixel(20, 150)), 0);
    const QRgb arrow = image.pixel(265, 150);
    EXPECT_GT(qAlpha(arrow), 0);
    EXPECT_LE(qAlpha(arrow), 110);
    // The border line of the cell at x = 200 is drawn, the left cell's is not.
    EXPECT_GT(qAlpha(image.pixel(200, 150)), 0);
    EXPECT_EQ(qAlpha(image.pixel(100, 150)), 0);
}

TEST_F(CoverRender, MaskIsTheVisiblePartMinusChildren)
{
    SimForeignWindows windows;
    windows.Add(5, QRect(100, 100, 300, 200));
    windows.Add(6, QRect(0, 0, 50, 50), 5);                 // a child: cut out
    windows.Add(7, QRect(0, 0, 300, 200), 5);               // as large as the host: kept
    windows.Add(8, QRect(350, 250, 100, 100));              // covers a corner
    CMHCoverWnd cover(&windows);
    cover.target = 5;
    ASSERT_TRUE(cover.Create(windows.ClientRect(5)));
    cover.UpdateMask();
    QRegion expected(QRect(0, 0, 300, 200));
    expected -= QRect(0, 0, 50, 50);
    expected -= QRect(250, 150, 50, 50);
    EXPECT_EQ(cover.mask(), expected);
}

}   // namespace

// fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
