#include "server/drivers/pelco/pelcoframes.h"

#include <algorithm>
#include <cmath>

#include "server/devices/meantvalue.h"
#include "server/devices/ptzbits.h"

PelcoDFrame BuildPelcoDFrame(int address, const PelcoCommand& command)
{
    PelcoDFrame frame{0xFF, static_cast<BYTE>(address & 0xFF), command.b2, command.b3, command.b4, command.b5, 0};
    unsigned sum = 0;
    for (std::size_t i = 1; i <= 5; ++i)
        sum += frame[i];
    frame[6] = static_cast<BYTE>(sum & 0xFF);
    return frame;
}

PelcoPFrame BuildPelcoPFrame(int address, const PelcoCommand& command)
{
    PelcoPFrame frame{0xA0,       static_cast<BYTE>((address - 1) & 0xFF),
                      command.b2, command.b3,
                      command.b4, command.b5,
                      0xAF,       0};
    BYTE x = 0;
    for (std::size_t i = 0; i <= 6; ++i)
        x ^= frame[i];
    frame[7] = x;
    return frame;
}

int ScalePelcoSpeed(int speed)
{
    return BoundSpeed(speed) * kPelcoMaxSpeed / kPtzMaxSpeed;
}

std::optional<std::uint16_t> PelcoAngleHundredths(float degrees)
{
    if (!std::isfinite(degrees))
        return std::nullopt;
    // The hundredths of what the client meant: 2.1 is 210, though the float holds a value
    // just below it. From 2^24 on every float is a whole number and no decimal is lost, so
    // a huge angle is taken as the float holds it.
    constexpr double kWholeFloats = 16777216.0;
    const double value = std::fabs(degrees) < kWholeFloats ? MeantValue(degrees) : static_cast<double>(degrees);
    double turn = std::fmod(value, 360.0);
    if (turn < 0.0)
        turn += 360.0;
    const double hundredths = std::trunc(SnapWhole(turn * 100.0));
    // Just below a whole turn the sum can round up to 36000, which is 0 degrees.
    if (hundredths >= 36000.0 || hundredths < 0.0)
        return std::uint16_t{0};
    return static_cast<std::uint16_t>(hundredths);
}
