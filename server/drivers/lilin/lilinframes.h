#pragma once
// The two LiLin dome protocols' frames and the MLP2 answer.
//
// LiLin (3 bytes): address, command, data. Movement and lens frames carry the state byte
// as command and the speed byte 0x80 + tilt x 8 + pan (speeds 0..7) as data.
//
// MLP2 (7 bytes): 0xE0, address, a, b, c, d, check = address + a + b + c + d modulo 256
// (the 0xE0 lead byte is not summed). The dome answers a query with a frame of the same
// shape whose bytes 4 and 5 carry the value, high byte first.

#include <array>
#include <cstdint>
#include <optional>

#include "platform/base/wintypes.h"

using LiLinFrame = std::array<BYTE, 3>;
using LiLin2Frame = std::array<BYTE, 7>;

inline constexpr int kLiLin2FrameLength = 7;
inline constexpr BYTE kLiLin2Lead = 0xE0;

// The client's 0..100 scaled to the protocols' ranges, truncating; values outside 0..100
// count as the nearest end.
int ScaleLiLinSpeed(int speed);    // 0..7
int ScaleLiLin2Speed(int speed);   // 0..15

LiLinFrame BuildLiLinFrame(int address, BYTE command, BYTE data);
LiLin2Frame BuildLiLin2Frame(int address, BYTE a, BYTE b, BYTE c, BYTE d);

// The value of an MLP2 answer: none unless exactly 7 bytes arrived and the check byte
// matches bytes 1 to 5. Reads only `length` bytes; a null `bytes` is no answer.
std::optional<int> ReadLiLin2Answer(const BYTE* bytes, int length);
