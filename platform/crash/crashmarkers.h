#pragma once
// Crash markers: a short text of events ("OnExit;", "already running;") that the program
// appends to as it goes, so that a crash report tells what the program was doing. It
// holds event names only, never configuration or any other data. At most 4095 bytes are
// kept; what comes after that is dropped.
//
// Threads: any thread may append; appends are serialised. The crash handler reads the
// text from a signal handler: it takes no lock and reads only the bytes whose length was
// published, so a half-written append is never shown.

#include <string>
#include <string_view>

inline constexpr std::size_t kCrashMarkerCapacity = 4096;

void AppendCrashMarker(std::string_view text);
// The call chain of the caller as "%08x;" per return address (lower 32 bits), the whole
// chain kept within maxChars characters.
void AppendCrashCallChain(std::size_t maxChars = 208);
// A copy of the text, for tests.
std::string CrashMarkers();
// Empties the text; tests only.
void ClearCrashMarkers();

// For the signal handler: the bytes and their published length. Async-signal-safe.
const char* CrashMarkerData(std::size_t* length);
