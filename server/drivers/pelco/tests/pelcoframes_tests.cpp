// Pelco frame layout, speed scaling and the angle conversion of the set-position commands.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "server/drivers/pelco/pelcoframes.h"
#include "server/drivers/tests/kit/hexcompare.h"

namespace {

// Copies a frame of whatever container type the builders return into the vector that BytesAre is
// given.
std::vector<std::uint8_t> Bytes(const auto& frame)
{
    return std::vector<std::uint8_t>(frame.begin(), frame.end());
}

}   // namespace

// The Pelco-D checksum adds the bytes after the leading ff: for address 255, ff + 00 + 02 + 3f +
// 00 is 140 hex, of which 40 is kept. The Pelco-P checksum is the exclusive-or of all bytes before
// it, a0 and af included.
TEST(PelcoFrame, ChecksumsAndAddressBytes)
{
    const PelcoCommand panRight{0x00, 0x02, 0x3F, 0x00};
    const struct {
        int address;
        const char* d;
        const char* p;
    } cases[] = {
        {1, "ff 01 00 02 3f 00 42", "a0 00 00 02 3f 00 af 32"},
        {255, "ff ff 00 02 3f 00 40", "a0 fe 00 02 3f 00 af cc"},   // Pelco-D sum wraps at 256
        {0, "ff 00 00 02 3f 00 41", "a0 ff 00 02 3f 00 af cd"},     // Pelco-P address 0 goes out as ff
        {256, "ff 00 00 02 3f 00 41", "a0 ff 00 02 3f 00 af cd"},   // only the low byte is sent
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(BytesAre(Bytes(BuildPelcoDFrame(c.address, panRight)), c.d)) << "address " << c.address;
        EXPECT_TRUE(BytesAre(Bytes(BuildPelcoPFrame(c.address, panRight)), c.p)) << "address " << c.address;
    }
    EXPECT_TRUE(BytesAre(Bytes(BuildPelcoPFrame(1, PelcoCommand{0x00, 0x07, 0x00, 0x01})), "a0 00 00 07 00 01 af 09"));
}

// The scale is speed * 63 / 100, cut off: 99 gives 62.37 and so 62, while 1 gives 0. The extreme
// inputs matter because INT_MAX times 63 does not fit an int.
TEST(PelcoFrame, SpeedsScaleTruncatingAndClampToTheSixBitField)
{
    const struct {
        int speed, scaled;
    } cases[] = {
        {100, 63}, {50, 31}, {1, 0}, {0, 0}, {2, 1}, {99, 62},
        {101, 63}, {1000, 63}, {std::numeric_limits<int>::max(), 63},
        {-1, 0}, {std::numeric_limits<int>::min(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScalePelcoSpeed(c.speed), c.scaled) << "speed " << c.speed;
}

// The result stays within 0 to 35999. Just below zero must not round up to 36000, and 0.29f,
// stored slightly low, must still give 29. For 1e30f the whole turns come off the float's exact
// value, leaving 120 degrees.
TEST(PelcoFrame, AnglesBecomeHundredthsWithinOneTurn)
{
    const struct {
        float degrees;
        int hundredths;
    } cases[] = {
        {90.5f, 9050},    {10.0f, 1000},    {0.0f, 0},       {-0.0f, 0},
        {360.0f, 0},      {720.0f, 0},      {725.0f, 500},   {-30.0f, 33000},
        {-10.0f, 35000},  {-360.0f, 0},     {359.99f, 35999},
        {-0.00001f, 35999},   // one turn up: 359.99999 degrees
        {0.29f, 29},          // what the client meant, not the float's exact 28.99...
        {2.1f, 210},      {0.53f, 53},      {2.35f, 235},    {4.2f, 420},
        {-0.53f, 35947},
        {1e30f, 12000},
    };
    for (const auto& c : cases) {
        const auto h = PelcoAngleHundredths(c.degrees);
        // Stops before an empty optional is dereferenced.
        ASSERT_TRUE(h.has_value()) << c.degrees;
        EXPECT_EQ(*h, c.hundredths) << "degrees " << c.degrees;
    }
    // Values without a direction give an empty result rather than some default angle.
    EXPECT_FALSE(PelcoAngleHundredths(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(PelcoAngleHundredths(std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(PelcoAngleHundredths(-std::numeric_limits<float>::infinity()));
}
