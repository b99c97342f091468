#pragma once
// How the toolkit (Qt 6) picks its platform at start, read from the command line and the
// environment as it reads them, before it starts.
//
// The platform list: by default "xcb", with "wayland" tried first when WAYLAND_DISPLAY is
// set (even empty) or XDG_SESSION_TYPE is "wayland"; QT_QPA_PLATFORM, when not empty,
// replaces it, and a -platform option replaces both. The list is tried in order (";"
// separates entries, empty ones are skipped, ":" begins an entry's options, names have no
// case); the first platform that starts is taken, and none starting is an abort.
//
// The command line is read in the toolkit's two passes over it. The first takes
// -platform, -platformpluginpath, -platformtheme, -qwindowgeometry, -qwindowtitle and
// -qwindowicon, and while the platform named so far begins with "xcb" also -geometry,
// -title and -icon, each with the next argument as its value whatever it is (a last option
// has none). The X11 platform's pass then takes, from what is left, -display, -name and
// -visual with a value (not as the last argument), and -nograb and -dograb. In both passes
// "--name" is "-name"; "-name=value" is no option at all.

#include <optional>
#include <string>
#include <vector>

// The environment the choice reads; a member without a value is not set.
struct SToolkitEnvironment {
    std::optional<std::string> platform;     // QT_QPA_PLATFORM
    std::optional<std::string> pluginPath;   // QT_QPA_PLATFORM_PLUGIN_PATH
    std::optional<std::string> display;      // DISPLAY
    std::optional<std::string> waylandDisplay;
    std::optional<std::string> sessionType;  // XDG_SESSION_TYPE

    // This process's environment.
    static SToolkitEnvironment Current();
};

struct SToolkitPlatform {
    std::string name;    // lower case, for the plugin's key
    std::string given;   // the entry as written, with its options
};

struct SToolkitChoice {
    // The text the list came from, and whether the toolkit's default made it.
    std::string listText;
    bool defaultList = true;
    std::vector<SToolkitPlatform> platforms;   // in the order tried
    std::string pluginPath;                    // an extra folder of platform plugins; empty: none
    std::optional<std::string> display;        // the X11 platform's -display; none or empty: DISPLAY
};

[[nodiscard]] SToolkitChoice ReadToolkitChoice(const std::vector<std::string>& args, const SToolkitEnvironment& env);
