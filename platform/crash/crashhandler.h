#pragma once
// The programs' handler of fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT).
//
// On such a signal, when the settings want a report for it (crashsettings.h), the handler
// writes the report (crashreport.h) over any old one, writes the message to stderr and, on a
// line of its own, the report's full path, and ends the process with exit code 255 (-1). When the settings want none, or the report
// file cannot be created, the signal takes its default course (the process dies by it,
// with a core dump where the system keeps one).
//
// No message box: the handler runs in signal context, where no window may be made, so the
// message goes to stderr only, display or not.
//
// The settings are read once, at installation: the handler cannot parse a file safely.
// The handler runs on an alternate stack for the installing thread, so a stack overflow
// there is reported too. A second thread that faults while a report is being written
// waits for the first to end the process.

#include <string>

#include "platform/crash/crashsettings.h"

struct CrashHandlerOptions {
    std::string programName;   // first line of the report
    std::string reportPath;    // written over, owner read/write only; relative: to the working folder
    std::string message;       // written to stderr after the report
    CrashSettings settings;
};

// Installs the handler for the signals above; false when a path is too long for the
// handler's fixed buffers (4095 bytes) or sigaction fails. Calling it again replaces the
// options.
bool InstallCrashHandler(const CrashHandlerOptions& options);

// The programs' form: settings from <ProgramFolder()>/<ProgramName()>.ini, the report
// <ProgramFolder()>/<ProgramName()>.dmp, and CrashMessageText of that file name.
bool InstallProgramCrashHandler();

// The message after a report: "Во время выполнения программы произошла ошибка.\nСоздан
// файл " + dumpFileName.
std::string CrashMessageText(const std::string& dumpFileName);

// Puts the default actions back; tests only.
void RemoveCrashHandler();
