/*
 * Turns the program's arguments into a list and reads it in separate scans: one builds the text
 * for running clients, one fills the start-up options, one looks for a help request and one
 * collects what is left unknown. The scans share ClientOptionWord and keep no state between calls.
 * Where an option takes a value, the scan that knows it steps its index past the value. Each scan
 * has its own list of words, so a new option has to be added to its reader and to UnknownOptions,
 * or it is reported as unknown.
 */
#include "client/app/commandline.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <iterator>

namespace {

// The option word of an argument, or nothing when it is no option.
bool ClientOptionWord(const std::string& arg, std::string_view& word)
{
    // The empty test comes first because an empty argument has no first character to look at.
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/'))
        return false;
    // The word is a view into arg, so arg must outlive it. Just one character is dropped: "--help"
    // leaves "-help", and a lone "-" leaves an empty word that still counts as an option.
    word = std::string_view(arg).substr(1);
    return true;
}

}  // namespace

std::vector<std::string> ClientArguments(int argc, char** argv)
{
    std::vector<std::string> args;
    // A null entry becomes an empty string, since building a std::string from a null pointer is
    // undefined.
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return args;
}

std::string_view CutAtCharacter(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    // text is longer than limit here, so text[limit], the first byte cut off, can be read. With
    // limit 4 and "abc" followed by the bytes C3 A9, text[4] is A9, a continuation byte; end moves
    // to 3, where C3 stops it, and "abc" is returned.
    std::size_t end = limit;
    // Step back over continuation bytes to the lead byte of the character the limit cuts.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string BuildForwardedText(const std::vector<std::string>& args)
{
    // Kept apart from the commands so that it leads wherever "-id" stands: "-run a -id b" gives
    // "ib\nra\n".
    std::string idLine;
    std::string commands;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view word;
        if (!ClientOptionWord(args[i], word))
            continue;
        const bool hasValue = i + 1 < args.size();
        // Taking the value with ++i keeps it from being read as an option itself: "-run -stop"
        // gives the single line "r-stop\n". Without a value the word falls through the chain and
        // matches nothing.
        if (word == "run" && hasValue)
            commands += "r" + args[++i] + "\n";
        else if (word == "select" && hasValue)
            commands += "d" + args[++i] + "\n";
        else if (word == "id" && hasValue)
            idLine = "i" + args[++i] + "\n";
        else if (word == "stop")
            commands += "s\n";
        else if (word == "exit")
            commands += "x\n";
        else if (word == "veskon")
            commands += "n\n";
        else if (word == "veskoff")
            commands += "f\n";
    }
    // Tests the commands alone, so an identifier without a command yields no text.
    if (commands.empty())
        return {};
    // The identifier line stands first, so the cut takes from the last commands before it reaches
    // the identifier.
    return std::string(CutAtCharacter(idLine + commands, kForwardedTextLimit));
}

SStartupOptions ReadStartupOptions(const std::vector<std::string>& args)
{
    SStartupOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view word;
        if (!ClientOptionWord(args[i], word))
            continue;
        // A string_view does not promise a terminator, which strcasecmp needs, hence the copy.
        const std::string name(word);
        const bool hasValue = i + 1 < args.size();
        // The value is consumed before it is looked at, so "-x -5" gives -5. strtol stops at the
        // first character that is no digit: "12px" gives 12, and text without a leading number
        // gives 0.
        if (name == "x" && hasValue)
            options.x = static_cast<int>(std::strtol(args[++i].c_str(), nullptr, 10));
        else if (name == "y" && hasValue)
            options.y = static_cast<int>(std::strtol(args[++i].c_str(), nullptr, 10));
        else if (::strcasecmp(name.c_str(), "minimized") == 0)
            options.minimized = true;
        else if (::strcasecmp(name.c_str(), "config") == 0 && hasValue)
            options.config = args[++i];
        else if (::strcasecmp(name.c_str(), "id") == 0 && hasValue)
            options.id = args[++i];
    }
    return options;
}

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // Equal sizes are required first, so that a prefix is no match and strncasecmp stays inside
    // both views.
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

template <typename Names>
bool AnyOf(std::string_view word, const Names& names, bool noCase)
{
    return std::any_of(std::begin(names), std::end(names),
                       [&](std::string_view name) { return noCase ? EqualsNoCase(word, name) : word == name; });
}

