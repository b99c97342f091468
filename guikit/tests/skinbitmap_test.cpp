// Nine-slice, tiled and centred drawing of skin bitmaps, checked pixel by pixel.

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "guikit/skinbitmap.h"
#include "testsupport/offscreen.h"
#include "platform/ui/resources.h"

namespace guikit_skin_test {

// Draws coded bitmaps onto a plain blue canvas and compares pixel by pixel, which pins how
// CSkinBitmap cuts its source into pieces and fills a destination. Coded writes each pixel's own
// column and row into its colour, so a canvas pixel tells which source pixel was copied there,
// while blue marks untouched places. One test loads through a resource module, the others hand the
// image straight to Load. The painters live in blocks of their own, so that painting has ended
// before the canvas is read.
class SkinBitmapTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApplication(); }
};

// Every pixel tells where it came from: red = column, green = row.
QImage Coded(int w, int h)
{
    // Column and row must fit in 8 bits, so neither side may exceed 256. Blue 77 keeps these
    // pixels apart from the canvas's 255.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x, y, 77));
    return image;
}

std::vector<BYTE> Png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

QImage Canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 255));
    return image;
}

TEST_F(SkinBitmapTest, ButtonStripFrameIntoNarrowerButton)
{
    const HMODULE module = RegisterResourceModule(u"guikit_skin_test", u"guikit_skin_test.so",
                                                  {MakeBitmapItem(301, 0, Png(Coded(80, 20)))});
    SetSkinResourceModule(module);
    CSkinBitmap strip;
    // The outer rectangle is one 20 pixel frame of the strip; the inner one leaves margins of 2
    // columns left and right and none above or below.
    const RECT outer{0, 0, 20, 20};
    const RECT inner{2, 0, 18, 20};
    ASSERT_TRUE(strip.Load(301, &inner, &outer));
    EXPECT_FALSE(CSkinBitmap().Load(302, nullptr, nullptr));
    QImage canvas = Canvas(75, 20);
    {
        QPainter p(&canvas);
        // The offset moves both rectangles to the third frame, columns 40 to 59. An offset of 80
        // lies past the strip, so that Draw is refused.
        const POINT third{40, 0};
        ASSERT_TRUE(strip.Draw(&p, RECT{0, 0, 75, 20}, &third));
        const POINT pastEnd{80, 0};
        EXPECT_FALSE(strip.Draw(&p, RECT{0, 0, 75, 20}, &pastEnd));
    }
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 75; ++x) {
            // The margins are copied and the 16 middle columns repeat over 71 pixels: four full
            // tiles and 7 columns of a fifth. So x = 0 gives 40, x = 18 gives 42 again and x = 73
            // gives 58.
            const int column = x < 2 ? 40 + x : x >= 73 ? 58 + (x - 73) : 42 + (x - 2) % 16;
            ASSERT_EQ(canvas.pixel(x, y), qRgb(column, y, 77)) << x << "," << y;
        }
    }
    SetSkinResourceModule(nullptr);
}

TEST_F(SkinBitmapTest, BackgroundTiledWithCutColumnsAndRows)
{
    CSkinBitmap background;
    ASSERT_TRUE(background.Load(Coded(100, 50), nullptr, nullptr));
    QImage canvas = Canvas(240, 130);
    {
        QPainter p(&canvas);
        // The target is 230 × 120: tiles 100, 100 and 30 wide, 50, 50 and 20 high. A cut column
        // keeps its left part, a cut row its lower part.
        ASSERT_TRUE(background.Draw(&p, RECT{5, 5, 235, 125}));
    }
    for (int y = 0; y < 130; ++y) {
        for (int x = 0; x < 240; ++x) {
            if (x < 5 || y < 5 || x >= 235 || y >= 125) {
                ASSERT_EQ(canvas.pixel(x, y), qRgb(0, 0, 255)) << x << "," << y;
                continue;
            }
            const int ax = x - 5;
            const int ay = y - 5;
            // The third row is 20 high and shows the lower 20 rows of the bitmap.
            const int row = ay < 100 ? ay % 50 : 30 + (ay - 100);
            ASSERT_EQ(canvas.pixel(x, y), qRgb(ax % 100, row, 77)) << x << "," << y;
        }
    }
    // A bitmap with nothing loaded answers false, even with a null painter.
    EXPECT_FALSE(CSkinBitmap().Draw(nullptr, RECT{0, 0, 1, 1}));
}

