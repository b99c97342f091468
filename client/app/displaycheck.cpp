/*
 * Decides before the toolkit starts whether one of its platforms could open. InstalledPlatforms
 * gathers the plugin names from their metadata, and DisplayProblem walks the chosen platforms in
 * order, trying the X11 display or the Wayland socket where one is needed. The first platform that
 * passes ends the walk with no problem; otherwise the reasons gathered on the way are returned.
 * Nothing opened for a Wayland test is kept.
 */
#include "client/app/displaycheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QStringList>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/x11/x11connection.h"

namespace {

constexpr char kPlatformInterface[] = "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface";

void AddKeys(const QString& folder, std::set<std::string>& keys)
{
    // The empty test matters because a QDir made from an empty path means the current directory.
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return;
    for (const QFileInfo& file : dir.entryInfoList({QStringLiteral("*.so")}, QDir::Files)) {
        // The plugin's description is read from the file; the library is not loaded.
        const QJsonObject meta = QPluginLoader(file.absoluteFilePath()).metaData();
        // Compared as a prefix, so a version behind the interface name does not matter. Plugins of
        // other kinds in the folder are passed over.
        if (!meta.value(QStringLiteral("IID")).toString().startsWith(QLatin1String(kPlatformInterface)))
            continue;
        const QJsonArray names = meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
        for (const QJsonValue& name : names)
            keys.insert(name.toString().toLower().toStdString());
    }
}

// The program's own folder.
QString ProgramFolder()
{
    char path[4096] = {};
    // readlink writes no terminator, so the returned length sets the end of the path.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    return QFileInfo(QString::fromLocal8Bit(path, static_cast<int>(length))).absolutePath();
}

// As the Wayland client library connects: the socket WAYLAND_DISPLAY names ("wayland-0"
// when not set), in XDG_RUNTIME_DIR unless the name is a full path.
bool WaylandAnswers(const SToolkitEnvironment& env, std::string* reason)
{
    // This variable hands the client an already connected descriptor, so there is no path to try.
    if (std::getenv("WAYLAND_SOCKET"))
        return true;
    const std::string name = env.waylandDisplay.value_or("wayland-0");
    std::string path = name;
    if (name.empty() || name[0] != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || runtime[0] == '\0') {
            *reason = "the Wayland display " + name + " has no folder (XDG_RUNTIME_DIR is empty)";
            return false;
        }
        path = std::string(runtime) + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    bool answered = false;
    // The strict comparison leaves room for the terminator, which the copy of size() + 1 bytes
    // includes. A longer path is never tried and counts as not reached.
    if (path.size() < sizeof address.sun_path) {
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            // Only whether the connection is accepted matters; the descriptor is closed either
            // way.
            answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
        }
    }
    if (!answered)
        *reason = "the Wayland display " + name + " cannot be reached";
    return answered;
}

bool Empty(const std::optional<std::string>& value)
{
    return !value || value->empty();
}

}   // namespace

std::set<std::string> InstalledPlatforms(const std::string& pluginPath)
{
    std::set<std::string> keys;
    // pluginPath is searched itself, while the folders below are searched in their "platforms"
    // subfolder. A name found in several places is kept once.
    AddKeys(QString::fromStdString(pluginPath), keys);
    QStringList folders;
    if (const char* paths = std::getenv("QT_PLUGIN_PATH"))
        folders = QString::fromLocal8Bit(paths).split(QDir::listSeparator(), Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) << ProgramFolder();
    for (const QString& folder : folders)
        AddKeys(folder + QStringLiteral("/platforms"), keys);
    return keys;
}

std::optional<std::string> DisplayProblem(const std::vector<std::string>& args, const SToolkitEnvironment& env,
                                          const std::set<std::string>& installed)
{
    const SToolkitChoice choice = ReadToolkitChoice(args, env);
    // The usual shell without a display gets the usual answer.
    const bool noDisplayAtAll = choice.defaultList && Empty(choice.display) && Empty(env.display) &&
                                Empty(env.waylandDisplay);
    // Grows by one reason for each platform that fails, joined with "; ".
    std::string reasons;
    const auto add = [&reasons](const std::string& reason) { reasons += (reasons.empty() ? "" : "; ") + reason; };
    for (const SToolkitPlatform& platform : choice.platforms) {
        if (installed.count(platform.name) == 0) {
            add("the toolkit has no platform \"" + platform.name + "\"");
            continue;
        }
        if (platform.name == "xcb") {
            // An empty name is no name to Xlib: it takes DISPLAY then.
            std::string display = choice.display.value_or("");
            if (display.empty())
                display = env.display.value_or("");
            std::string reason;
            // An empty name is reported without an attempt to open it.
            if (display.empty())
                add("DISPLAY is empty");
            else if (!CanOpenX11Display(display, &reason))
                add(reason);
            else
                return std::nullopt;
            continue;
        }
        // A prefix test, so names such as "wayland-egl" are covered too.
        if (platform.name.rfind("wayland", 0) == 0) {
            std::string reason;
            if (WaylandAnswers(env, &reason))
                return std::nullopt;
            add(reason);
            continue;
        }
        // An installed platform of another kind needs no test here, and those after it in the list
        // are not looked at.
        return std::nullopt;
    }
    // Reached only when no platform passed; the short answer then replaces the reasons gathered
    // for each one.
    if (noDisplayAtAll)
        return std::string("DISPLAY and WAYLAND_DISPLAY are empty");
    // With no platform in the list the loop adds no reason, so the message is made from the list's
    // text.
    if (choice.platforms.empty())
        return "the platform \"" + choice.listText + "\" names none";
    return reasons;
}

std::optional<std::string> DisplayProblem(const std::vector<std::string>& args)
{
    const SToolkitEnvironment env = SToolkitEnvironment::Current();
    // The environment is read once and used for both the plugin folder and the check, so the two
    // choices agree.
    return DisplayProblem(args, env, InstalledPlatforms(ReadToolkitChoice(args, env).pluginPath));
}
