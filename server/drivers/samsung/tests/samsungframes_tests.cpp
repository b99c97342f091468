// The Samsung and Samsung T frames and answer readers on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "server/drivers/samsung/samsungframes.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace {

// Copies the fixed-size frame into the vector that BytesAre compares; the overload below does the
// same for the longer Samsung T frame.
std::vector<std::uint8_t> Bytes(const SamsungFrame& f)
{
    return {f.begin(), f.end()};
}

std::vector<std::uint8_t> Bytes(const SamsungTFrame& f)
{
    return {f.begin(), f.end()};
}

}   // namespace

TEST(SamsungFrame, ChecksumIsTheComplementOfBytesOneToSeven)
{
    // The leading a0 stays out of the sum. For pan left, ff + 01 + 01 + 00 + 01 + 40 + 00 = 142 in
    // hex; the low byte 42 inverted gives bd. Address 1FE is cut to fe before it is summed.
    const struct {
        int address;
        BYTE cls, d1, d2, d3, d4;
        const char* frame;
    } cases[] = {
        {1, 0x01, 0x00, 0x01, 0x40, 0x00, "a0 ff 01 01 00 01 40 00 bd"},   // pan left at full speed
        {1, 0x03, 0x19, 0x03, 0xFF, 0xFF, "a0 ff 01 03 19 03 ff ff e2"},   // go to preset 3
        {1, 0x50, 0xFF, 0xFF, 0xFF, 0xFF, "a0 ff 01 50 ff ff ff ff b3"},   // position query
        {0, 0x01, 0x00, 0x00, 0x00, 0x00, "a0 ff 00 01 00 00 00 00 ff"},
        {0x1FE, 0x01, 0x00, 0x00, 0x00, 0x00, "a0 ff fe 01 00 00 00 00 01"},   // low byte only; sum wraps
    };
    for (const auto& c : cases)
        EXPECT_TRUE(BytesAre(Bytes(BuildSamsungFrame(c.address, c.cls, c.d1, c.d2, c.d3, c.d4)), c.frame))
            << "address " << c.address;
}

TEST(SamsungTFrame, ChecksumLeavesOutTheEndMarker)
{
    // The sum runs over bytes one to eight: 01 + 04 + 3f = 44, inverted bb. Counting the af as
    // well would give 0c. In the last frame the sum is 5df, and only its low byte df counts, which
    // gives 20.
    EXPECT_TRUE(BytesAre(Bytes(BuildSamsungTFrame(1, 0x00, 0x04, 0x3F, 0, 0, 0)), "a0 01 00 00 04 3f 00 00 00 af bb"));
    EXPECT_TRUE(BytesAre(Bytes(BuildSamsungTFrame(1, 0xE0, 0x01, 0, 0, 0, 0)), "a0 01 00 e0 01 00 00 00 00 af 1d"));
    EXPECT_TRUE(BytesAre(Bytes(BuildSamsungTFrame(255, 0xE0, 0x04, 0xFF, 0xFF, 0xFF, 0xFF)),
                         "a0 ff 00 e0 04 ff ff ff ff af 20"));
}

TEST(SamsungSpeed, ScalesTruncatingAndHoldsTheEnds)
{
    // The two scales end at 64 and 63, so speed 50 gives 32 on one and 31 (from 31.5) on the
    // other. Speeds outside 0 to 100 take the nearer end. The smallest int is here because scaling
    // it before limiting it would overflow.
    const struct {
        int speed, samsung, samsungT;
    } cases[] = {
        {100, 64, 63}, {50, 32, 31}, {1, 0, 0}, {2, 1, 1}, {0, 0, 0}, {-5, 0, 0}, {1000, 64, 63},
        {std::numeric_limits<int>::min(), 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScaleSamsungSpeed(c.speed), c.samsung) << c.speed;
        EXPECT_EQ(ScaleSamsungTSpeed(c.speed), c.samsungT) << c.speed;
    }
}

