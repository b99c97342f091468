#pragma once
// The text of a crash report: what a minidump would hold that can be gathered from inside
// a signal handler. Header, signal with its name and code, the faulting address, the
// instruction pointer, process and thread, the exception code the Windows-era tools know,
// the crash markers (crashmarkers.h) and the call chain; from level 2 on also the memory
// map of the process.
//
// Everything here is async-signal-safe: no allocation, no locks, no stdio. Numbers are
// formatted by hand and written straight to the descriptor.

#include <csignal>
#include <cstddef>

struct CrashReportInput {
    const char* program = "";       // the report's first line names it
    int signal = 0;
    const siginfo_t* info = nullptr;   // may be null
    const void* context = nullptr;     // the handler's ucontext_t, may be null
    int level = 1;                     // the "dump" value; 2 and above add the memory map
};

void WriteCrashReport(int fd, const CrashReportInput& input);

// "SIGSEGV" and so on; "signal" for one without a name here.
const char* CrashSignalName(int signal);

// Helpers shared with the handler, async-signal-safe.
void CrashWrite(int fd, const char* text);
void CrashWrite(int fd, const char* bytes, std::size_t length);
void CrashWriteDecimal(int fd, long long value);
void CrashWriteHex(int fd, unsigned long long value, int minDigits);
