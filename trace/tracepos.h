#pragma once
// The position of one trace: built by the caller on its stack for each call.

// `function` is either a qualified name ("CConfigRoot::Load") or a compiler's full signature
// (__PRETTY_FUNCTION__); the library reduces a signature to its qualified name before it
// hands it to the engine. `file` is the source path as the build records it (__FILE__).
struct STracePos {
    const char* function;
    const char* file;
    int line;
};

// The position of the line where it stands.
#define TRACE_POS() (STracePos{__PRETTY_FUNCTION__, __FILE__, __LINE__})
