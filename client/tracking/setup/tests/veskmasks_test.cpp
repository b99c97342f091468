/*
 * Checks the arithmetic behind the mask editors without opening a dialog. A camera mask is a grid
 * of 400 x 300 cells saved as runs counted from the bottom row up; a dome mask has one cell per
 * degree of pan and tilt and is saved as rectangles in hundredths of a degree. Both are painted,
 * saved, loaded and compared, so a loss in either direction shows. The projection tests go from
 * pixel to direction and back, and the dome overlay is then checked against the same projection.
 * The last table covers pad moves and the texts sent for them.
 */
#include "client/tracking/setup/veskmasks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace {

int CountCells(const CameraMaskGrid& grid, std::uint8_t value)
{
    int n = 0;
    for (std::uint8_t c : grid.Cells())
        n += c == value;
    return n;
}

}   // namespace

TEST(CameraMaskGrid, RunEncoding)
{
    CameraMaskGrid grid;
    std::vector<SMaskRun> detection, low;
    grid.Save(detection, low);
    EXPECT_TRUE(detection.empty());
    EXPECT_TRUE(low.empty());

    // A full grid is one run of 400 * 300 = 120000 cells, which shows that runs are not broken at
    // row ends.
    grid.Fill(1);
    grid.Save(detection, low);
    ASSERT_EQ(detection.size(), 1u);
    EXPECT_EQ(detection[0].start, 0);
    EXPECT_EQ(detection[0].length, 120000);
    EXPECT_TRUE(low.empty());

    // Cell (0, 299) is the bottom row's first: index 0.
    EXPECT_EQ(CameraMaskGrid::Index(0, 299), 0);
    EXPECT_EQ(CameraMaskGrid::Index(399, 0), 119999);

    // A run crossing from one stored row into the next, and adjacent runs of 1 and 2.
    const struct {
        // Value 1 goes into detection and value 2 into low. In the second case cells 100..104 and
        // 105..111 touch, yet must stay one run in each list.
        std::vector<SMaskRun> detection, low;
    } cases[] = {
        {{{390, 20}}, {}},
        {{{100, 5}}, {{105, 7}}},
        {{{0, 1}, {119999, 1}}, {{1, 399}}},
        {{}, {{0, 120000}}},
    };
    for (const auto& c : cases) {
        // The same grid is used for each case, starting from the full one above, so Load has to
        // clear what was there or extra runs would be saved.
        grid.Load(c.detection, c.low);
        std::vector<SMaskRun> d, l;
        grid.Save(d, l);
        ASSERT_EQ(d.size(), c.detection.size());
        ASSERT_EQ(l.size(), c.low.size());
        for (std::size_t i = 0; i < d.size(); ++i) {
            EXPECT_EQ(d[i].start, c.detection[i].start);
            EXPECT_EQ(d[i].length, c.detection[i].length);
        }
        for (std::size_t i = 0; i < l.size(); ++i) {
            EXPECT_EQ(l[i].start, c.low[i].start);
            EXPECT_EQ(l[i].length, c.low[i].length);
        }
    }
    // The crossing run covers the end of the bottom row and the start of the row above.
    grid.Load({{390, 20}}, {});
    // The run covers indexes 390..409: ten cells at the end of y 299 and x 0..9 of y 298, so x 10
    // is the first free cell.
    EXPECT_EQ(grid.At(399, 299), 1);
    EXPECT_EQ(grid.At(9, 298), 1);
    EXPECT_EQ(grid.At(10, 298), 0);
}

TEST(CameraMaskGrid, LoadSkipsRunsOutsideTheGrid)
{
    CameraMaskGrid grid;
    // A run that does not fit is dropped whole, not clipped: {-5, 10} would otherwise leave cells
    // 0..4 and {119990, 20} the last ten. The empty run and the negative length are skipped as
    // well, so only {119999, 1} counts.
    grid.Load({{-5, 10}, {119990, 20}, {5, 0}, {119999, 1}}, {{120000, 1}, {2, -1}});
    EXPECT_EQ(CountCells(grid, 1), 1);
    EXPECT_EQ(CountCells(grid, 2), 0);
}