// A braced list cannot be deduced as the template's Names, so this overload takes it. The explicit
// template argument selects the template; a plain call would come back here without end.
bool AnyOf(std::string_view word, std::initializer_list<std::string_view> names, bool noCase)
{
    return AnyOf<std::initializer_list<std::string_view>>(word, names, noCase);
}

bool IsHelpWord(std::string_view word)
{
    // "-help" is what ClientOptionWord leaves of "--help".
    return word == "h" || word == "help" || word == "-help" || word == "?";
}

// The toolkit's options of the application, the GUI and the X11 platform, with "-" or "--".
constexpr std::string_view kToolkitWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "session", "display", "geometry", "name", "title", "visual",
    "style", "stylesheet"};
constexpr std::string_view kToolkitAlone[] = {"reverse", "widgetcount", "sync", "nograb", "dograb"};
// The only ones the toolkit also takes as "-name=value"; it passes "-platform=x" over.
constexpr std::string_view kToolkitJoined[] = {"style", "stylesheet", "qmljsdebugger"};

}  // namespace

bool WantsHelp(const std::vector<std::string>& args)
{
    // Values are not stepped over here, so "-run -h" asks for help too.
    for (const std::string& arg : args) {
        std::string_view word;
        if (ClientOptionWord(arg, word) && IsHelpWord(word))
            return true;
    }
    return false;
}

const char* ClientUsageText()
{
    return "Usage: QVVeyra [options]\n"
           "\n"
           "Start-up options (\"-\" or \"/\"):\n"
           "  -minimized           start minimised (in the tray when the settings say so)\n"
           "  -config <file>       use this settings file instead of the default ones\n"
           "  -id <identifier>     take only the forwarded commands addressed to this identifier\n"
           "  -x <x>, -y <y>       the window's position\n"
           "\n"
           "Commands for the running clients of this user (no window starts; status 0 when\n"
           "a client took the command, 1 when none did; -id picks one):\n"
           "  -run <program>       run the program of that name\n"
           "  -select <camera>     select the camera \"<camera> by <COMPUTER>\"\n"
           "  -stop                stop the running program\n"
           "  -exit                close the client\n"
           "  -veskon, -veskoff    switch automatic tracking on or off\n"
           "\n"
           "Registration of the automation class QVVeyra.Application:\n"
           "  -Regserver, -RegserverPerUser, -Unregserver, -UnregserverPerUser,\n"
           "  -Unregister, -UnregisterPerUser\n"
           "\n"
           "  -h, --help           this text\n"
           "\n"
           "The client needs a display (DISPLAY or WAYLAND_DISPLAY); the toolkit's own\n"
           "options (-platform, -display, -style...) are taken as well.\n";
}

std::vector<std::string> UnknownOptions(const std::vector<std::string>& args)
{
    std::vector<std::string> unknown;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view word;
        if (!ClientOptionWord(args[i], word))
            continue;
        const bool hasValue = i + 1 < args.size();
        // The case rules follow the readers: "-CONFIG" is known, "-X" is not. A word whose value
        // is missing still counts as known, though its reader ignores it.
        if (AnyOf(word, {"run", "select", "x", "y"}, false) || AnyOf(word, {"config", "id"}, true)) {
            if (hasValue)
                ++i;
            continue;
        }
        if (AnyOf(word, {"stop", "exit", "veskon", "veskoff"}, false) || IsHelpWord(word) ||
            AnyOf(word,
                  {"minimized", "Regserver", "RegserverPerUser", "Unregserver", "UnregserverPerUser", "Unregister",
                   "UnregisterPerUser", "Embedding", "Automation"},
                  true))
            continue;
        // Toolkit options are recognised with a dash only, so "/style" ends up in the unknown
        // list.
        if (args[i][0] == '-') {
            std::string_view toolkit = word;
            if (!toolkit.empty() && toolkit[0] == '-')
                toolkit.remove_prefix(1);
            // "-style=fusion" splits at 5 and "style" is found among the joined names.
            // "-platform=xcb" has an equals sign but is not among them, so it is reported.
            const std::size_t equals = toolkit.find('=');
            if (equals == std::string_view::npos && AnyOf(toolkit, kToolkitWithValue, false)) {
                if (hasValue)
                    ++i;
                continue;
            }
            if (equals != std::string_view::npos && AnyOf(toolkit.substr(0, equals), kToolkitJoined, false))
                continue;
            if (equals == std::string_view::npos && AnyOf(toolkit, kToolkitAlone, false))
                continue;
        }
        unknown.push_back(args[i]);
    }
    return unknown;
}
