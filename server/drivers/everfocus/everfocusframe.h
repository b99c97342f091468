#pragma once
// The frames of the EverFocus dome protocol, and the number conversions that fill them.
// Pure functions; safe on any thread. Every transport of these frames (the RS-485 driver,
// and any driver that carries the same bytes another way) builds them here.
//
//   7 bytes:   class command A>>5 A&1F data   00 sum
//   8 bytes:   class command A>>5 A&1F data1  00 data2 sum
//   10 bytes:  class command A>>5 A&1F data1  00 data2 data3 data4 sum
//
// A is the low byte of the camera's RS-485 address; sum is the sum of every byte before
// it, keeping the low 7 bits. Classes: FA (7 bytes), FC (8 bytes), FD (10 bytes).
//
// The data bytes are taken as given: speeds up to 0xEF and preset numbers up to 0xFF
// travel in the 7- and 8-byte frames as they are. The 10-byte frames carry positions in
// 7-bit groups (high group first), so every data byte there stays below 0x80; the
// position helpers below keep their values inside the ranges those groups can hold.

#include <array>
#include <cstdint>
#include <optional>

#include "platform/base/wintypes.h"

using EverFocusFrame7 = std::array<BYTE, 7>;
using EverFocusFrame8 = std::array<BYTE, 8>;
using EverFocusFrame10 = std::array<BYTE, 10>;

inline constexpr BYTE kEverFocusClass7 = 0xFA;
inline constexpr BYTE kEverFocusClass8 = 0xFC;
inline constexpr BYTE kEverFocusClass10 = 0xFD;

// The fastest speed a frame carries (a client speed of 100).
inline constexpr int kEverFocusMaxSpeed = 239;

// The low 7 bits of the sum of `count` bytes.
BYTE EverFocusChecksum(const BYTE* bytes, std::size_t count);

// The frames for the camera at `address` (only its low byte is used).
EverFocusFrame7 BuildEverFocusFrame7(int address, BYTE frameClass, BYTE command, BYTE data);
EverFocusFrame8 BuildEverFocusFrame8(int address, BYTE frameClass, BYTE command, BYTE data1, BYTE data2);
EverFocusFrame10 BuildEverFocusFrame10(int address, BYTE frameClass, BYTE command, BYTE data1, BYTE data2,
                                       BYTE data3, BYTE data4);

// A client speed 0..100 as 0..239, truncating (100 -> 239, 50 -> 119). A speed outside
// 0..100 counts as the nearer end.
BYTE ScaleEverFocusSpeed(int speed);

// A client preset or pattern number (0 = the first) as the camera's, counted from 1 and
// taken in 8 bits: 255 goes out as 0.
BYTE EverFocusNumber(int n);

// Bits 7..13 and 0..6 of a value 0..0x3FFF, the two 7-bit groups of a position field.
inline constexpr BYTE HighGroup7(int value)
{
    return static_cast<BYTE>((value >> 7) & 0x7F);
}
inline constexpr BYTE LowGroup7(int value)
{
    return static_cast<BYTE>(value & 0x7F);
}

// Absolute pan in tenths of a degree, 0..3599: the angle truncated to tenths and brought
// into one turn (-10 -> 3500, 360 -> 0). None when the angle is not finite.
std::optional<int> EverFocusPanTenths(float degrees);
// Absolute tilt in tenths of a degree, truncated and kept in 0..900. None when not finite.
std::optional<int> EverFocusTiltTenths(float degrees);
// The zoom position of a zoom factor on the EverFocus curve, the factor kept in 1..30
// (0..1770 units). None for a factor of 0 or less, or one that is not a number: the
// client's way of leaving the zoom where it is.
std::optional<int> EverFocusZoomUnits(float factor);

// The offsets of a point of the picture (x, y in percent from the left and top edges,
// each first kept in 0..100) from its centre, as the centring frame carries them:
// horizontal 0..260 with bit 0x2000 set left of centre, vertical 0..220 with bit 0x2000
// set on the centre row and below it.
struct EverFocusCentre {
    int horizontal = 0;
    int vertical = 0;
};
EverFocusCentre EverFocusCentreOffsets(int x, int y);