TEST(CameraMaskGrid, BrushAndRectangleTools)
{
    // The brush reaches size / 2 cells to each side of its centre: size 4 gives 5 x 5 and size 16
    // gives 17 x 17. Clipping at the edge cuts size 64 at (0, 150) to columns 0..32 by rows
    // 118..182, 33 * 65 cells.
    const struct {
        VideoPoint at;
        int size;
        int cells;
    } brushes[] = {
        {{200, 150}, 1, 1},  {{200, 150}, 4, 25}, {{200, 150}, 16, 17 * 17},
        {{0, 0}, 4, 9},      {{399, 299}, 4, 9},  {{0, 150}, 64, 33 * 65},
    };
    for (const auto& b : brushes) {
        CameraMaskGrid grid;
        EXPECT_TRUE(grid.PaintBrush(b.at, b.size, 2));
        EXPECT_EQ(CountCells(grid, 2), b.cells) << b.at.x << "," << b.at.y << " size " << b.size;
    }
    CameraMaskGrid grid;
    // The result tells whether any cell changed, so the same stroke painted again gives false.
    EXPECT_TRUE(grid.PaintBrush({200, 150}, 4, 1));
    EXPECT_EQ(grid.At(198, 148), 1);
    EXPECT_EQ(grid.At(202, 152), 1);
    EXPECT_EQ(grid.At(203, 150), 0);
    EXPECT_FALSE(grid.PaintBrush({200, 150}, 4, 1));   // nothing changes

    CameraMaskGrid rect;
    EXPECT_TRUE(rect.PaintRect({10, 20}, {5, 17}, 1));   // both ends inclusive, any order
    // Columns 5..10 by rows 17..20, six by four with both ends counted.
    EXPECT_EQ(CountCells(rect, 1), 6 * 4);
    EXPECT_EQ(rect.At(5, 17), 1);
    EXPECT_EQ(rect.At(10, 20), 1);
    EXPECT_TRUE(rect.PaintRect({-50, -50}, {1000, 1000}, 2));
    EXPECT_EQ(CountCells(rect, 2), CameraMaskGrid::kCells);
}

TEST(CameraMaskGrid, MotionRectanglesAreClipped)
{
    CameraMaskGrid grid;
    // 800 x 600 picture: halves of the coordinates.
    EXPECT_TRUE(grid.PaintMotionRects({{0, 0, 8, 6}}, 800, 600, 1));
    EXPECT_EQ(CountCells(grid, 1), 4 * 3);
    EXPECT_EQ(grid.At(3, 2), 1);
    // Unlike the rectangle tool, a motion rectangle does not include its right and bottom edges: 8
    // / 2 = 4 is already outside.
    EXPECT_EQ(grid.At(4, 2), 0);

    // Edges are left, top, right and bottom in picture pixels, halved for the 400 x 300 grid.
    // {790, 590, 5000, 5000} starts at cell (395, 295) and is clipped to 5 x 5. In the row with
    // the largest values, right minus left is 4294967294, more than a 32-bit int holds, so the
    // clipping must not depend on such a difference.
    const struct {
        VideoRect r;
        int cells;
    } cases[] = {
        {{-100, -100, 4, 2}, 2 * 1},                                             // negative origin
        {{790, 590, 5000, 5000}, 5 * 5},                                         // beyond the frame
        {{-2147483647, -2147483647, 2147483647, 2147483647}, 120000},           // everything
        {{100, 100, 50, 200}, 0},                                                // inverted
        {{100, 100, 100, 200}, 0},                                               // empty
        {{900, 700, 1000, 800}, 0},                                              // wholly outside
        {{-50, -50, -1, -1}, 0},
    };
    for (const auto& c : cases) {
        CameraMaskGrid g;
        g.PaintMotionRects({c.r}, 800, 600, 2);
        EXPECT_EQ(CountCells(g, 2), c.cells) << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom;
    }
    // The picture's size not known yet: nothing.
    CameraMaskGrid unknown;
    EXPECT_FALSE(unknown.PaintMotionRects({{0, 0, 100, 100}}, 1, 1, 1));
    EXPECT_FALSE(unknown.PaintMotionRects({{0, 0, 100, 100}}, 0, 600, 1));
}

