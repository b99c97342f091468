#include "server/drivers/hikvision/hikvisionposition.h"

#include <algorithm>
#include <cmath>

#include "server/devices/meantvalue.h"

WORD EncodeHikvisionBcd(int value)
{
    unsigned number = static_cast<WORD>(value);
    WORD word = 0;
    for (int digit = 0; digit < 4; ++digit) {
        word = static_cast<WORD>(word | ((number % 10) << (4 * digit)));
        number /= 10;
    }
    return word;
}

int DecodeHikvisionBcd(WORD word)
{
    int value = 0;
    int scale = 1;
    for (int digit = 0; digit < 4; ++digit) {
        value += ((word >> (4 * digit)) & 0xF) * scale;
        scale *= 10;
    }
    return value;
}

WORD HikvisionTenths(double value)
{
    // Four BCD digits hold 0..9999 tenths; a wider number would lose its leading digits
    // (a zoom of 1000 becoming 0) and a negative one would wrap through 16 bits.
    // The product's rounding noise is no part of the value: 2.3 x 10 is 23 tenths.
    const double tenths = std::clamp(std::trunc(SnapWhole(value * 10.0)), 0.0, 9999.0);
    return static_cast<WORD>(tenths);
}

HikvisionBlock MakeHikvisionBlock(WORD panBcd, WORD tiltBcd, WORD zoomBcd)
{
    const WORD action = zoomBcd == 0 ? kHikvisionActionPanTilt : kHikvisionActionPanTiltZoom;
    const WORD words[4] = {action, panBcd, tiltBcd, zoomBcd};
    HikvisionBlock block{};
    for (int i = 0; i < 4; ++i) {
        block[static_cast<std::size_t>(2 * i)] = static_cast<BYTE>(words[i] & 0xFF);
        block[static_cast<std::size_t>(2 * i + 1)] = static_cast<BYTE>(words[i] >> 8);
    }
    return block;
}

HikvisionWords ReadHikvisionBlock(const HikvisionBlock& block)
{
    auto word = [&](std::size_t i) { return static_cast<WORD>(block[2 * i] | (block[2 * i + 1] << 8)); };
    return {word(0), word(1), word(2), word(3)};
}

double WrapHikvisionPanOut(double pan)
{
    // Whole turns at once: a loop of single turns would never end on a huge value.
    if (pan < 0)
        pan += 360.0 * std::ceil(-pan / 360.0);
    if (pan > 360.0)
        pan -= 360.0 * std::ceil((pan - 360.0) / 360.0);
    return std::clamp(pan, 0.0, 359.9);
}

double WrapHikvisionPanIn(double pan)
{
    if (pan > 360.0)
        pan -= 360.0 * std::ceil((pan - 360.0) / 360.0);
    if (pan < 0)
        pan += 360.0 * std::ceil(-pan / 360.0);
    return pan;
}
