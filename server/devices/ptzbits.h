#pragma once
// Direction bits of the movement frames and command codes of the `c` verb. The client
// program sends the same values. The Bound* helpers bring numbers that came from the
// network into the ranges every driver expects before any driver sees them.

#include <algorithm>

// Direction bits (one 32-bit word).
inline constexpr int PTZ_UP = 0x001;
inline constexpr int PTZ_RIGHT = 0x002;
inline constexpr int PTZ_DOWN = 0x004;
inline constexpr int PTZ_LEFT = 0x008;
inline constexpr int PTZ_FOCUS_FAR = 0x010;
inline constexpr int PTZ_FOCUS_NEAR = 0x020;
inline constexpr int PTZ_ZOOM_IN = 0x040;
inline constexpr int PTZ_ZOOM_OUT = 0x080;
inline constexpr int PTZ_LIGHT = 0x100;
inline constexpr int PTZ_POWER = 0x200;
inline constexpr int PTZ_IRIS_OPEN = 0x400;
inline constexpr int PTZ_IRIS_CLOSE = 0x800;

inline constexpr int kPtzHorizontal = PTZ_RIGHT | PTZ_LEFT;   // 0xA
inline constexpr int kPtzVertical = PTZ_UP | PTZ_DOWN;        // 0x5
inline constexpr int kPtzDirections = kPtzHorizontal | kPtzVertical;
inline constexpr int kPtzZoom = PTZ_ZOOM_IN | PTZ_ZOOM_OUT;
inline constexpr int kPtzFocus = PTZ_FOCUS_FAR | PTZ_FOCUS_NEAR;
inline constexpr int kPtzIris = PTZ_IRIS_OPEN | PTZ_IRIS_CLOSE;
inline constexpr int kPtzAllBits = 0xFFF;

inline constexpr int kPtzMaxSpeed = 100;

// Command codes of the `c` verb (code = low byte of the frame's value).
inline constexpr int CMD_MENU_ON = 32;
inline constexpr int CMD_MENU_OFF = 33;
inline constexpr int CMD_SCAN_START = 35;
inline constexpr int CMD_SCAN_STOP = 36;
inline constexpr int CMD_MENU_ENTER = 37;
inline constexpr int CMD_PRESET_GOTO = 38;
inline constexpr int CMD_AUTOPAN_START = 39;
inline constexpr int CMD_AUTOPAN_STOP = 40;
inline constexpr int CMD_PATTERN_RUN = 42;
inline constexpr int CMD_PATTERN_STOP = 43;
inline constexpr int CMD_PRESET_SET = 49;
inline constexpr int CMD_SCAN_RANDOM = 79;
inline constexpr int CMD_SCAN_FRAME = 80;
inline constexpr int CMD_RESET = 102;
inline constexpr int CMD_SET_POSITION_A = 103;
inline constexpr int CMD_SET_POSITION_B = 104;
inline constexpr int CMD_PATTERN_BEGIN = 105;
inline constexpr int CMD_PATTERN_ADD_PRESET = 106;
inline constexpr int CMD_PATTERN_END = 107;
inline constexpr int CMD_PATTERN_STEP = 108;
inline constexpr int CMD_AUX1_ON = 113;
inline constexpr int CMD_AUX1_OFF = 114;
inline constexpr int CMD_AUX2_ON = 115;
inline constexpr int CMD_AUX2_OFF = 116;
inline constexpr int CMD_EXTRA = 117;

// Only the twelve defined bits reach a driver.
constexpr int BoundBits(int bits) { return bits & kPtzAllBits; }
// Speeds are 0..100; drivers scale them to their protocol's range.
constexpr int BoundSpeed(int speed) { return std::clamp(speed, 0, kPtzMaxSpeed); }
// Joystick components are -100..100, so their magnitude is a valid speed (and INT_MIN
// never reaches an abs()).
constexpr int BoundVector(int value) { return std::clamp(value, -kPtzMaxSpeed, kPtzMaxSpeed); }
