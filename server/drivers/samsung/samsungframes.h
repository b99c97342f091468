#pragma once
// The frames of the two Samsung RS-485 dome protocols and the reading of their answers.
// Pure functions; safe on any thread.
//
//   Samsung, 9 bytes:    A0 FF addr class d1 d2 d3 d4 sum        sum = FF - (bytes 1..7 mod 256)
//   Samsung T, 11 bytes: A0 addr 00 cmd1 cmd2 d1 d2 d3 d4 AF sum  sum = FF - (bytes 1..8 mod 256)
//
// The Samsung position word (bytes 4..7 of an absolute-position frame and of an answer,
// big-endian): pan units in bits 31..21 (0..1800 = 0..360 degrees), tilt units in bits
// 20..12 (0..450 = 0..90 degrees), zoom units in bits 11..0.

#include <array>
#include <cstdint>
#include <optional>

#include "platform/base/wintypes.h"

using SamsungFrame = std::array<BYTE, 9>;
using SamsungTFrame = std::array<BYTE, 11>;

// Command classes of the Samsung frame (byte 3).
inline constexpr BYTE kSamsungClassMove = 0x01;
inline constexpr BYTE kSamsungClassFunction = 0x03;
inline constexpr BYTE kSamsungClassPosition = 0x10;
inline constexpr BYTE kSamsungClassQuery = 0x50;

// Answer lengths the queries announce to the connection.
inline constexpr int kSamsungAnswerLength = 9;
inline constexpr int kSamsungTAnswerLength = 11;
// The reply kind both drivers ask their answers back with.
inline constexpr int kSamsungReplyKind = 6;

// Pan and tilt units of a whole turn and of a quarter turn down.
inline constexpr int kSamsungPanUnits = 1800;
inline constexpr int kSamsungTiltUnits = 450;
// Samsung T units: 44799 to the turn; tilt from -5 to 185 degrees in 23644 units.
inline constexpr double kSamsungTPanScale = 44799.0;
inline constexpr double kSamsungTTiltScale = 23644.0;

// Only the address's low byte goes on the wire.
SamsungFrame BuildSamsungFrame(int address, BYTE commandClass, BYTE d1, BYTE d2, BYTE d3, BYTE d4);
SamsungTFrame BuildSamsungTFrame(int address, BYTE command1, BYTE command2, BYTE d1, BYTE d2, BYTE d3, BYTE d4);

// A client speed 0..100 as a Samsung speed 0..64 (x 64 / 100) and as a Samsung T speed
// 0..63 (x 63 / 100), truncating; speeds outside 0..100 count as the nearer end.
BYTE ScaleSamsungSpeed(int speed);
BYTE ScaleSamsungTSpeed(int speed);

// An angle brought into 0..360 by whole turns; 0 and 360 both stay as they are, as the
// domes count a full turn as 1800 units. Only for finite angles.
double WrapDegrees(double degrees);

// The position word of pan units (11 bits), tilt units (low 9 bits) and zoom units (low 12
// bits), as the four data bytes of a frame.
std::array<BYTE, 4> SamsungPositionBytes(int panUnits, int tiltUnits, int zoomUnits);

// One Samsung answer read into its unit fields.
struct SamsungAnswer {
    int panUnits = 0;    // 0..2047 (1801..1809 already read as 1800)
    int tiltUnits = 0;   // 0..511
    int zoomUnits = 0;   // 0..4095
};

enum class SamsungAnswerStatus {
    Ok,
    Malformed,    // wrong length or checksum: counts as an error
    OutOfRange,   // pan units above 1800 or tilt units above 450: ignored, no error
};

// Reads a Samsung answer of `length` bytes at `data` (nothing past them): 8 bytes, or 9
// whose last byte is the checksum. `answer` is filled for Ok and OutOfRange.
SamsungAnswerStatus ReadSamsungAnswer(const BYTE* data, int length, SamsungAnswer& answer);

// One Samsung T answer: its command 2 (1 pan/tilt, 2 zoom) and two 16-bit words.
struct SamsungTAnswer {
    int kind = 0;
    unsigned word1 = 0;   // bytes 5..6
    unsigned word2 = 0;   // bytes 7..8
};

enum class SamsungTAnswerStatus {
    Ok,
    Malformed,    // not 11 bytes or a wrong checksum: counts as an error
    NotPosition,  // byte 3 is not E0: ignored
};

SamsungTAnswerStatus ReadSamsungTAnswer(const BYTE* data, int length, SamsungTAnswer& answer);
