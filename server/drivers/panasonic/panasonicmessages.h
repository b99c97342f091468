#pragma once
// The text messages of the conventional Panasonic dome protocol. A message is the camera
// selection followed by one command block, each framed by STX (0x02) and ETX (0x03):
//
//   selection            STX "AD<nn>;RON:7" ETX    nn = address low byte mod 100, two digits
//   selection, answer    STX "AD<nn>;RON:5" ETX    (when the command wants an answer)
//   block 7 / F / N      STX "GC7:" / "GCF:" / "GCN:" command ETX
//   block F, answer      STX "GCF:" command ";RON:7" ETX
//   absolute             STX "GC^:20214C2:2022<p1>8:2022<p2>9:2022<t1>A:2022<t2>3" ETX
//
// A position answer carries its reading as four ASCII digits at bytes 20, 21, 33 and 34:
// tenths of a degree (or of the zoom factor).
//
// Pure functions: no state, safe on any thread. Numbers are written without the locale.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/wintypes.h"

enum class PanasonicBlock { Seven, F, FAnswer, N };

inline constexpr BYTE kPanasonicStx = 0x02;
inline constexpr BYTE kPanasonicEtx = 0x03;

// The smallest answer that holds the four digits.
inline constexpr int kPanasonicMinAnswer = 35;
inline constexpr int kPanasonicAnswerLength = 36;

// The whole message: selection and block.
std::string PanasonicMessage(int address, PanasonicBlock block, std::string_view command);

// Pan and tilt in tenths of a degree, each 0..9999: the absolute message.
std::string PanasonicAbsoluteMessage(int address, int panTenths, int tiltTenths);

// The reading of a position answer in its unit; nothing when the answer is shorter than
// 35 bytes or a digit position holds no ASCII digit.
std::optional<float> PanasonicReading(const BYTE* data, int length);

// Speed 0..100 (bounded first) to the protocol's 0..7, truncating.
int PanasonicSpeed(int speed);