TEST_F(SkinBitmapTest, TilesStartingLeftOfTheSurfaceAreLeftOut)
{
    // A tile whose destination starts at a negative position is refused as a whole, the
    // next one lands where the grid puts it.
    CSkinBitmap background;
    ASSERT_TRUE(background.Load(Coded(100, 50), nullptr, nullptr));
    QImage canvas = Canvas(160, 60);
    {
        QPainter p(&canvas);
        ASSERT_TRUE(background.Draw(&p, RECT{-50, 0, 150, 50}));
    }
    for (int x = 0; x < 160; ++x) {
        // The tiles start at -50 and 50. Columns 0 to 49 stay blue although the first tile would
        // reach them, and x = 50 shows source column 0.
        const QRgb expected = x >= 50 && x < 150 ? qRgb(x - 50, 10, 77) : qRgb(0, 0, 255);
        ASSERT_EQ(canvas.pixel(x, 10), expected) << x;
    }
}

TEST_F(SkinBitmapTest, NineSliceCornersCopiedEdgesTiled)
{
    CSkinBitmap frame;
    const RECT inner{3, 2, 7, 8};
    ASSERT_TRUE(frame.Load(Coded(10, 10), &inner, nullptr));
    QImage canvas = Canvas(17, 15);
    {
        QPainter p(&canvas);
        ASSERT_TRUE(frame.Draw(&p, RECT{0, 0, 17, 15}));
    }
    // Margins: left 3, right 3, top 2, bottom 2. Middle 11 × 11 from a 4 × 6 piece.
    const auto sourceColumn = [](int x) { return x < 3 ? x : x >= 14 ? 7 + (x - 14) : 3 + (x - 3) % 4; };
    // The last tile is cut differently on the two axes. Columns keep the left part, so x = 13
    // gives column 5; rows keep the lower part, so y = 8 gives row 3 and y = 12 gives row 7.
    const auto sourceRow = [](int y) {
        if (y < 2)
            return y;
        if (y >= 13)
            return 8 + (y - 13);
        const int k = y - 2;   // 6 + 5 (cut: the lower 5 rows of the piece)
        return k < 6 ? 2 + k : 3 + (k - 6);
    };
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 17; ++x)
            ASSERT_EQ(canvas.pixel(x, y), qRgb(sourceColumn(x), sourceRow(y), 77)) << x << "," << y;
}

TEST_F(SkinBitmapTest, CentredPieceWithInnerAround)
{
    CSkinBitmap picture;
    // Here the inner rectangle encloses the outer one, the reverse of a nine-slice frame. The
    // outer piece is then centred at (10 - 4) / 2 = 3, and what surrounds it in the source fills
    // the bands.
    const RECT inner{0, 0, 12, 12};
    const RECT outer{4, 4, 8, 8};
    ASSERT_TRUE(picture.Load(Coded(12, 12), &inner, &outer));
    QImage canvas = Canvas(10, 10);
    {
        QPainter p(&canvas);
        ASSERT_TRUE(picture.Draw(&p, RECT{0, 0, 10, 10}));
    }
    // The 4 × 4 piece at (3, 3); left band from columns 0..4 of the inner piece beside it.
    for (int y = 3; y < 7; ++y)
        for (int x = 3; x < 7; ++x)
            EXPECT_EQ(canvas.pixel(x, y), qRgb(4 + x - 3, 4 + y - 3, 77)) << x << "," << y;
    EXPECT_EQ(canvas.pixel(0, 3), qRgb(0, 4, 77));
    EXPECT_EQ(canvas.pixel(7, 3), qRgb(8, 4, 77));
    // Narrower than the piece: cut equally on both sides.
    QImage small = Canvas(2, 2);
    {
        QPainter p(&small);
        ASSERT_TRUE(picture.Draw(&p, RECT{0, 0, 2, 2}));
    }
    // The 4 pixel piece loses one pixel on each side to fit into 2, so the first one shown is 4 +
    // 1 = 5.
    EXPECT_EQ(small.pixel(0, 0), qRgb(5, 5, 77));
    EXPECT_EQ(small.pixel(1, 1), qRgb(6, 6, 77));
}

}  // namespace guikit_skin_test
