#pragma once
// The client's command line: the text forwarded to running clients and the start-up options
// the main window reads.
//
// Forwarded commands: an argument beginning with "-" or "/" is an option, its word compared
// case-sensitively. "run P" adds "rP\n", "select L" adds "dL\n", "stop" "s\n", "exit" "x\n",
// "veskon" "n\n", "veskoff" "f\n"; "id X" sets the leading line "iX\n" (the last one wins,
// and it is no command by itself). An option whose value is missing is ignored, as is
// anything else. The text is cut to kForwardedTextLimit bytes, never inside a UTF-8
// character.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "client/mainwnd/mainwndstate.h"

inline constexpr std::size_t kForwardedTextLimit = 4095;

// The arguments after the program name.
std::vector<std::string> ClientArguments(int argc, char** argv);

// The forwarded text; empty when the command line holds no command.
std::string BuildForwardedText(const std::vector<std::string>& args);

// The longest prefix of at most `limit` bytes that does not end inside a UTF-8 sequence.
std::string_view CutAtCharacter(std::string_view text, std::size_t limit);

// "-x N", "-y N" (case-sensitive, atol), "-minimized", "-config F", "-id X" (without case);
// "/" as well as "-".
SStartupOptions ReadStartupOptions(const std::vector<std::string>& args);

// -h, -help, --help or /? anywhere on the command line.
bool WantsHelp(const std::vector<std::string>& args);

// The options and what they do, for --help.
const char* ClientUsageText();

// The options of the command line the client does not know, as typed, in order. Known are
// the forwarded commands, the start-up options, the registration switches (Regserver,
// Unregserver, Unregister with their PerUser forms, Embedding, Automation, without case),
// help and the toolkit's own options ("-" or "--"; "-name=value" only where the toolkit takes
// it: -style, -stylesheet, -qmljsdebugger). A known option's value is not taken for an option.
std::vector<std::string> UnknownOptions(const std::vector<std::string>& args);
