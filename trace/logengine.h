#pragma once
// The optional logging engine `journex` and its loader.
//
// The engine is a shared library outside the suite. Without it every trace call is silent.
// The loader finds it by name: first in the program's own folder, then in the folders of the
// dynamic linker's search, never in the working directory; it opens the file it found by its
// full path. Each trace call that finds no engine tries again, but at most once per
// kLogEngineRetryMs on the monotonic clock, so a trace on a frame path costs no file-system
// search per call.
//
// Every module that links the trace library has its own copy of the engine holder; each copy
// activates the engine once (SetActive(1)) and releases it at process exit (SetActive(0)).
// The library is never unloaded, and neither is a shared object whose copy activated the
// engine: closing it would run its release while the rest of the program still traces.

#include <cstdint>

class IClock;

// The engine object. A plain table of virtual operations without COM identity or virtual
// destructor: the engine library owns it and nothing in the suite frees it. The slot order
// is the engine contract and must not change. All texts are zero-terminated UTF-8.
class ILogEngine {
public:
    // Nonzero while the engine logs. A disabled engine still receives calls without category.
    virtual bool IsEnabled() = 0;
    // One message. `text` may be null (the narrow build passes a null text on).
    virtual void Write(const char* function, const char* file, std::int32_t line, const char* text,
                       const char* category) = 0;
    // A marker line; only the operator client calls it (its TraceMark).
    virtual void WriteMark(const char* text, const char* function, const char* file, std::int32_t line) = 0;
    // 1 right after the first successful load, 0 at process exit.
    virtual void SetActive(std::int32_t active) = 0;

protected:
    ILogEngine() = default;
    ILogEngine(const ILogEngine&) = default;
    ILogEngine& operator=(const ILogEngine&) = default;
};

// The engine library's entry point, exported with C linkage (its file name is the
// search's, kLogEngineFileName in enginesearch.h):
//   extern "C" ILogEngine* GetJournexEngine();
// A null result counts as no engine.
inline constexpr char kLogEngineEntryName[] = "GetJournexEngine";
using LogEngineEntry = ILogEngine* (*)();

// After a failed load, trace calls do not search again for this long.
inline constexpr std::int64_t kLogEngineRetryMs = 1000;

// The engine, or null when there is none (yet). Any thread; the first successful load calls
// SetActive(1) exactly once and registers ReleaseLogEngine at exit before the engine is handed
// to any caller. Keeps errno and the last error unchanged.
ILogEngine* LoadLogEngine();

// Registered at exit by the first successful load: SetActive(0) on the loaded engine. The
// engine stays cached, so traces during the rest of the exit still reach it.
void ReleaseLogEngine();

// Test seams. Production code never calls them; they are not thread-safe against tracing
// threads, so tests set them while no other thread traces.
//
// Load this file instead of searching (null: search as usual).
void SetLogEngineFileForTesting(const char* path);
// Call this entry instead of loading a library (null: load a library as usual).
void SetLogEngineEntryForTesting(LogEngineEntry entry);
// The clock of the retry interval (null: the system's monotonic clock).
void SetLogEngineClockForTesting(const IClock* clock);
// Back to "not loaded": forgets the engine, the once-flag and the retry time. Unloads nothing
// and calls no SetActive(0); the registration at exit stays and finds nothing to release.
void ResetLogEngineForTesting();
// How many times a load was tried since the last reset.
unsigned LogEngineLoadAttemptsForTesting();