TEST(SamsungAngles, WholeTurnsComeOffInOneStep)
{
    const struct {
        // A full turn stays 360 and is not folded to 0, which is why 720 gives 360 while -360
        // gives 0. With 1e30, taking off 360 at a time would never finish, because a double that
        // large does not change when 360 is subtracted.
        double in, out;
    } cases[] = {{0, 0}, {360, 360}, {-10, 350}, {370, 10}, {720, 360}, {-360, 0}, {1e30, std::fmod(1e30, 360.0)}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(WrapDegrees(c.in), c.out) << c.in;
}

TEST(SamsungPositionWord, PacksPanTiltAndZoomBigEndian)
{
    // Pan sits above bit 21, tilt above bit 12 and zoom below it: 1800 is hex 708, and shifted by
    // 21 it becomes e1000000.
    const auto full = SamsungPositionBytes(1800, 0, 0);
    EXPECT_TRUE(BytesAre({full.begin(), full.end()}, "e1 00 00 00"));
    const auto mixed = SamsungPositionBytes(450, 225, 4095);
    EXPECT_TRUE(BytesAre({mixed.begin(), mixed.end()}, "38 4e 1f ff"));
    // Each field keeps its own bits: a negative tilt or a large zoom does not spill over.
    const auto masked = SamsungPositionBytes(0, -5, 0x1FFF);
    EXPECT_TRUE(BytesAre({masked.begin(), masked.end()}, "00 1f bf ff"));
}

TEST(SamsungAnswerReader, AcceptsEightBytesOrNineWithTheirChecksum)
{
    // Pan from 1801 to 1809 is taken as a full turn and stored as 1800, and 1810 is the first
    // value refused. Tilt is good up to 450, which is 90 degrees.
    const struct {
        const char* name;
        const char* bytes;
        SamsungAnswerStatus status;
        int pan, tilt, zoom;
    } cases[] = {
        {"nine, summed", "a0 ff 01 50 e1 00 00 00 ce", SamsungAnswerStatus::Ok, 1800, 0, 0},
        {"eight, no sum", "a0 ff 01 50 e1 00 00 00", SamsungAnswerStatus::Ok, 1800, 0, 0},
        {"wrong sum", "a0 ff 01 50 e1 00 00 00 cd", SamsungAnswerStatus::Malformed, 0, 0, 0},
        {"short", "a0 ff 01 50 e1 00 00", SamsungAnswerStatus::Malformed, 0, 0, 0},
        {"long", "a0 ff 01 50 e1 00 00 00 ce 00", SamsungAnswerStatus::Malformed, 0, 0, 0},
        {"empty", "", SamsungAnswerStatus::Malformed, 0, 0, 0},
        {"fields", "a0 ff 01 50 38 4e 1f ff", SamsungAnswerStatus::Ok, 450, 225, 4095},
        {"pan 1805 reads as a full turn", "a0 ff 01 50 e1 a0 00 00", SamsungAnswerStatus::Ok, 1800, 0, 0},
        {"pan 1809", "a0 ff 01 50 e2 20 00 00", SamsungAnswerStatus::Ok, 1800, 0, 0},
        {"pan 1810", "a0 ff 01 50 e2 40 00 00", SamsungAnswerStatus::OutOfRange, 1810, 0, 0},
        {"tilt 451", "a0 ff 01 50 00 1c 30 00", SamsungAnswerStatus::OutOfRange, 0, 451, 0},
        {"tilt 450", "a0 ff 01 50 00 1c 20 00", SamsungAnswerStatus::Ok, 0, 450, 0},
    };
    for (const auto& c : cases) {
        // A heap buffer of the exact length: a read past it is caught.
        const std::vector<std::uint8_t> bytes = FromHex(c.bytes);
        std::vector<BYTE> exact(bytes.begin(), bytes.end());
        SamsungAnswer a;
        EXPECT_EQ(ReadSamsungAnswer(exact.empty() ? nullptr : exact.data(), static_cast<int>(exact.size()), a),
                  c.status)
            << c.name;
        // An answer out of range still fills in the fields it read, so those are checked too. A
        // malformed one promises nothing about them.
        if (c.status != SamsungAnswerStatus::Malformed) {
            EXPECT_EQ(a.panUnits, c.pan) << c.name;
            EXPECT_EQ(a.tiltUnits, c.tilt) << c.name;
            EXPECT_EQ(a.zoomUnits, c.zoom) << c.name;
        }
    }
    SamsungAnswer a;
    // A null pointer must be refused even when the length given is a valid one.
    EXPECT_EQ(ReadSamsungAnswer(nullptr, 9, a), SamsungAnswerStatus::Malformed);
}

TEST(SamsungTAnswerReader, TakesElevenSummedBytesOfAPositionAnswer)
{
    // Byte four is the kind, bytes five and six form the first word and seven and eight the
    // second, high byte first: 57 7f 0b 00 reads as 577F and 0B00. The last row has a correct
    // checksum but 00 where a position answer has e0, so it is NotPosition and not Malformed.
    const struct {
        const char* name;
        const char* bytes;
        SamsungTAnswerStatus status;
        int kind;
        unsigned word1, word2;
    } cases[] = {
        {"pan/tilt", "a0 01 00 e0 01 57 7f 0b 00 af 3c", SamsungTAnswerStatus::Ok, 1, 0x577F, 0x0B00},
        {"zoom", "a0 01 00 e0 02 02 40 00 00 af da", SamsungTAnswerStatus::Ok, 2, 0x0240, 0},
        {"wrong sum", "a0 01 00 e0 02 02 40 00 00 af db", SamsungTAnswerStatus::Malformed, 0, 0, 0},
        {"ten bytes", "a0 01 00 e0 02 02 40 00 00 af", SamsungTAnswerStatus::Malformed, 0, 0, 0},
        {"twelve bytes", "a0 01 00 e0 02 02 40 00 00 af da 00", SamsungTAnswerStatus::Malformed, 0, 0, 0},
        {"not a position", "a0 01 00 00 04 3f 00 00 00 af bb", SamsungTAnswerStatus::NotPosition, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> bytes = FromHex(c.bytes);
        std::vector<BYTE> exact(bytes.begin(), bytes.end());
        SamsungTAnswer a;
        EXPECT_EQ(ReadSamsungTAnswer(exact.data(), static_cast<int>(exact.size()), a), c.status) << c.name;
        // The fields are compared for good answers only; the zeros in the other rows are fillers.
        if (c.status == SamsungTAnswerStatus::Ok) {
            EXPECT_EQ(a.kind, c.kind) << c.name;
            EXPECT_EQ(a.word1, c.word1) << c.name;
            EXPECT_EQ(a.word2, c.word2) << c.name;
        }
    }
}
