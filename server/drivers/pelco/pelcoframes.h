#pragma once
// The frames of the Pelco-D and Pelco-P byte protocols, and the number conversions both
// drivers share. Pure functions; safe on any thread.
//
//   Pelco-D, 7 bytes:  FF addr cmd1 cmd2 data1 data2 sum      sum = bytes 1..5 mod 256
//   Pelco-P, 8 bytes:  A0 addr-1 data1 data2 data3 data4 AF xor   xor = bytes 0..6
//
// Pelco-P domes count addresses from 0, so the configured RS-485 address 1 goes out as 0.

#include <array>
#include <cstdint>
#include <optional>

#include "platform/base/wintypes.h"

using PelcoDFrame = std::array<BYTE, 7>;
using PelcoPFrame = std::array<BYTE, 8>;

// The four bytes every Pelco command carries after the address: for Pelco-D command 1,
// command 2, data 1, data 2; for Pelco-P data 1 to data 4.
struct PelcoCommand {
    BYTE b2 = 0;
    BYTE b3 = 0;
    BYTE b4 = 0;
    BYTE b5 = 0;
};

// Only the address's low byte goes on the wire.
PelcoDFrame BuildPelcoDFrame(int address, const PelcoCommand& command);
PelcoPFrame BuildPelcoPFrame(int address, const PelcoCommand& command);

// The fastest pan or tilt speed a Pelco frame carries.
inline constexpr int kPelcoMaxSpeed = 0x3F;

// A client speed 0..100 as a Pelco speed 0..63, truncating (100 -> 63, 50 -> 31, 1 -> 0).
// Speeds outside 0..100 are first brought to the nearer end, so the 6-bit field never
// overflows into the neighbouring bits.
int ScalePelcoSpeed(int speed);

// An angle in hundredths of a degree for the set-position commands: the angle the client
// meant (meantvalue.h) is brought into [0, 360) by whole turns, then multiplied by 100 and
// truncated, giving 0..35999.
// Negative angles come out as the dome expects them (-10 -> 35000). None when the angle
// is not a finite number.
std::optional<std::uint16_t> PelcoAngleHundredths(float degrees);