TEST(CameraMaskGrid, OverlayPixels)
{
    CameraMaskGrid grid;
    grid.PaintRect({0, 0}, {9, 9}, 1);
    grid.PaintRect({390, 290}, {399, 299}, 2);
    QImage overlay;
    BuildCameraMaskOverlay(grid, {}, overlay);
    ASSERT_EQ(overlay.size(), QSize(400, 300));
    EXPECT_EQ(overlay.format(), QImage::Format_ARGB32_Premultiplied);
    // Premultiplied pixels: alpha 0x60 with red 0x60 is full red at 96 / 255 opacity. Value 1
    // shows red and value 2 blue.
    EXPECT_EQ(overlay.pixel(5, 5), 0x60600000u);
    EXPECT_EQ(overlay.pixel(395, 295), 0x60000060u);
    EXPECT_EQ(overlay.pixel(200, 150), 0u);

    // A preview is drawn over the grid's cells without being painted into them. Size 4 at (200,
    // 150) covers 198..202, so (198, 148) lies on the black border and 203 is outside.
    CameraMaskPreview brush;
    brush.kind = CameraMaskPreview::kBrush;
    brush.a = {200, 150};
    brush.size = 4;
    brush.value = 2;
    BuildCameraMaskOverlay(grid, brush, overlay);
    EXPECT_EQ(overlay.pixel(198, 148), 0x7F000000u);   // border
    EXPECT_EQ(overlay.pixel(200, 150), 0x60000060u);   // inside
    EXPECT_EQ(overlay.pixel(203, 150), 0u);

    CameraMaskPreview drag;
    drag.kind = CameraMaskPreview::kRect;
    drag.a = {0, 0};
    drag.b = {3, 3};
    drag.value = 0;   // the dragged cells show transparent
    BuildCameraMaskOverlay(grid, drag, overlay);
    // (2, 2) is masked in the grid but lies under the erasing drag, while (5, 5) is outside the
    // drag and keeps its colour.
    EXPECT_EQ(overlay.pixel(2, 2), 0u);
    EXPECT_EQ(overlay.pixel(5, 5), 0x60600000u);
}

TEST(DomeMaskMap, SquareToRectangleAndBack)
{
    DomeMaskMap map;
    // 1000..1200 covers pans 10 and 11 and -500..-300 covers tilts -5 and -4. The right and bottom
    // edges do not count, so pan 12 and tilt -3 stay free.
    map.Load({{1000, -500, 1200, -300}});
    EXPECT_EQ(map.At(10, -5), 1);
    EXPECT_EQ(map.At(11, -4), 1);
    EXPECT_EQ(map.At(12, -4), 0);
    EXPECT_EQ(map.At(10, -3), 0);
    const std::vector<SMaskRect> rects = map.Save();
    // The four cells come back as one rectangle, not as four.
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].left, 1000);
    EXPECT_EQ(rects[0].top, -500);
    EXPECT_EQ(rects[0].right, 1200);
    EXPECT_EQ(rects[0].bottom, -300);

    // An irregular map rebuilds cell for cell.
    DomeMaskMap shape;
    // The first two brushes overlap at one corner, so the outline is not a rectangle; the other
    // two lie at the ends of the pan range and at the tilt limits.
    shape.PaintBrush(100, 10, 16, 1);
    shape.PaintBrush(110, 20, 8, 1);
    shape.PaintBrush(359, -88, 4, 1);
    shape.PaintBrush(0, 88, 2, 1);
    DomeMaskMap rebuilt;
    rebuilt.Load(shape.Save());
    // Cells are compared, not rectangles, since one shape can be divided into rectangles in
    // several ways.
    EXPECT_EQ(rebuilt.Cells(), shape.Cells());
}

