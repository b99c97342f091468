/*
 * Derives the settings and report paths from one folder and installs the platform's crash handler
 * with them.
 */
#include "client/app/crashsetup.h"

#include "platform/crash/crashhandler.h"

bool InstallClientCrashHandler(const std::string& folder)
{
    // An empty folder leaves bare file names, relative to the working directory.
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    CrashHandlerOptions options;
    options.programName = "QVVeyra";
    options.reportPath = prefix + "QVVeyra.dmp";
    options.message = CrashMessageText("QVVeyra.dmp");
    options.settings = ReadCrashSettings(prefix + "QVVeyra.ini");
    return InstallCrashHandler(options);
}
