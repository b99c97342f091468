#pragma once
// The Hikvision SDK's position block: 8 bytes, four little-endian 16-bit words (action,
// pan, tilt, zoom), the last three in BCD tenths (123.4 degrees is 1234, stored 0x1234).
//
// Encoding keeps the low four decimal digits; decoding adds nibble x 10^position over
// all four nibbles without checking them, so any word decodes to 0..16665.

#include <array>

#include "platform/base/wintypes.h"

using HikvisionBlock = std::array<BYTE, 8>;

// Actions of a written block: set pan, tilt and zoom; set pan and tilt only.
inline constexpr WORD kHikvisionActionPanTiltZoom = 1;
inline constexpr WORD kHikvisionActionPanTilt = 5;

// The low four decimal digits of `value` (taken as a 16-bit number) in BCD.
WORD EncodeHikvisionBcd(int value);
int DecodeHikvisionBcd(WORD word);

// A degree, zoom or tilt value as the block carries it: tenths, truncated, kept within
// the four digits BCD can hold (0..9999). Not for values that are not finite.
WORD HikvisionTenths(double value);

// The block written with the set command: action 5 when the zoom word is 0, else 1.
HikvisionBlock MakeHikvisionBlock(WORD panBcd, WORD tiltBcd, WORD zoomBcd);

// The words of a block read back.
struct HikvisionWords {
    WORD action = 0;
    WORD pan = 0;
    WORD tilt = 0;
    WORD zoom = 0;
};
HikvisionWords ReadHikvisionBlock(const HikvisionBlock& block);

// A pan about to be written: while below 0 add 360, then while above 360 subtract 360,
// then at most 359.9. Finite input only; any finite value ends in 0..359.9.
double WrapHikvisionPanOut(double pan);
// A pan read back or computed: while above 360 subtract 360, then while below 0 add 360.
double WrapHikvisionPanIn(double pan);
