/*
 * Checks the choice of the decoding scale, the decoder itself and the pixel budget that decides
 * whether a frame is decoded. The budget is compared with the size declared in the header and not
 * with the scaled result, and the scale is then the smallest number of eighths that still covers
 * the target rectangle. The last test reads the budget from a registry kept in a temporary folder.
 */
#include <gtest/gtest.h>

#include "client/registrykey.h"
#include "client/video/jpegpicture.h"
#include "client/video/tests/videosim.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

std::vector<BYTE> Bytes(const std::string& text)
{
    return std::vector<BYTE>(text.begin(), text.end());
}

}   // namespace

TEST(JpegScale, SmallestFactorThatStillCoversThePictureRectangle)
{
    const struct {
        int frameWidth, frameHeight, targetWidth, targetHeight;
        // The sides round up: at 1/8, 17 gives 2.125 and becomes 3, and 9 gives 1.125 and becomes
        // 2. That just covers 3 x 2; rounding down would give 2 x 1 and force a larger scale.
        JpegScale expected;
    } cases[] = {
        {1920, 1080, 400, 225, {1, 4}},     // a 400 x 300 window shows 1080p at 400 x 225: 480 x 270
        {1920, 1080, 481, 225, {3, 8}},     // one pixel wider than a quarter: 720 x 405
        {640, 480, 200, 150, {3, 8}},       // 240 x 180
        {640, 480, 320, 240, {1, 2}},       // exactly half
        {640, 480, 321, 240, {5, 8}},       // a pixel over half: 400 x 300
        {640, 480, 640, 480, {1, 1}},
        {640, 480, 1280, 960, {1, 1}},      // never above full size
        {640, 480, 1, 1, {1, 8}},
        {17, 9, 3, 2, {1, 8}},              // scaled sides round up: 3 x 2
        {0, 480, 10, 10, {1, 1}},           // no frame: full size
    };
    for (const auto& c : cases) {
        const JpegScale s = ChooseJpegScale(c.frameWidth, c.frameHeight, c.targetWidth, c.targetHeight);
        EXPECT_EQ(s, c.expected) << c.frameWidth << "x" << c.frameHeight << " for " << c.targetWidth << "x"
                                 << c.targetHeight << ": " << s.num << "/" << s.denom;
        // Only a reduced scale has to cover the target. Full size may fall short of it, as 640 x
        // 480 does for 1280 x 960, because frames are not enlarged.
        if (c.frameWidth > 0 && s.num < s.denom) {
            EXPECT_GE(ScaledSide(c.frameWidth, s), c.targetWidth);
            EXPECT_GE(ScaledSide(c.frameHeight, s), c.targetHeight);
        }
    }
}

TEST(JpegDecoder, DecodesScaledForTheTargetAndKeepsTheFrameSize)
{
    const auto& frames = FfmpegTestFrames(640, 480);
    ASSERT_FALSE(frames.empty());
    JpegDecoder decoder;
    SharedPicture scaled;
    ASSERT_EQ(decoder.Decode(Bytes(frames[0]), 200, 150, kDefaultPixelBudget, scaled), PictureResult::Decoded);
    EXPECT_EQ(scaled->width, 240);
    EXPECT_EQ(scaled->height, 180);
    EXPECT_EQ(scaled->frameWidth, 640);
    EXPECT_EQ(scaled->frameHeight, 480);
    // Three bytes a pixel and rows without padding: 240 x 3 x 180 = 129600.
    EXPECT_EQ(scaled->pixels.size(), std::size_t(240 * 3 * 180));
    SharedPicture full;
    // A target of 0 x 0 means no reduction.
    ASSERT_EQ(decoder.Decode(Bytes(frames[0]), 0, 0, kDefaultPixelBudget, full), PictureResult::Decoded);
    EXPECT_EQ(full->width, 640);
    EXPECT_EQ(full->height, 480);
    SharedPicture none;
    EXPECT_EQ(decoder.Decode(Bytes("not a picture"), 10, 10, kDefaultPixelBudget, none), PictureResult::NotJpeg);
    // Twenty bytes are too few to reach the frame size, so a cut header gives the same result as
    // text that is no picture. The output stays null in both cases.
    EXPECT_EQ(decoder.Decode(Bytes(frames[0].substr(0, 20)), 10, 10, kDefaultPixelBudget, none), PictureResult::NotJpeg);
    EXPECT_EQ(none, nullptr);
}

