/*
 * Foretells the toolkit's platform list, plugin folder and X display from plain strings, without
 * starting the toolkit. Current() copies the environment once, and ReadToolkitChoice works from
 * that copy alone, so it can be given any environment. The list begins as the default, gives way
 * to the environment and then to the arguments, and is split into entries only when the first pass
 * is over. Words the first pass does not take are handed on, in order, to the second.
 */
#include "client/app/toolkitchoice.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

// Keeps a variable that is set but empty apart from one that is not set; DefaultList depends on
// the difference.
std::optional<std::string> Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// "--name" reads as "-name"; other words stay.
std::string OptionWord(const std::string& arg)
{
    // Only one dash is dropped, so "--" becomes "-" and "---x" becomes "--x".
    if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-')
        return arg.substr(1);
    return arg;
}

std::string DefaultList(const SToolkitEnvironment& env)
{
    const bool wayland = env.waylandDisplay.has_value() || env.sessionType.value_or("") == "wayland";
    return wayland ? "wayland;xcb" : "xcb";
}

std::vector<SToolkitPlatform> SplitList(const std::string& text)
{
    std::vector<SToolkitPlatform> platforms;
    std::size_t start = 0;
    // The loop also runs with start at the very end: "xcb;" gives "xcb", then an empty entry at 4
    // that is skipped, and start becomes 5.
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string entry = text.substr(start, end - start);
        if (!entry.empty()) {
            // Without a ':' the whole entry is the name. "XCB:a=1" gives the name "xcb" and keeps
            // "XCB:a=1" as given.
            std::string name = entry.substr(0, entry.find(':'));
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            platforms.push_back({name, entry});
        }
        start = end + 1;
    }
    return platforms;
}

}   // namespace

SToolkitEnvironment SToolkitEnvironment::Current()
{
    SToolkitEnvironment env;
    env.platform = Variable("QT_QPA_PLATFORM");
    env.pluginPath = Variable("QT_QPA_PLATFORM_PLUGIN_PATH");
    env.display = Variable("DISPLAY");
    env.waylandDisplay = Variable("WAYLAND_DISPLAY");
    env.sessionType = Variable("XDG_SESSION_TYPE");
    return env;
}

SToolkitChoice ReadToolkitChoice(const std::vector<std::string>& args, const SToolkitEnvironment& env)
{
    SToolkitChoice choice;
    choice.listText = DefaultList(env);
    if (env.platform && !env.platform->empty()) {
        choice.listText = *env.platform;
        choice.defaultList = false;
    }
    choice.pluginPath = env.pluginPath.value_or("");

    // The first pass: the platform's options.
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].empty() || args[i][0] != '-') {
            rest.push_back(args[i]);
            continue;
        }
        const std::string word = OptionWord(args[i]);
        // Asked anew for each option, because an earlier -platform may have changed the list. The
        // case counts here: "XCB" does not match.
        const bool xcbSoFar = choice.listText.rfind("xcb", 0) == 0;
        if (word == "-platform") {
            // As the last argument the option has no value and the list stays as it was.
            if (++i < args.size()) {
                choice.listText = args[i];
                choice.defaultList = false;
            }
        } else if (word == "-platformpluginpath") {
            if (++i < args.size())
                choice.pluginPath = args[i];
        } else if (word == "-platformtheme" || word == "-qwindowgeometry" || word == "-qwindowtitle" ||
                   word == "-qwindowicon" ||
                   (xcbSoFar && (word == "-geometry" || word == "-title" || word == "-icon"))) {
            ++i;
        } else {
            rest.push_back(args[i]);
        }
    }
    choice.platforms = SplitList(choice.listText);

    // The X11 platform's pass over what is left.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const std::string word = OptionWord(rest[i]);
        const bool valueFollows = i + 1 < rest.size();
        // A repeated -display replaces the one before it.
        if (word == "-display" && valueFollows)
            choice.display = rest[++i];
        else if ((word == "-name" || word == "-visual") && valueFollows)
            ++i;
    }
    return choice;
}
