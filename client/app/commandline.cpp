#include "client/app/commandline.h"

#include <strings.h>

#include <cstdlib>

namespace {

// The option word of an argument, or nothing when it is no option.
bool ClientOptionWord(const std::string& arg, std::string_view& word)
{
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/'))
        return false;
    word = std::string_view(arg).substr(1);
    return true;
}

}  // namespace

std::vector<std::string> ClientArguments(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return args;
}

std::string_view CutAtCharacter(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // Step back over continuation bytes to the lead byte of the character the limit cuts.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string BuildForwardedText(const std::vector<std::string>& args)
{
    std::string idLine;
    std::string commands;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view word;
        if (!ClientOptionWord(args[i], word))
            continue;
        const bool hasValue = i + 1 < args.size();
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
    if (commands.empty())
        return {};
    return std::string(CutAtCharacter(idLine + commands, kForwardedTextLimit));
}

SStartupOptions ReadStartupOptions(const std::vector<std::string>& args)
{
    SStartupOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view word;
        if (!ClientOptionWord(args[i], word))
            continue;
        const std::string name(word);
        const bool hasValue = i + 1 < args.size();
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
