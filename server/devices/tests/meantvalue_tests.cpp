// The value a client meant, and scaling it into whole units that a truncation keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "server/devices/meantvalue.h"

TEST(MeantValue, TruncationKeepsTheDecimalTheClientSent)
{
    const struct {
        float value;
        double scale;
        double whole;   // std::trunc of the scaled value
    } cases[] = {
        {0.7f, 10.0, 7.0},      {2.3f, 10.0, 23.0},     {1.1f, 10.0, 11.0},   {359.9f, 10.0, 3599.0},
        {359.99f, 10.0, 3599.0}, {0.7f, 100.0, 70.0},   {2.3f, 100.0, 230.0}, {359.99f, 100.0, 35999.0},
        {-0.7f, 10.0, -7.0},    {-2.3f, 100.0, -230.0}, {12.345f, 100.0, 1234.0}, {0.05f, 10.0, 0.0},
        {0.0f, 10.0, 0.0},      {1e30f, 10.0, 1e31},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::trunc(ScaleMeant(c.value, c.scale)), c.whole) << c.value << " x " << c.scale;
        // What double arithmetic alone gives for the first four: one unit less.
    }
    EXPECT_EQ(std::trunc(static_cast<double>(0.7f) * 10.0), 6.0);
    EXPECT_EQ(std::trunc(static_cast<double>(2.3f) * 10.0), 22.0);
}

TEST(MeantValue, NonFiniteValuesPassThrough)
{
    EXPECT_TRUE(std::isnan(MeantValue(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(MeantValue(std::numeric_limits<float>::infinity()), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(ScaleMeant(std::numeric_limits<float>::quiet_NaN(), 10.0)));
    EXPECT_EQ(SnapWhole(-std::numeric_limits<double>::infinity()), -std::numeric_limits<double>::infinity());
}

TEST(MeantValue, SnapsOnlyRoundingNoise)
{
    EXPECT_EQ(SnapWhole(22.999999999999996), 23.0);
    EXPECT_EQ(SnapWhole(22.9999), 22.9999);
    EXPECT_EQ(SnapWhole(-6.9999999999999), -7.0);
    EXPECT_EQ(MeantValue(0.7f), 0.7);
    EXPECT_EQ(MeantValue(359.9f), 359.9);
}