TEST(DomeMaskMap, LoadKeepsToTheMapAndTheTiltLimits)
{
    DomeMaskMap map;
    // The first rectangle covers pans -10..0 and the second pans 359..399. What lies outside
    // 0..359 is cut off, not wrapped round to the other side.
    map.Load({{-1000, -9000, 100, -8700}, {35900, 8800, 40000, 9000}, {500, 100, 400, 200}});
    int masked = 0;
    for (std::uint8_t c : map.Cells())
        masked += c;
    // Pan 0 at tilt -88 (rows -90 and -89 are beyond the limit), pan 359 at tilt 88 (89
    // likewise); the inverted rectangle nothing.
    EXPECT_EQ(masked, 2);
    EXPECT_EQ(map.At(0, -88), 1);
    EXPECT_EQ(map.At(0, -89), 0);
    EXPECT_EQ(map.At(359, 88), 1);
    EXPECT_EQ(map.At(359, 89), 0);
}

TEST(DomeMaskMap, BrushSizes)
{
    DomeMaskMap one;
    one.PaintBrush(100, 10, 1, 1);
    std::set<std::pair<int, int>> cells;
    // The whole map is searched, so a cell painted in the wrong place is found as well as a
    // missing one.
    for (int t = -90; t < 90; ++t)
        for (int p = 0; p < 360; ++p)
            if (one.At(p, t))
                cells.insert({p, t});
    EXPECT_EQ(cells, (std::set<std::pair<int, int>>{{100, 10}}));

    DomeMaskMap four;
    // An even size lies off centre: two cells below the given one and one above it, so pans
    // 98..101 and tilts 8..11.
    four.PaintBrush(100, 10, 4, 1);
    cells.clear();
    for (int t = -90; t < 90; ++t)
        for (int p = 0; p < 360; ++p)
            if (four.At(p, t))
                cells.insert({p, t});
    EXPECT_EQ(cells.size(), 16u);
    EXPECT_TRUE(cells.count({98, 8}));
    EXPECT_TRUE(cells.count({101, 11}));
    EXPECT_FALSE(cells.count({102, 10}));
    EXPECT_FALSE(cells.count({100, 12}));

    // At the edges the cells are clamped, never outside the map.
    DomeMaskMap edge;
    // Unclamped, the brush would span pans -8..7 and tilts 80..95. Tilt 89 is inside the map but
    // beyond the paint limit of 88, so it stays free.
    EXPECT_TRUE(edge.PaintBrush(0, 88, 16, 1));
    EXPECT_EQ(edge.At(0, 88), 1);
    EXPECT_EQ(edge.At(0, 89), 0);
}

TEST(DomeProjection, PixelToDirectionAndBackNearTheCentre)
{
    for (int typeByte : {25, 0, 3}) {
        for (double zoom : {1.0, 4.5}) {
            DomeProjection view;
            // Just below the seam at 360, because the pans returned must stay from 0 up to but not
            // including 360.
            view.pan = 350;
            view.tilt = 20;
            view.zoom = zoom;
            view.typeByte = typeByte;
            // The picture does not start at the origin, so an ignored offset would show. Its
            // centre is 10 + 640 / 2 = 330 by 20 + 480 / 2 = 260.
            view.picture = {10, 20, 650, 500};
            // The other lenses' inverse factors are not the exact inverse of the forward
            // ones (46 and 33.75 degrees against 46.1 and 34.6): near the centre only.
            const int reach = typeByte == 25 ? 3 : 1;
            for (int dx = -40 * reach; dx <= 40 * reach; dx += 10 * reach) {
                for (int dy = -30 * reach; dy <= 30 * reach; dy += 10 * reach) {
                    const int x = 330 + dx, y = 260 + dy;
                    double pan, tilt;
                    ASSERT_TRUE(PixelToDirection(view, x, y, pan, tilt));
                    EXPECT_GE(pan, 0.0);
                    EXPECT_LT(pan, 360.0);
                    VideoPoint back;
                    ASSERT_TRUE(DirectionToPixel(view, pan, tilt, back));
                    // DirectionToPixel returns whole pixels, so rounding may cost one pixel each
                    // way.
                    EXPECT_LE(std::abs(back.x - x), 1) << "type " << typeByte << " zoom " << zoom << " at " << x << "," << y;
                    EXPECT_LE(std::abs(back.y - y), 1) << "type " << typeByte << " zoom " << zoom << " at " << x << "," << y;
                }
            }
            // The centre is the dome's own direction.
            double pan, tilt;
            ASSERT_TRUE(PixelToDirection(view, 330, 260, pan, tilt));
            EXPECT_DOUBLE_EQ(pan, 350);
            EXPECT_DOUBLE_EQ(tilt, 20);
        }
    }
}

