/*
 * Pure conversions between the drivers' values and the two protocols' bytes, keeping no state:
 * speeds and commands go out as frames, answers come back as a checked number.
 */
#include "server/drivers/lilin/lilinframes.h"

#include <algorithm>

int ScaleLiLinSpeed(int speed)
{
    // Multiplying first keeps the integer division useful: 50 x 7 / 100 is 3, and only 100 reaches
    // 7.
    return std::clamp(speed, 0, 100) * 7 / 100;
}

int ScaleLiLin2Speed(int speed)
{
    return std::clamp(speed, 0, 100) * 15 / 100;
}

LiLinFrame BuildLiLinFrame(int address, BYTE command, BYTE data)
{
    return {static_cast<BYTE>(address & 0xFF), command, data};
}

LiLin2Frame BuildLiLin2Frame(int address, BYTE a, BYTE b, BYTE c, BYTE d)
{
    const auto addr = static_cast<BYTE>(address & 0xFF);
    const auto check = static_cast<BYTE>((addr + a + b + c + d) & 0xFF);
    return {kLiLin2Lead, addr, a, b, c, d, check};
}

std::optional<int> ReadLiLin2Answer(const BYTE* bytes, int length)
{
    if (bytes == nullptr || length != kLiLin2FrameLength)
        return std::nullopt;
    unsigned sum = 0;
    for (int i = 1; i <= 5; ++i)
        sum += bytes[i];
    if ((sum & 0xFF) != bytes[6])
        return std::nullopt;
    return bytes[4] * 256 + bytes[5];
}
