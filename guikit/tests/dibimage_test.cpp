// Pixel tests of the image primitives: depths, 5-5-5 pixels, blending, colour-key copies,
// regions and the memory surfaces. Everything draws into QImages offscreen.

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <limits>

#include <gtest/gtest.h>

#include "guikit/dibimage.h"
#include "guikit/skinblit.h"
#include "testsupport/offscreen.h"

namespace guikit_dib_test {

// The application is set up once for the whole suite, before its first test, and not again for
// each one.
class DibImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApplication(); }
};

QImage Filled(int w, int h, QRgb color)
{
    // A new QImage has undefined pixels, so the fill is what makes the later comparisons
    // dependable.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

TEST_F(DibImageTest, CreateRoundsDepthAndRefusesSizesThatWrap)
{
    struct Case { int requested; int bits; int stride; WORD colours; };
    // Requested depths go up to the next of 1, 4, 8, 16, 24 and 32 bits, and 99 is capped at 32.
    // Strides are rounded up to four bytes: 10 pixels at 24 bits take 30 bytes and are stored in
    // 32. Only depths up to 8 bits have a colour table.
    for (const Case& c : {Case{0, 1, 4, 2}, Case{3, 4, 8, 16}, Case{5, 8, 12, 256}, Case{9, 16, 20, 0},
                          Case{17, 24, 32, 0}, Case{25, 32, 40, 0}, Case{99, 32, 40, 0}}) {
        CDibImage image;
        ASSERT_TRUE(image.Create(10, -3, c.requested, FALSE)) << c.requested;
        EXPECT_EQ(image.BitsPerPixel(), c.bits);
        EXPECT_EQ(image.Stride(), c.stride);
        EXPECT_EQ(image.ColorCount(), c.colours);
        // The sign of the height is kept, while the stride does not depend on it.
        EXPECT_EQ(image.Height(), -3);
    }
    CDibImage image;
    // 0x40000000 × 4 bytes per row × 16 rows is 2^36: in 32 bits it would wrap to 0.
    EXPECT_FALSE(image.Create(0x40000000, 16, 32, FALSE));
    EXPECT_FALSE(image.Create(std::numeric_limits<LONG>::max(), std::numeric_limits<LONG>::max(), 32, FALSE));
    EXPECT_FALSE(image.Create(0, 5, 32, FALSE));
    EXPECT_FALSE(image.Create(5, 0, 32, FALSE));
    // A refused Create leaves the object empty, and the same object can still be created
    // afterwards.
    EXPECT_TRUE(image.IsEmpty());
    // With the last argument TRUE the fourth byte of each pixel starts at 255, which is fully
    // opaque.
    ASSERT_TRUE(image.Create(3, 2, 32, TRUE));
    for (LONG r = 0; r < 2; ++r)
        for (LONG x = 0; x < 3; ++x)
            EXPECT_EQ(image.Row(r)[x * 4 + 3], 255);
}

TEST_F(DibImageTest, Rgb555RoundTripKeepsEveryValueAndTheFourthByte)
{
    CDibImage image;
    // 256 × 128 is 0x8000 pixels, one for each 15-bit value: value v sits at column v % 256 and
    // row v / 256. All are written before the first is read, so a write that spills into a
    // neighbour shows up.
    ASSERT_TRUE(image.Create(256, 128, 16, FALSE));
    for (int v = 0; v < 0x8000; ++v)
        image.SetPixel(v % 256, v / 256, Rgb555ToColorRef(WORD(v)));
    for (int v = 0; v < 0x8000; ++v) {
        ASSERT_EQ(image.GetPixel(v % 256, v / 256), Rgb555ToColorRef(WORD(v))) << v;
        ASSERT_EQ(ColorRefToRgb555(image.GetPixel(v % 256, v / 256)), v);
    }
    // A full 5-bit channel widens to 0xF8, not 0xFF, because the low three bits stay zero. The
    // other way those bits are dropped: 0x07 becomes 0 and 0x08 becomes 1.
    EXPECT_EQ(Rgb555ToColorRef(0x7C00), RGB(0xF8, 0, 0));
    EXPECT_EQ(ColorRefToRgb555(RGB(0xFF, 0x07, 0x08)), 0x7C01);

    CDibImage wide;
    ASSERT_TRUE(wide.Create(2, 2, 32, FALSE));
    // Byte 3 of the second pixel. SetPixel must write only blue, green and red, in that order, and
    // leave this byte alone, since it may carry opacity.
    wide.Row(1)[4 + 3] = 0x5A;
    wide.SetPixel(1, 1, RGB(1, 2, 3));
    EXPECT_EQ(wide.Row(1)[4 + 0], 3);
    EXPECT_EQ(wide.Row(1)[4 + 2], 1);
    EXPECT_EQ(wide.Row(1)[4 + 3], 0x5A);
    EXPECT_EQ(wide.GetPixel(1, 1), RGB(1, 2, 3));
    // Outside the image: nothing written, 0 read.
    wide.SetPixel(2, 0, RGB(9, 9, 9));
    wide.SetPixel(-1, 0, RGB(9, 9, 9));
    EXPECT_EQ(wide.GetPixel(2, 0), 0u);
    EXPECT_EQ(wide.GetPixel(0, -1), 0u);
}

TEST_F(DibImageTest, ReplaceColorInPixelsAndInTheColourTable)
{
    CDibImage image;
    ASSERT_TRUE(image.Create(4, 1, 24, FALSE));
    image.SetPixel(1, 0, RGB(10, 20, 30));
    image.SetPixel(3, 0, RGB(10, 20, 30));
    // For direct colour the result counts changed pixels. The other two pixels were never set and
    // still read as 0.
    EXPECT_EQ(image.ReplaceColor(RGB(10, 20, 30), RGB(1, 1, 1)), 2);
    EXPECT_EQ(image.GetPixel(3, 0), RGB(1, 1, 1));
    EXPECT_EQ(image.GetPixel(0, 0), 0u);

    CDibImage indexed;
    ASSERT_TRUE(indexed.Create(4, 1, 8, FALSE));
    // Taken by reference, so the writes below reach the image's own table. An entry is four bytes,
    // which puts entry 7 at byte 28.
    auto& table = indexed.ColorTable();
    table[4 * 7 + 0] = 30;   // blue, green, red
    table[4 * 7 + 1] = 20;
    table[4 * 7 + 2] = 10;
    // For an indexed image the result counts changed table entries, not pixels: one here, although
    // no pixel was set to index 7.
    EXPECT_EQ(indexed.ReplaceColor(RGB(10, 20, 30), RGB(7, 8, 9)), 1);
    EXPECT_EQ(table[4 * 7 + 0], 9);
    EXPECT_EQ(table[4 * 7 + 2], 7);
}

TEST_F(DibImageTest, BlendChannelTable)
{
    struct Case { int d; int s; int alpha; int out; };
    // The exact result is d + (s - d) * alpha / 255, rounded to nearest. From 0 to 1, alpha 128
    // gives 0.502 and rounds to 1, while 127 gives 0.498 and rounds to 0. From 1 to 0 the same two
    // alphas give 0 and 1.
    for (const Case& c : {Case{10, 200, 255, 200}, Case{10, 200, 0, 10}, Case{0, 255, 128, 128},
                          Case{0, 1, 128, 1}, Case{0, 1, 127, 0}, Case{255, 0, 128, 127},
                          Case{1, 0, 128, 0}, Case{1, 0, 127, 1}, Case{100, 100, 77, 100}}) {
        EXPECT_EQ(BlendChannel8(c.d, c.s, c.alpha), c.out) << c.d << " " << c.s << " " << c.alpha;
    }
    // The 16-bit formula: d + (((s - d + 64) * a) >> 8) - (a >> 2), shifts arithmetic.
    struct Case5 { int d; int s; int alpha; int out; };
    // The 64 keeps the product positive for falling channels, and alpha >> 2 takes it out again.
    // For 31 to 0 at 128: (33 * 128) >> 8 is 16, and 31 + 16 - 32 is 15.
    for (const Case5& c : {Case5{0, 31, 255, 31}, Case5{31, 0, 255, 0}, Case5{31, 0, 128, 15},
                           Case5{20, 4, 64, 16}, Case5{5, 5, 200, 5}, Case5{7, 30, 0, 7}}) {
        // The formula is first checked against the table and then the function against the table,
        // so a wrong table row is told apart from a wrong function.
        const int expected = (c.d + (((c.s - c.d + 64) * c.alpha) >> 8) - (c.alpha >> 2)) & 0x1F;
        EXPECT_EQ(expected, c.out) << "table row " << c.d << " " << c.s << " " << c.alpha;
        EXPECT_EQ(BlendChannel5(c.d, c.s, c.alpha), c.out) << c.d << " " << c.s << " " << c.alpha;
    }
}

TEST_F(DibImageTest, BlendDibRectOpacityAlphaAndTransparentSkip)
{
    CDibImage src;
    ASSERT_TRUE(src.Create(3, 1, 32, FALSE));
    src.SetPixel(0, 0, RGB(200, 100, 0));
    src.SetPixel(1, 0, RGB(255, 0, 255));   // the key colour
    src.SetPixel(2, 0, RGB(0, 0, 0));
    // Builds a fresh destination for every call, because blending changes it in place. The fourth
    // byte gets a marker value so that a stray write to it is noticed.
    const auto blendInto = [&](BYTE opacity, BOOL useKey) {
        auto dst = std::make_unique<CDibImage>();
        EXPECT_TRUE(dst->Create(3, 1, 32, FALSE));
        for (LONG x = 0; x < 3; ++x) {
            dst->SetPixel(x, 0, RGB(100, 50, 250));
            dst->Row(0)[x * 4 + 3] = 0x11;
        }
        BlendDescriptor b;
        b.source = &src;
        b.sourceRect = RECT{0, 0, 3, 1};
        b.destination = dst.get();
        b.opacity = opacity;
        b.transparent = RGB(255, 0, 255);
        b.useTransparent = useKey;
        EXPECT_TRUE(BlendDibRect(b));
        return dst;
    };
    auto full = blendInto(255, TRUE);
    EXPECT_EQ(full->GetPixel(0, 0), RGB(200, 100, 0));
    EXPECT_EQ(full->GetPixel(1, 0), RGB(100, 50, 250));   // skipped
    EXPECT_EQ(full->Row(0)[3], 0x11);                      // fourth byte untouched
    auto none = blendInto(0, FALSE);
    EXPECT_EQ(none->GetPixel(0, 0), RGB(100, 50, 250));
    EXPECT_EQ(none->GetPixel(1, 0), RGB(100, 50, 250));
    auto half = blendInto(128, FALSE);
    EXPECT_EQ(half->GetPixel(0, 0), RGB(150, 75, 125));    // 250 + (0-250)*128/255 = 124.5 -> 125
    // Without useTransparent the key colour blends like any other: 100 + 155 * 128 / 255 is 177.8,
    // hence 178.
    EXPECT_EQ(half->GetPixel(1, 0), RGB(178, 25, 253));

    // Per-pixel opacity: a = fourth byte, scaled by the opacity (rounded) when below 255.
    CDibImage alpha;
    ASSERT_TRUE(alpha.Create(2, 1, 32, FALSE));
    alpha.SetPixel(0, 0, RGB(255, 255, 255));
    alpha.SetPixel(1, 0, RGB(255, 255, 255));
    // Bytes 3 and 7 are the opacities of the two pixels. They are set after SetPixel, and
    // SetAlphaFlag makes the blend use them.
    alpha.Row(0)[3] = 255;
    alpha.Row(0)[7] = 100;
    alpha.SetAlphaFlag(TRUE);
    for (BYTE opacity : {BYTE(255), BYTE(51)}) {
        CDibImage dst;
        // A 24-bit destination under a 32-bit source also covers blending between different
        // depths.
        ASSERT_TRUE(dst.Create(2, 1, 24, FALSE));
        BlendDescriptor b;
        b.source = &alpha;
        b.sourceRect = RECT{0, 0, 2, 1};
        b.destination = &dst;
        b.opacity = opacity;
        ASSERT_TRUE(BlendDibRect(b));
        // Opacity 51 is a fifth of 255, so the pixel opacities 255 and 100 become 51 and 20. Over
        // a black destination a white source yields exactly these numbers.
        const int a0 = opacity == 255 ? 255 : opacity;
        const int a1 = opacity == 255 ? 100 : (100 * 51 + 127) / 255;   // 20
        EXPECT_EQ(GetRValue(dst.GetPixel(0, 0)), BlendChannel8(0, 255, a0));
        EXPECT_EQ(GetRValue(dst.GetPixel(1, 0)), BlendChannel8(0, 255, a1));
    }
}

TEST_F(DibImageTest, BlendSixteenBitWithNegativeDifferencesAndKey)
{
    CDibImage src;
    CDibImage dst;
    ASSERT_TRUE(src.Create(2, 1, 16, FALSE));
    ASSERT_TRUE(dst.Create(2, 1, 16, FALSE));
    // Red falls from 30 to 2, green rises from 0 to 31 and blue falls from 9 to 0, so a borrow or
    // carry between the packed fields would show. The results are 12, 19 and 3.
    src.SetPixel(0, 0, Rgb555ToColorRef(WORD((2 << 10) | (31 << 5) | 0)));
    // Every channel is a multiple of 8, so the key survives the reduction to five bits and still
    // matches the stored pixel.
    src.SetPixel(1, 0, RGB(8, 16, 24));   // the key
    dst.SetPixel(0, 0, Rgb555ToColorRef(WORD((30 << 10) | (0 << 5) | 9)));
    dst.SetPixel(1, 0, RGB(80, 80, 80));
    BlendDescriptor b;
    b.source = &src;
    b.sourceRect = RECT{0, 0, 2, 1};
    b.destination = &dst;
    b.opacity = 160;
    b.transparent = RGB(8, 16, 24);
    b.useTransparent = TRUE;
    ASSERT_TRUE(BlendDibRect(b));
    WORD out;
    // Copies the raw word out of the byte row; GetPixel would return the widened colour instead of
    // the 5-bit fields.
    std::memcpy(&out, dst.Row(0), 2);
    EXPECT_EQ((out >> 10) & 0x1F, BlendChannel5(30, 2, 160));
    EXPECT_EQ((out >> 5) & 0x1F, BlendChannel5(0, 31, 160));
    EXPECT_EQ(out & 0x1F, BlendChannel5(9, 0, 160));
    EXPECT_EQ(BlendChannel5(30, 2, 160), 30 + (((2 - 30 + 64) * 160) >> 8) - 40);
    EXPECT_EQ(dst.GetPixel(1, 0), Rgb555ToColorRef(ColorRefToRgb555(RGB(80, 80, 80))));
}

TEST_F(DibImageTest, DrawBlendedMixesIntoThePainterImageAndRefusesOutsideRectangles)
{
    CDibImage strip;
    ASSERT_TRUE(strip.CreateFromBitmap(Filled(80, 20, qRgb(200, 0, 0)), 32, FALSE));
    QImage target = Filled(120, 40, qRgb(0, 0, 100));
    {
        QPainter p(&target);
        // A 20 × 20 piece at (5, 6) covers columns 5 to 24 and rows 6 to 25. The pixels checked
        // further down are its two opposite corners and the nearest ones outside.
        EXPECT_TRUE(strip.DrawBlended(&p, 5, 6, RECT{20, 0, 40, 20}, 128, 0, FALSE, FALSE));
        // Inside the image's size but not inside the image: would read past each row.
        EXPECT_FALSE(strip.DrawBlended(&p, 0, 0, RECT{80, 0, 100, 20}, 255, 0, FALSE, FALSE));
        // This source starts inside the 80-pixel strip but ends at 90. The next two cases are a
        // negative target position and a rectangle whose right edge lies left of its left edge.
        EXPECT_FALSE(strip.DrawBlended(&p, 0, 0, RECT{70, 0, 90, 20}, 255, 0, FALSE, FALSE));
        EXPECT_FALSE(strip.DrawBlended(&p, -1, 0, RECT{0, 0, 10, 10}, 255, 0, FALSE, FALSE));
        EXPECT_FALSE(strip.DrawBlended(&p, 0, 0, RECT{10, 0, 5, 10}, 255, 0, FALSE, FALSE));
        // The area must lie on the device.
        EXPECT_FALSE(strip.DrawBlended(&p, 110, 30, RECT{0, 0, 20, 20}, 255, 0, FALSE, FALSE));
    }
    EXPECT_EQ(target.pixel(5, 6), qRgb(BlendChannel8(0, 200, 128), 0, BlendChannel8(100, 0, 128)));
    EXPECT_EQ(target.pixel(24, 25), target.pixel(5, 6));
    EXPECT_EQ(target.pixel(25, 26), qRgb(0, 0, 100));
    EXPECT_EQ(target.pixel(4, 6), qRgb(0, 0, 100));
    // The refused calls aimed at (0, 0), so this pixel shows that they drew nothing before
    // returning false.
    EXPECT_EQ(target.pixel(0, 0), qRgb(0, 0, 100));

    // StretchDraw refuses a source outside the image, negative or inverted rectangles.
    QPainter p(&target);
    EXPECT_FALSE(strip.StretchDraw(&p, RECT{0, 0, 20, 20}, RECT{70, 0, 90, 20}));
    EXPECT_FALSE(strip.StretchDraw(&p, RECT{0, 0, 20, 20}, RECT{0, 0, 20, 21}));
    EXPECT_FALSE(strip.StretchDraw(&p, RECT{-1, 0, 20, 20}, RECT{0, 0, 20, 20}));
    EXPECT_FALSE(strip.StretchDraw(&p, RECT{0, 0, 20, 20}, RECT{5, 0, 4, 20}));
    // Right edges are exclusive, so a source that ends exactly at the width of 80 is still inside.
    EXPECT_TRUE(strip.StretchDraw(&p, RECT{0, 0, 20, 20}, RECT{60, 0, 80, 20}));
}

TEST_F(DibImageTest, FlipTakesRowsInStorageOrder)
{
    QImage rows(1, 3, QImage::Format_RGB32);
    rows.setPixel(0, 0, qRgb(10, 0, 0));
    rows.setPixel(0, 1, qRgb(20, 0, 0));
    rows.setPixel(0, 2, qRgb(30, 0, 0));
    CDibImage image;
    ASSERT_TRUE(image.CreateFromBitmap(rows, 24, FALSE));
    EXPECT_EQ(image.GetPixel(0, 0), RGB(30, 0, 0));   // bottom row stored first
    for (BOOL flip : {FALSE, TRUE}) {
        QImage target = Filled(1, 3, qRgb(0, 0, 0));
        QPainter p(&target);
        // Without flip the draw turns the stored order round again and the picture appears
        // upright, 10 on top. With flip the first stored row, 30, goes to the top.
        ASSERT_TRUE(image.DrawBlended(&p, 0, 0, RECT{0, 0, 1, 3}, 255, 0, FALSE, flip));
        // Painting has to end before the pixels are compared.
        p.end();
        EXPECT_EQ(qRed(target.pixel(0, 0)), flip ? 30 : 10);
        EXPECT_EQ(qRed(target.pixel(0, 2)), flip ? 10 : 30);
    }
}

TEST_F(DibImageTest, ColourKeyCopyStretchesAndSkipsTheKey)
{
    QImage source = Filled(2, 2, qRgb(255, 0, 255));
    source.setPixel(0, 0, qRgb(1, 2, 3));
    source.setPixel(1, 1, qRgb(4, 5, 6));
    QImage target = Filled(6, 6, qRgb(50, 50, 50));
    {
        QPainter s(&source);
        QPainter d(&target);
        // Doubling 2 × 2 pixels to 4 × 4 gives each source pixel a 2 × 2 block: source (0, 0)
        // lands on columns and rows 1 to 2, source (1, 1) on 3 to 4. The other two blocks are the
        // key colour and leave the target as it was.
        EXPECT_TRUE(SkinTransparentBlt(&d, 1, 1, 4, 4, &s, 0, 0, 2, 2, RGB(255, 0, 255)));
        // An empty target, a source area that ends at 3 in a 2-pixel image and a negative source
        // width are each refused.
        EXPECT_FALSE(SkinTransparentBlt(&d, 0, 0, 0, 4, &s, 0, 0, 2, 2, 0));
        EXPECT_FALSE(SkinTransparentBlt(&d, 0, 0, 4, 4, &s, 1, 1, 2, 2, 0));   // off the source
        EXPECT_FALSE(MaskTransparentBlt(&d, 0, 0, 4, 4, &s, 0, 0, -2, 2, 0));
    }
    EXPECT_EQ(target.pixel(1, 1), qRgb(1, 2, 3));
    EXPECT_EQ(target.pixel(2, 2), qRgb(1, 2, 3));
    EXPECT_EQ(target.pixel(3, 1), qRgb(50, 50, 50));   // key: the destination shows
    EXPECT_EQ(target.pixel(4, 4), qRgb(4, 5, 6));
    EXPECT_EQ(target.pixel(1, 4), qRgb(50, 50, 50));
    EXPECT_EQ(target.pixel(0, 0), qRgb(50, 50, 50));
    EXPECT_EQ(target.pixel(5, 5), qRgb(50, 50, 50));
}

TEST_F(DibImageTest, RegionFromBitmap)
{
    // No transparent pixel: one rectangle per row.
    const auto solid = CreateRegionFromBitmap(Filled(7, 4, qRgb(9, 9, 9)), RGB(0, 0, 0), RGB(0, 0, 0));
    ASSERT_TRUE(solid.has_value());
    // Equal neighbouring rows are not merged into one taller rectangle, so the count is the image
    // height.
    ASSERT_EQ(solid->rects.size(), 4u);
    for (LONG r = 0; r < 4; ++r)
        EXPECT_EQ(solid->rects[std::size_t(r)], (RECT{0, r, 7, r + 1}));
    EXPECT_EQ(solid->region.boundingRect(), QRect(0, 0, 7, 4));

    const auto none = CreateRegionFromBitmap(Filled(7, 4, qRgb(9, 9, 9)), RGB(9, 9, 9), RGB(0, 0, 0));
    // A fully transparent image is a success with an empty region; only a null image gives no
    // result at all.
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->rects.empty());
    EXPECT_TRUE(none->region.isEmpty());
    EXPECT_FALSE(CreateRegionFromBitmap(QImage(), 0, 0).has_value());

    // Tolerance edges: transparent = [low, min(255, low + tolerance)] per channel.
    struct Case { QRgb pixel; bool transparent; };
    // Blue starts at 250 with tolerance 10, so its upper limit is cut to 255 and does not wrap
    // round. Red covers 10 to 15 and green 20 to 25; each failing case leaves just one channel's
    // range by one.
    for (const Case& c : {Case{qRgb(10, 20, 250), true}, Case{qRgb(15, 25, 255), true},
                          Case{qRgb(16, 20, 250), false}, Case{qRgb(9, 20, 250), false},
                          Case{qRgb(10, 26, 250), false}, Case{qRgb(10, 20, 249), false}}) {
        // The black neighbours are below every range and stay opaque, so a transparent middle
        // pixel splits the row into two rectangles.
        QImage image = Filled(3, 1, qRgb(0, 0, 0));
        image.setPixel(1, 0, c.pixel);
        const auto region = CreateRegionFromBitmap(image, RGB(10, 20, 250), RGB(5, 5, 10));
        ASSERT_TRUE(region.has_value());
        if (c.transparent)
            EXPECT_EQ(region->rects, (std::vector<RECT>{{0, 0, 1, 1}, {2, 0, 3, 1}})) << std::hex << c.pixel;
        else
            EXPECT_EQ(region->rects, (std::vector<RECT>{{0, 0, 3, 1}})) << std::hex << c.pixel;
    }
}

