// QVVeyraSrv: the PTZ server. With a display (DISPLAY or WAYLAND_DISPLAY) it lives in the
// notification area with its tray menu, Status window and About box; without one, or
// with --headless, it serves without any window until SIGTERM or SIGINT.
//
//   QVVeyraSrv [--headless]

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
#include "server/connections/descriptorlimit.h"
#include "server/devices/driverfactory.h"
#include "server/drivers/registerdrivers.h"

int main(int argc, char** argv)
{
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else {
            std::fprintf(stderr, "usage: QVVeyraSrv [--headless]\n");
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
