#pragma once
// TraceMark: a marker line in the outside logging engine's log (trace/
// logengine.h), when the engine is loaded; nothing happens without one.
//
// Threads: any thread.

void TraceMark(const char* text, const char* function, const char* sourceFile, int line);
