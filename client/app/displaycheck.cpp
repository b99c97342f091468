#include "client/app/displaycheck.h"

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <cstdlib>

#include "platform/x11/x11connection.h"

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The value of the toolkit's option `name` ("-name v", "--name v", "-name=v"); the last wins.
std::optional<std::string> ToolkitOption(const std::vector<std::string>& args, const std::string& name)
{
    std::optional<std::string> value;
    for (std::size_t i = 0; i < args.size(); ++i) {
        for (const std::string& prefix : {"-" + name, "--" + name}) {
            if (args[i] == prefix && i + 1 < args.size())
                value = args[i + 1];
            else if (args[i].rfind(prefix + "=", 0) == 0)
                value = args[i].substr(prefix.size() + 1);
        }
    }
    return value;
}

bool HasWaylandPlugin()
{
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("*wayland*")}, QDir::Files).isEmpty();
}

}   // namespace

std::optional<std::string> DisplayProblem(const std::vector<std::string>& args)
{
    std::string platform = ToolkitOption(args, "platform").value_or(Environment("QT_QPA_PLATFORM"));
    // A list ("wayland;xcb") is tried in order; options follow a colon.
    platform = platform.substr(0, platform.find_first_of(";:"));
    const bool x11 = platform.empty() || platform == "xcb";
    const bool wayland = platform.empty() || platform.rfind("wayland", 0) == 0;
    if (!x11 && !wayland)
        return std::nullopt;

    const std::string display = ToolkitOption(args, "display").value_or(Environment("DISPLAY"));
    const std::string waylandDisplay = Environment("WAYLAND_DISPLAY");
    const bool waylandUsable = wayland && !waylandDisplay.empty() && HasWaylandPlugin();
    if (waylandUsable)
        return std::nullopt;
    if (!x11)
        return waylandDisplay.empty() ? "WAYLAND_DISPLAY is empty" : "the toolkit has no Wayland platform";
    if (display.empty())
        return wayland ? "DISPLAY and WAYLAND_DISPLAY are empty" : "DISPLAY is empty";
    std::string reason;
    if (!CanOpenX11Display(display, &reason))
        return reason;
    return std::nullopt;
}
