#pragma once
// The PTZ frames a Dallmeier dome takes inside its TCP link (the link itself is
// server/connections/dallmeierframe.h), the camera's position answer and the number
// conversions of both. Pure functions; safe on any thread.
//
//   short command, 7 bytes:   E5 10 A c1 c2 c3 sum
//   long command, n + 6:      E5 10 A FF n d1 .. dn sum
//
// A is the low byte of the camera's RS-485 address; sum is the sum of every byte before
// it, modulo 256, XOR A5. Positions travel as 16-bit big-endian units: pan 51200 per
// turn, tilt 25600 per 180 degrees, zoom in the camera's own units (the Dallmeier zoom
// curve).
//
// The position answer (13 bytes) carries pan in bytes 6..7, tilt in 8..9 and zoom in
// 10..11; its last byte is a checksum whose rule no captured answer has confirmed, so it
// is not tested. An answer too short to hold the three values is refused.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/base/wintypes.h"

using DallmeierShortFrame = std::array<BYTE, 7>;

// Reply kind and length of the position query.
inline constexpr int kDallmeierPositionReply = 18;
inline constexpr int kDallmeierPositionReplyLength = 13;
// The fewest answer bytes that hold pan, tilt and zoom.
inline constexpr int kDallmeierMinPositionAnswer = 12;

// Direction bit of a speed byte: left for pan, down for tilt.
inline constexpr BYTE kDallmeierReverse = 0x80;
// The fastest speed a frame carries (a client speed of 100).
inline constexpr int kDallmeierMaxSpeed = 63;

inline constexpr int kDallmeierPanUnitsPerTurn = 51200;
inline constexpr int kDallmeierTiltUnitsPerHalfTurn = 25600;

BYTE DallmeierPtzChecksum(const BYTE* bytes, std::size_t count);

DallmeierShortFrame BuildDallmeierShortCommand(int address, BYTE c1, BYTE c2, BYTE c3);
// A long command around `data` (1..255 bytes); none for a length the frame cannot give.
std::optional<std::vector<BYTE>> BuildDallmeierLongCommand(int address, const std::vector<BYTE>& data);
// Long command 02: the position query.
std::vector<BYTE> BuildDallmeierPositionQuery(int address);
// Long command 01: go to pan, tilt and zoom units.
std::vector<BYTE> BuildDallmeierAbsolutePosition(int address, std::uint16_t pan, std::uint16_t tilt,
                                                 std::uint16_t zoom);

// A client speed 0..100 as 0..63, truncating; outside 0..100 the nearer end.
BYTE ScaleDallmeierSpeed(int speed);
// A client preset number (0 = the first) as the camera's, counted from 1 and at most 255
// (254 and anything above it go out as 255). None for a negative number.
std::optional<BYTE> DallmeierPresetNumber(int n);

// An angle brought into [0, 360) by whole turns (360 -> 0, -10 -> 350); a value that is
// not finite gives 0.
double NormaliseDallmeierPan(double degrees);
// Pan units of an angle in [0, 360): 0..51199.
std::uint16_t DallmeierPanUnits(double degrees);
// Tilt units, truncated; the angle is first kept in -180..180 so the value always fits,
// and the low 16 bits are sent (a negative tilt as the camera's two's complement).
std::uint16_t DallmeierTiltUnits(double degrees);
// Zoom units of a zoom factor on the Dallmeier curve, the factor kept in 1..16.
std::uint16_t DallmeierZoomUnits(double factor);

struct DallmeierPositionAnswer {
    std::uint16_t pan = 0;
    std::uint16_t tilt = 0;
    std::uint16_t zoom = 0;
};
// Reads the three values of a position answer of `length` bytes; none when data is null
// or the answer is shorter than kDallmeierMinPositionAnswer. Reads nothing past length.
std::optional<DallmeierPositionAnswer> ParseDallmeierPositionAnswer(const BYTE* data, int length);
