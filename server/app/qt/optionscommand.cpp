/*
 * Takes the options lock, checks the display and only then makes the QApplication, because Qt ends
 * the process itself when no platform can start and the one-line reason would be lost. A refusal
 * at either step returns 1. After that EditConfiguration decides the exit status and shows the
 * sheet through the callback.
 */
#include "server/app/qt/optionscommand.h"

#include <QApplication>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/ipc/singleinstance.h"
#include "platform/x11/x11connection.h"
#include "server/app/headless.h"
#include "server/app/optionsedit.h"
#include "server/app/qt/servericon.h"
#include "server/options/qt/runoptionssheet.h"
#include "server/shared/serverlines.h"

namespace {

constexpr char kWithoutDisplay[] =
    "; without one, edit the file QVVeyraSrv --help names, with passwords from QVVeyraSrv --scramble";

// Why the sheet cannot be shown on this machine; none when it can. Only the platforms
// that show a window are used: the offscreen one would wait on a sheet no one sees.
std::optional<std::string> DisplayProblem()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0')
        return std::nullopt;
    if (!DisplayPresent())
        return std::string("--options needs a display (DISPLAY or WAYLAND_DISPLAY)") + kWithoutDisplay;
    // With only WAYLAND_DISPLAY set there is no X display to try.
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') {
        std::string reason;
        if (!CanOpenX11Display(display, &reason))
            return "--options: " + reason + kWithoutDisplay;
    }
    return std::nullopt;
}

}   // namespace

int RunOptionsCommand(int& argc, char** argv, IServerConfigStore& store, const std::string& lockName)
{
    // Held until the function returns, so for the whole edit; declared before the QApplication, it
    // is released after it.
    const std::unique_ptr<SingleInstanceLock> lock = TakeOptionsLock(lockName);
    if (!lock)
        return 1;
    if (const std::optional<std::string> problem = DisplayProblem()) {
        ServerLine("error", *problem);
        return 1;
    }
    // QApplication reads the variable as it is constructed, so it must be set before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    QApplication app(argc, argv);
    QApplication::setWindowIcon(ServerProgramIcon());
    return EditConfiguration(store, [](std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces) {
        return RunOptionsSheet(nullptr, cams, interfaces);
    });
}
