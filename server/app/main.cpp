// QVVeyraSrv: the PTZ server. With a display (DISPLAY or WAYLAND_DISPLAY) it lives in the
// notification area with its tray menu, Status window and About box; without one, or
// with --headless, it serves without any window until SIGTERM, SIGINT or SIGHUP.
//
//   QVVeyraSrv [--headless] [--help]

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "configuration/localize/localizeex.h"
#include "platform/base/paths.h"
#include "platform/crash/crashhandler.h"
#include "server/app/componentcheck.h"
#include "server/app/configstore.h"
#include "server/app/headless.h"
#include "server/app/qt/runwithdisplay.h"
#include "server/app/serverresources.h"
#include "server/app/serverrun.h"
#include "server/config/serverconfigfile.h"
#include "server/connections/descriptorlimit.h"
#include "server/devices/driverfactory.h"
#include "server/drivers/registerdrivers.h"

namespace {

constexpr char kUsage[] = "usage: QVVeyraSrv [--headless] [--help]\n";

// Where the server reads its files, so that an integrator can find the file to edit
// without reading the source. Nothing is created here.
void PrintHelp()
{
    const ServerConfigLocation where = ServerConfigLocation::Default();
    struct stat st {};
    const bool present = ::stat(where.FileToLoad().c_str(), &st) == 0;
    // Without a file the one to create is where the server will save it.
    const std::string file = present ? where.FileToLoad() : where.FileToSave();
    std::printf("%s", kUsage);
    std::printf("\nThe PTZ server: serves the qvn2 clients and drives the configured cameras.\n"
                "  --headless  no tray icon or windows, also when a display is present\n"
                "  --help      this text\n"
                "\nConfiguration file: %s%s\n"
                "Serial ports:       %s (COM<n>=<device>; without a key COM<n> is /dev/ttyS<n-1>)\n"
                "Program settings:   %s\n"
                "The data folder is $QV_COMMON_APPDATA/Quorvel/Veyra (QV_COMMON_APPDATA defaults to /var/lib).\n"
                "SIGTERM, SIGINT and SIGHUP stop the server; \"QVVeyraSrv: stopped\" ends its output.\n",
                file.c_str(), present ? "" : " (not there yet: the server starts without cameras)",
                SerialPortsIniPath().c_str(), JoinPath(ProgramFolder(), "QVVeyraSrv.ini").c_str());
}

}   // namespace

int main(int argc, char** argv)
{
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp();
            return 0;
        } else {
            std::fprintf(stderr, "%s", kUsage);
            return 2;
        }
    }

    // Before any thread exists: the crash handler, and the termination signals blocked in
    // every thread to come.
    InstallProgramCrashHandler();
    TerminationSignals signals;
    // Hundreds of IP cameras need more descriptors than the usual soft limit allows.
    (void)RaiseDescriptorLimit();

    (void)CLocalizeEx::LocalizeModule(RegisterServerResources());

    DriverTable drivers;
    RegisterAllDrivers(drivers);

    const std::string folder = ProgramFolder();
    ConfigComponentCheck components(folder);
    ServerConfigStore store(JoinPath(folder, "QVVeyraSrv.ini"), ServerConfigLocation::Default());

    ServerAppOptions options;
    options.drivers = &drivers;
    options.store = &store;
    options.components = &components;
    options.programFolder = folder;

    if (!headless && DisplayPresent())
        return RunServerWithDisplay(argc, argv, options, signals.Fd());

    ConsoleUi console;
    options.ui = &console;
    return RunServerHeadless(options, signals.Fd());
}
