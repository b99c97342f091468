// QVVeyraSrv: the PTZ server. With a display (DISPLAY or WAYLAND_DISPLAY) it lives in the
// notification area with its tray menu, Status window and About box; without one, or
// with --headless, it serves without any window until SIGTERM, SIGINT or SIGHUP. The two
// commands set a server up without its tray: --options shows the Options sheet for the
// configuration file and ends, --scramble turns a password into the form the file holds.
//
//   QVVeyraSrv [--headless | --options | --scramble] [--help]

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "configuration/localize/localizeex.h"
#include "platform/base/paths.h"
#include "platform/crash/crashhandler.h"
#include "server/app/componentcheck.h"
#include "server/app/configstore.h"
#include "server/app/headless.h"
#include "server/app/qt/optionscommand.h"
#include "server/app/qt/runwithdisplay.h"
#include "server/app/scramblecommand.h"
#include "server/app/serverresources.h"
#include "server/app/serverrun.h"
#include "server/config/serverconfigfile.h"
#include "server/connections/descriptorlimit.h"
#include "server/devices/driverfactory.h"
#include "server/drivers/registerdrivers.h"
#include "server/shared/serverlines.h"

namespace {

constexpr char kUsage[] = "usage: QVVeyraSrv [--headless | --options | --scramble] [--help]\n";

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
                "  --options   the Options sheet for the configuration file, on any display, then end;\n"
                "              refused while a server runs (stop it, edit, start it)\n"
                "  --scramble  read a password from standard input (not shown) and print the form\n"
                "              that userPass, adminPass and iNetPass hold in the file\n"
                "  --help      this text\n"
                "\nConfiguration file: %s%s\n"
                "Serial ports:       %s (COM<n>=<device>; without a key COM<n> is /dev/ttyS<n-1>)\n"
                "Program settings:   %s\n"
                "The data folder is $QV_COMMON_APPDATA/Quorvel/Veyra (QV_COMMON_APPDATA defaults to /var/lib).\n"
                "SIGTERM, SIGINT and SIGHUP stop the server; \"QVVeyraSrv: stopped\" ends its output.\n",
                file.c_str(), present ? "" : " (not there yet: the server starts without cameras)",
                SerialPortsIniPath().c_str(), JoinPath(ProgramFolder(), "QVVeyraSrv.ini").c_str());
}

// Whether a termination signal waits on the signalfd, without taking it.
bool SignalPending(int fd)
{
    if (fd < 0)
        return false;
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;
}

}   // namespace

int main(int argc, char** argv)
{
    enum class Mode { Serve, Headless, Options, Scramble } mode = Mode::Serve;
    for (int i = 1; i < argc; ++i) {
        const Mode asked = std::strcmp(argv[i], "--headless") == 0   ? Mode::Headless
                           : std::strcmp(argv[i], "--options") == 0  ? Mode::Options
                           : std::strcmp(argv[i], "--scramble") == 0 ? Mode::Scramble
                                                                     : Mode::Serve;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp();
            return 0;
        }
        if (asked == Mode::Serve || (mode != Mode::Serve && mode != asked)) {
            std::fprintf(stderr, "%s", kUsage);
            return 2;
        }
        mode = asked;
    }
    // Before anything else, so that nothing of the password reaches a thread or a trace.
    if (mode == Mode::Scramble)
        return RunScrambleCommand(STDIN_FILENO, stdout);

    InstallProgramCrashHandler();
    (void)CLocalizeEx::LocalizeModule(RegisterServerResources());
    const std::string folder = ProgramFolder();
    ConfigComponentCheck components(folder);
    const std::string iniPath = JoinPath(folder, "QVVeyraSrv.ini");

    // The sheet's process ends on a termination signal as any program does: nothing moves,
    // and a save is written whole or not at all.
    if (mode == Mode::Options) {
        if (!components.CanCreateConfigRoot() &&
            !(components.RegisterConfigComponent() && components.CanCreateConfigRoot())) {
            ServerLine("error", "--options: the configuration component cannot be created");
            return 1;
        }
        ServerConfigStore store(iniPath, ServerConfigLocation::Default());
        return RunOptionsCommand(argc, argv, store, kServerInstanceLockName);
    }

    // Before any thread exists: the termination signals blocked in every thread to come.
    TerminationSignals signals;
    // Hundreds of IP cameras need more descriptors than the usual soft limit allows.
    (void)RaiseDescriptorLimit();

    DriverTable drivers;
    RegisterAllDrivers(drivers);

    ConfigCheckRules rules;
    rules.hasDriver = [&drivers](int camType) { return drivers.Find(camType).maker != nullptr; };
    ServerConfigStore store(iniPath, ServerConfigLocation::Default(), rules);

    ServerAppOptions options;
    options.drivers = &drivers;
    options.store = &store;
    options.components = &components;
    options.programFolder = folder;
    // A stop asked for while the file loads ends the start (the signal stays pending for
    // the loop, which then ends at once).
    const int signalFd = signals.Fd();
    options.stopRequested = [signalFd] { return SignalPending(signalFd); };

    if (mode != Mode::Headless && DisplayPresent())
        return RunServerWithDisplay(argc, argv, options, signals.Fd());

    ConsoleUi console;
    options.ui = &console;
    return RunServerHeadless(options, signals.Fd());
}
