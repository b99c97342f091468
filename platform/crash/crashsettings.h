#pragma once
// The crash section of a program's ini file (<program folder>/<program>.ini):
//
//   [dump]
//   dump=2     0 no report; 1 a short report; 2 and above the report with the memory map
//   code=0     0 every fatal signal; otherwise only the signal of that code
//
// "code" names a fault either by its signal number (11 for SIGSEGV) or by the exception
// code the Windows-era ini files carry, written as a signed decimal number the way the
// profile functions read it (-1073741819 for 0xC0000005, an access violation).

#include <string>

#include "platform/base/wintypes.h"

struct CrashSettings {
    int dump = 2;
    DWORD code = 0;

    bool operator==(const CrashSettings&) const = default;
};

// Reads the section; a missing file or key gives the defaults. A negative "dump" is 0:
// the value selects an amount of detail, and below none there is nothing.
CrashSettings ReadCrashSettings(const std::string& iniPath);

// The exception code that stands for a fatal signal (0xC0000005 for SIGSEGV and SIGBUS,
// 0xC000001D for SIGILL, 0xC0000094 for SIGFPE, 0x40000015 for SIGABRT); 0 for others.
DWORD ExceptionCodeOfSignal(int signal);

// Whether a fault by `signal` gets a report under these settings.
bool CrashReportWanted(const CrashSettings& settings, int signal);
