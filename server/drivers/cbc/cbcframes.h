#pragma once
// The frames of the CBC GANZ-PT pan/tilt dome: six bytes, the last an XOR check.
//
//   0 address (low byte of the record's RS-485 address)
//   1 0x00
//   2 command
//   3 data 1
//   4 data 2
//   5 XOR of bytes 0..4
//
// The dome answers each query with a frame of the same form. Positions on the wire:
//   pan   value 1 + 1600 steps per turn; a reading is ((data 2 & 7) x 256 + data 1)
//   tilt  set as tiltOffset + 200 steps per 90 degrees; read as tenths of a degree in the
//         low ten bits of data 1 x 256 + data 2
//   zoom  data 2 x 256 + data 1, the camera's own units (zoom curve CbcPanTilt)
//
// Pure functions: no state, safe on any thread.

#include <array>
#include <optional>

#include "platform/base/wintypes.h"

using CbcFrame = std::array<BYTE, 6>;

inline constexpr int kCbcFrameLength = 6;

// Command bytes.
inline constexpr BYTE kCbcGotoPreset = 17;
inline constexpr BYTE kCbcScan = 18;
inline constexpr BYTE kCbcStopPan = 19;
inline constexpr BYTE kCbcStopTilt = 20;
inline constexpr BYTE kCbcReset = 21;
inline constexpr BYTE kCbcMove = 24;
inline constexpr BYTE kCbcSetPreset = 29;
inline constexpr BYTE kCbcPanQuery = 9;
inline constexpr BYTE kCbcTiltQuery = 10;
inline constexpr BYTE kCbcZoomQuery = 32;
inline constexpr BYTE kCbcPanPosition = 7;
inline constexpr BYTE kCbcTiltPosition = 8;
inline constexpr BYTE kCbcIris = 35;
inline constexpr BYTE kCbcZoom = 36;
inline constexpr BYTE kCbcFocus = 37;
inline constexpr BYTE kCbcLensMode = 38;
inline constexpr BYTE kCbcMenu = 40;

CbcFrame MakeCbcFrame(int address, BYTE command, BYTE data1, BYTE data2);

// True when `length` is 6 and the check byte matches; never reads past `length`.
bool CbcFrameValid(const BYTE* data, int length);

// Client speed 0..100 (bounded first) to the dome's 0..15, truncating.
int CbcSpeed(int speed);

// Readings of a valid answer frame.
// Pan in degrees as the client sees it: the camera angle less panOffset, in 0..360.
float CbcPanReading(const BYTE* frame, int panOffset);
float CbcTiltReading(const BYTE* frame);
int CbcZoomReading(const BYTE* frame);

// Brings an angle into 0..360 (360 itself stays); a value that is not finite gives 0.
double CbcNormalizeDegrees(double degrees);

// The pan position value of a camera angle in degrees (0..360): 1 + 1600 steps per turn.
int CbcPanValue(double cameraDegrees);
// The tilt position value of an angle in degrees; bounded to what the two data bytes carry.
int CbcTiltValue(double degrees, int tiltOffset);
