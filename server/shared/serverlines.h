#pragma once
// Lines for the person who runs the server: what it loaded, and each thing it cannot do
// (a file, a device or an address with the reason). The server usually runs with no one
// watching a window, so every such line goes to standard error, where a service manager
// keeps it, and to the trace.
//
//   QVVeyraSrv: <text>
//
// Texts that come from a file or a peer go through LineText first, so a hostile value can
// neither break the line nor flood the log.
//
// Threads: any thread; one line is written in one call, so lines of several threads do not
// mix.

#include <cstddef>
#include <string>
#include <string_view>

// Writes the line (without its line feed) to stderr and traces it under `category`
// ("error", "warning" or "info").
void ServerLine(const char* category, std::string_view text);

// The text fit for one line: control characters, quotes and backslashes as \xNN, and
// text past maxBytes cut off and marked with "...".
std::string LineText(std::string_view text, std::size_t maxBytes = 64);
