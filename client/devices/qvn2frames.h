#pragma once
// The qvn2 frames the operator client writes. Narrow text, fields separated by "\n", the
// frame ended by "\r". Frames that name a device end with a password field (the hash of
// passwordfield(); empty when there is none) before the "\r". Numbers are written without
// the process locale.
//
// Pure text work, safe on any thread. The hash is never traced.

#include <cstdint>
#include <string>
#include <string_view>

class IClock;

// The tick a frame carries: monotonic milliseconds / 10, as a 32-bit unsigned number.
std::uint32_t Qvn2Tick(const IClock& clock);

// n: "qvn2\nn<tick>\n<name>\n<bits>\n<pan>\n<tilt>\n<pw>\r"
std::string WriteMoveFrame(std::uint32_t tick, std::string_view name, int bits, int panSpeed, int tiltSpeed,
                           std::string_view password);
// j: "qvn2\nj<tick>\n<name>\n<pan>\n<tilt>\n<pw>\r" (signed percent)
std::string WriteVectorFrame(std::uint32_t tick, std::string_view name, int pan, int tilt, std::string_view password);
// f: "qvn2\nf<tick>\n<name>\n<bits>\n<pw>\r"
std::string WriteStopFrame(std::uint32_t tick, std::string_view name, int bits, std::string_view password);
// The key-held moves' n and f: "qvn2\n<n|f><tick>\n<name>\n<bits>\n<speed>\n<speed>\n\r", with
// an empty password field.
std::string WriteKeyMoveFrame(bool start, std::uint32_t tick, std::string_view name, int bits, int panSpeed,
                              int tiltSpeed);
// c: "qvn2\nc\n<name>\n<code>\n<pw>\r"
std::string WriteCommandFrame(std::string_view name, int code, std::string_view password);
// pvesk: "qvn2\npvesk\n<name>\n<pan>:<tilt>:<zoom>\n<hash>\r", two decimals with a '.'.
std::string WritePositionFrame(std::string_view name, float pan, float tilt, float zoom, std::string_view hash);
// "qvn2\n" and the text; a text without "\r" gets "\n", the hash (when not empty) and "\r".
std::string WriteTextFrame(std::string_view text, std::string_view hash);
