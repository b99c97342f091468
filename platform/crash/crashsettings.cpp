/*
 * Turns the ini file's dump section into settings and decides from them whether a signal gets a
 * report.
 */
#include "platform/crash/crashsettings.h"

#include <csignal>

#include "platform/base/ini.h"

CrashSettings ReadCrashSettings(const std::string& iniPath)
{
    const IniFile ini(iniPath);
    CrashSettings settings;
    const LONG dump = ini.GetInt("dump", "dump", 2);
    settings.dump = dump < 0 ? 0 : static_cast<int>(dump);
    // The cast wraps modulo 2^32, so -1073741819 becomes 3221225477, which is 0xC0000005.
    settings.code = static_cast<DWORD>(ini.GetInt("dump", "code", 0));
    return settings;
}

DWORD ExceptionCodeOfSignal(int signal)
{
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
        return 0xC0000005;
    case SIGILL:
        return 0xC000001D;
    case SIGFPE:
        return 0xC0000094;
    case SIGABRT:
        return 0x40000015;
    default:
        return 0;
    }
}

bool CrashReportWanted(const CrashSettings& settings, int signal)
{
    if (settings.dump <= 0)
        return false;
    if (settings.code == 0)
        return true;
    // A signal without an exception code yields 0 here, which cannot match because settings.code
    // is non-zero by now.
    return settings.code == static_cast<DWORD>(signal) || settings.code == ExceptionCodeOfSignal(signal);
}
