#pragma once
// The keyless password scrambler of the configuration files. The server keeps its camera
// passwords with it and the client its own; files written by either must read in both,
// so the format is fixed:
//
//   byte 0      the final running value d
//   byte 1      n, the password's length in bytes (at most 255)
//   bytes 2..   the password's bytes, then random filler up to L bytes in all,
//               L = max(n, 12) + 3, 6, 9 or 12
//   scrambling  `rounds` times, for k = 1..L-1: b[k] ^= d; d = (d + b[k] + k) mod 256
//   text        the L bytes in standard Base64 without "=" padding or line breaks
//
// There is no key: anyone who knows the algorithm reverses it. The scrambled form only
// keeps a password from being read at a glance; the files that hold it are therefore
// owner-only, and no password, clear or scrambled, is ever traced.
//
// Thread-safe: the filler comes from a per-thread generator.

#include <string>
#include <string_view>

// The longest password the format holds: its length is one byte.
inline constexpr std::size_t kMaxScrambledPasswordBytes = 255;
// The rounds the configuration files use.
inline constexpr int kPasswordScrambleRounds = 3;

// Scrambles text (UTF-8 bytes) into scrambled. False, with scrambled empty, when text is
// longer than kMaxScrambledPasswordBytes or rounds is negative. The same text scrambled
// twice gives different results (random filler and start value).
[[nodiscard]] bool ScramblePassword(std::string_view text, int rounds, std::string& scrambled);

// Reverses ScramblePassword. False, with text empty, when scrambled is shorter than 12
// characters, is not Base64 (padding optional), decodes to nothing, or its length byte
// claims more bytes than it holds. The result ends at its first zero byte.
[[nodiscard]] bool UnscramblePassword(std::string_view scrambled, int rounds, std::string& text);