TEST_F(DibImageTest, MemorySurfaces)
{
    NSGui::CMemoryDC memory;
    // A zero width is refused, and the same object can be created properly afterwards.
    EXPECT_FALSE(memory.Create(0, 5));
    ASSERT_TRUE(memory.Create(8, 4));
    ASSERT_NE(memory.GetDC(), nullptr);
    EXPECT_EQ(PainterImage(memory.GetDC()), memory.Bitmap());
    memory.Release();
    EXPECT_EQ(memory.GetDC(), nullptr);

    QImage target = Filled(20, 20, qRgb(0, 0, 0));
    {
        QPainter p(&target);
        const RECT area{5, 5, 10, 10};
        // Declared after the painter, so it is destroyed first and can still copy its content
        // through that painter.
        CMemDC buffer(&p, &area);
        ASSERT_TRUE(buffer.Buffering());
        buffer.GetDC()->fillRect(QRect(0, 0, 20, 20), QColor(1, 2, 3));   // target coordinates
        EXPECT_EQ(target.pixel(6, 6), qRgb(0, 0, 0));                     // not yet copied
    }
    // The copy happened when the scope ended and is limited to the area: pixels 5 to 9 are filled,
    // although the fill covered the whole target.
    EXPECT_EQ(target.pixel(5, 5), qRgb(1, 2, 3));
    EXPECT_EQ(target.pixel(9, 9), qRgb(1, 2, 3));
    EXPECT_EQ(target.pixel(10, 10), qRgb(0, 0, 0));
    EXPECT_EQ(target.pixel(4, 4), qRgb(0, 0, 0));
}

}  // namespace guikit_dib_test
