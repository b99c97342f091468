#include "server/drivers/pelco/pelcoframes.h"

#include <algorithm>
#include <cmath>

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
    // The product is taken in single precision on the float the client sent, so 0.29
    // gives 29 and not the 28 of its exact binary value times 100.
    float turn = std::fmod(degrees, 360.0f);
    if (turn < 0.0f)
        turn += 360.0f;
    int hundredths = static_cast<int>(turn * 100.0f);
    // Just below a whole turn the product can round up to 36000, which is 0 degrees.
    if (hundredths >= 36000 || hundredths < 0)
        hundredths = 0;
    return static_cast<std::uint16_t>(hundredths);
}
