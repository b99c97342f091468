#pragma once
// Why a settings file does not load, in the words of the XML parser: its reason with the
// line and column where it stopped. The file is read again on its own for this (without
// the network, DTDs or entity expansion) after the configuration store refused it.
//
// Threads: any; the parser's messages go nowhere while it runs on the calling thread.

#include <optional>
#include <string>

struct SSettingsParseError {
    std::string reason;   // one line, at most kMaxReasonChars
    int line = 0;         // from 1; 0 when the parser gave none
    int column = 0;       // from 1; 0 when the parser gave none
};

inline constexpr std::size_t kMaxReasonChars = 160;
// Larger files are not read again: the reason is not looked for.
inline constexpr std::size_t kMaxParsedSettingsBytes = 64 * 1024 * 1024;

// The parser's complaint about the file at path; nothing when it parses (or cannot be read).
std::optional<SSettingsParseError> SettingsParseError(const std::string& path);