// A few KiB declaring 16384 x 16384: decoded, it would take 768 MiB and seconds of CPU
// for a grey picture, since the decoder pads the missing data.
TEST(JpegDecoder, AHugeDeclaredFrameIsRefusedBeforeAnythingOfItsSizeIsAllocated)
{
    const auto& frames = FfmpegTestFrames(64, 48);
    ASSERT_FALSE(frames.empty());
    const std::string hostile = JpegDeclaringSize(frames[0], 16384, 16384);
    ASSERT_FALSE(hostile.empty());
    ASSERT_LT(hostile.size(), 4096u);
    JpegDecoder decoder;
    int w = 0;
    int h = 0;
    // The header reads well, so the refusals below come from the size and not from a damaged file.
    ASSERT_TRUE(decoder.ReadSize(Bytes(hostile), w, h));
    ASSERT_EQ(w, 16384);
    const long before = PeakResidentKiB();
    SharedPicture picture;
    // Even the 1 x 1 target is refused, though 1/8 scale would need only 2048 x 2048: the declared
    // size counts.
    for (const auto& [tw, th] : {std::pair{0, 0}, std::pair{400, 300}, std::pair{1, 1}})
        EXPECT_EQ(decoder.Decode(Bytes(hostile), tw, th, kDefaultPixelBudget, picture), PictureResult::OverBudget);
    EXPECT_EQ(picture, nullptr);
    EXPECT_LT(PeakResidentKiB() - before, 64 * 1024) << "KiB";
}

TEST(JpegDecoder, TheBudgetCountsTheDeclaredPixels)
{
    const struct {
        int width, height;
        // 4096 x 4096 is exactly the default of 16777216 and passes; one more column adds 4096
        // pixels and does not. 65535 x 65535 = 4294836225 is still below 0xFFFFFFFF, so that case
        // fails on its sides alone.
        std::uint32_t budget;
        bool within;
    } cases[] = {
        {4096, 4096, kDefaultPixelBudget, true},
        {4097, 4096, kDefaultPixelBudget, false},
        {16384, 16384, kDefaultPixelBudget, false},
        {16384, 16384, 0xFFFFFFFFu, true},
        {16385, 1, 0xFFFFFFFFu, false},   // the side limit holds whatever the budget
        {65535, 65535, 0xFFFFFFFFu, false},
        {640, 480, 307200, true},
        {640, 480, 307199, false},
        {0, 480, kDefaultPixelBudget, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithinPixelBudget(c.width, c.height, c.budget), c.within) << c.width << "x" << c.height;
    const auto& frames = FfmpegTestFrames(640, 480);
    ASSERT_FALSE(frames.empty());
    JpegDecoder decoder;
    SharedPicture picture;
    // 640 x 480 = 307200, so this budget is one pixel short although the target is only 100 x 100.
    EXPECT_EQ(decoder.Decode(Bytes(frames[0]), 100, 100, 307199, picture), PictureResult::OverBudget);
    EXPECT_EQ(decoder.Decode(Bytes(frames[0]), 100, 100, 307200, picture), PictureResult::Decoded);
}

TEST(PixelBudget, ReadFromTheMachineKeyWithTheDefaultForMissingOrZero)
{
    TempDir registry;
    // Points the registry at an empty folder, so values stored on the machine play no part in the
    // result.
    ScopedEnv env("QV_REGISTRY_DIR", registry.Path());
    EXPECT_EQ(ReadPixelBudget(), kDefaultPixelBudget);
    CRegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Veyra\\Client", true));
    const struct {
        DWORD stored;
        std::uint32_t read;
    } cases[] = {{300000, 300000}, {0, kDefaultPixelBudget}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        ASSERT_TRUE(key.SetValue(u"MaxVideoPixels", &c.stored, sizeof c.stored, REG_DWORD));
        // The value is read again on each call; a remembered one would fail from the second case
        // on.
        EXPECT_EQ(ReadPixelBudget(), c.read) << c.stored;
    }
    const char text[] = "1000";
    // Replaces the 0xFFFFFFFF of the last case by five bytes of another type, so the default below
    // cannot be a leftover.
    ASSERT_TRUE(key.SetValue(u"MaxVideoPixels", text, sizeof text, REG_BINARY));
    EXPECT_EQ(ReadPixelBudget(), kDefaultPixelBudget);   // not a DWORD
}