TEST(DomeProjection, OddInputsAreNotMapped)
{
    DomeProjection view;
    view.picture = {0, 0, 640, 480};
    double pan = -1, tilt = -1;
    // A zoom of 0 or less, or not finite, counts 1.
    for (double zoom : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
        view.zoom = zoom;
        // A point away from the centre is needed here: the centre gives the dome's own direction
        // at any zoom and would hide a wrong one.
        ASSERT_TRUE(PixelToDirection(view, 600, 100, pan, tilt));
        DomeProjection one = view;
        one.zoom = 1;
        double pan1, tilt1;
        ASSERT_TRUE(PixelToDirection(one, 600, 100, pan1, tilt1));
        EXPECT_DOUBLE_EQ(pan, pan1);
        EXPECT_DOUBLE_EQ(tilt, tilt1);
    }
    view.zoom = 1;
    // Tiny pictures are not projected.
    for (VideoRect tiny : {VideoRect{0, 0, 1, 480}, VideoRect{0, 0, 640, 1}, VideoRect{5, 5, 5, 5}}) {
        view.picture = tiny;
        EXPECT_FALSE(PixelToDirection(view, 0, 0, pan, tilt));
        EXPECT_TRUE(BuildDomeMaskOverlay(DomeMaskMap(), view).isNull());
    }
    // A usable picture is put back first, so that the infinite pan alone causes the refusals
    // below.
    view.picture = {0, 0, 640, 480};
    view.pan = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(PixelToDirection(view, 10, 10, pan, tilt));
    VideoPoint p;
    EXPECT_FALSE(DirectionToPixel(view, 0, 0, p));

    EXPECT_DOUBLE_EQ(MaskPositiveMod360(-10), 350);
    // Adding 360 to -1e300 changes nothing in a double, so a loop stepping up to the range would
    // never finish. The call has to return, and with a value in range.
    EXPECT_DOUBLE_EQ(MaskPositiveMod360(-1e300), MaskPositiveMod360(-1e300));   // ends
    EXPECT_GE(MaskPositiveMod360(-1e300), 0);
    EXPECT_LT(MaskPositiveMod360(-1e300), 360);
    // Infinity has no remainder, so it counts as 0.
    EXPECT_EQ(MaskPositiveMod360(-std::numeric_limits<double>::infinity()), 0);
    EXPECT_DOUBLE_EQ(MaskPositiveMod360(725), 5);
}

