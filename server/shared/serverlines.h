#pragma once
// Lines for the person who runs the server: what it loaded, and each thing it cannot do
// (a file, a device or an address with the reason). The server usually runs with no one
// watching a window, so every such line goes to standard error, where a service manager
// keeps it, and to the trace.
//
//   QVVeyraSrv: <text>
//
// ServerLine is the one way such a line is written, and it holds the line to one line of
// bounded length whatever its parts hold: control characters (a line feed among them) and
// bytes that are no UTF-8 are written as \xNN, and a line past kServerLineBytes is cut
// and marked with "...". A text that comes from a file, a peer or the environment goes
// through LineText as well, so that it is quoted without quotes of its own and cut short
// enough to leave the rest of the line readable.
//
// Threads: any thread; one line is written in one call, so lines of several threads do not
// mix.

#include <cstddef>
#include <string>
#include <string_view>

// The longest line ServerLine writes, not counting the prefix, the escapes' extra bytes
// and the line feed.
inline constexpr std::size_t kServerLineBytes = 1024;
// How much of one quoted value a line shows.
inline constexpr std::size_t kLineTextBytes = 64;

// Writes the line (without its line feed) to stderr and traces it under `category`
// ("error", "warning" or "info").
void ServerLine(const char* category, std::string_view text);

// The line as ServerLine writes it after the prefix (escaped and cut), without the line feed.
std::string ServerLineText(std::string_view text);

// The text fit for one line: control characters, quotes, backslashes and bytes that are no
// UTF-8 as \xNN, and text past maxBytes cut off (at a character's start) and marked with
// "...".
std::string LineText(std::string_view text, std::size_t maxBytes = kLineTextBytes);