TEST(DomeProjection, OverlayShowsMaskedCellsOnly)
{
    DomeMaskMap map;
    map.PaintBrush(10, -5, 2, 1);   // cells 9..10 x -6..-5
    DomeProjection view;
    view.pan = 10;
    view.tilt = -5;
    view.picture = {0, 0, 640, 480};
    QImage overlay = BuildDomeMaskOverlay(map, view);
    ASSERT_EQ(overlay.size(), QSize(640, 480));
    EXPECT_EQ(overlay.pixel(320, 240), 0x60600000u);   // the view's centre lies in the mask
    EXPECT_EQ(overlay.pixel(5, 5), 0u);
    // Collects each colour in the picture: cells are either fully tinted or fully transparent,
    // with no blended edges.
    std::set<QRgb> colours;
    for (int y = 0; y < overlay.height(); ++y)
        for (int x = 0; x < overlay.width(); ++x)
            colours.insert(overlay.pixel(x, y));
    EXPECT_EQ(colours, (std::set<QRgb>{0u, 0x60600000u}));

    // Across pan 0: the view at pan 1 shows cells at pan 359.
    DomeMaskMap wrap;
    wrap.PaintBrush(359, 0, 1, 1);
    // Half degrees are the middle of a cell. The view looks at the middle of cell (0, 0), and the
    // masked cell's middle at 359.5 is one degree away across the seam.
    view.pan = 0.5;
    view.tilt = 0.5;
    overlay = BuildDomeMaskOverlay(wrap, view);
    ASSERT_FALSE(overlay.isNull());
    VideoPoint centre;
    // The pixel to test comes from the projection itself, so the check needs no lens figures of
    // its own.
    ASSERT_TRUE(DirectionToPixel(view, 359.5, 0.5, centre));
    EXPECT_EQ(overlay.pixel(centre.x, centre.y), 0x60600000u);

    // From 88 degrees up or down, the limit included, the result is a null image and not a
    // transparent one.
    for (double tilt : {88.0, -88.0, 89.5}) {
        view.tilt = tilt;
        EXPECT_TRUE(BuildDomeMaskOverlay(map, view).isNull()) << tilt;
    }
}

TEST(PadButtonMove, Table)
{
    // Codes 1 to 8 move by 10 degrees and give zoom 0. Pan wraps, 355 + 10 = 5 and 5 - 10 = 355,
    // while tilt stops at 0 going down and at 89 going up, as 85 does. Code 12 lowers the zoom by
    // 1 but not below 1, so 6 becomes 5 and 1.1 becomes 1.
    const struct {
        int code;
        double pan, tilt, zoom;
        bool moves;
        double newPan, newTilt, newZoom;
    } cases[] = {
        {1, 100, 5, 3, true, 100, 0, 0},      {2, 355, 20, 3, true, 5, 10, 0},
        {3, 355, 20, 3, true, 5, 20, 0},      {4, 100, 85, 3, true, 110, 89, 0},
        {5, 100, 20, 3, true, 100, 30, 0},    {6, 5, 20, 3, true, 355, 30, 0},
        {7, 5, 20, 3, true, 355, 20, 0},      {8, 0, 3, 3, true, 350, 0, 0},
        {12, 0, 0, 6, true, 0, 0, 5},         {12, 0, 0, 1.1, true, 0, 0, 1},
        {12, 0, 0, 0, true, 0, 0, 1},         {0, 0, 0, 1, false, 0, 0, 0},
        {9, 0, 0, 1, false, 0, 0, 0},         {11, 0, 0, 1, false, 0, 0, 0},
        {13, 0, 0, 1, false, 0, 0, 0},        {14, 0, 0, 1, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const std::optional<PadMove> move = PadButtonMove(c.code, c.pan, c.tilt, c.zoom);
        ASSERT_EQ(move.has_value(), c.moves) << "code " << c.code;
        // Rows without a move end here, and their last three numbers are not looked at.
        if (!move)
            continue;
        EXPECT_DOUBLE_EQ(move->pan, c.newPan) << "code " << c.code;
        EXPECT_DOUBLE_EQ(move->tilt, c.newTilt) << "code " << c.code;
        EXPECT_DOUBLE_EQ(move->zoom, c.newZoom) << "code " << c.code;
    }
    // Pan and tilt carry two decimals and zoom one. The last argument goes in unchanged as the
    // fourth line, and a carriage return ends the text.
    EXPECT_EQ(FormatPadMoveText("Dome 1", PadMove{5, 12.5, 0}, "$1$$abc"), "pvesk\nDome 1\n5.00:12.50:0.0\n$1$$abc\r");
    EXPECT_EQ(FormatPositionRequestText("Dome 1", "$1$$abc"), "rcvesk\nDome 1\nrc\n$1$$abc\r");
}
