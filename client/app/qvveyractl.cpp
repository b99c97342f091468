// qvveyractl: calls the automation methods of the newest running QVVeyra of this user.
//
//   qvveyractl <command> [<command> ...]
//   qvveyractl                      (commands from standard input, one per line)
//
// Commands (the method names, without case): "Select <label>", "RunProg <name>", "StopProg",
// "Exit". On the command line a command's argument is the next argument; on standard input
// the rest of the line. Every call runs on one automation object, which lives until the
// program ends; after Exit the client then closes. Select and RunProg print TRUE or FALSE.
//
// Exit status: 0 when every call was made and answered TRUE where it answers; 2 when one
// answered FALSE; 1 when no client runs or a call failed; 64 for a wrong command line.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "client/app/automationlink.h"

namespace {

struct SCommand {
    DISPID dispid = 0;
    std::optional<std::string> argument;
};

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The method of a word and whether it takes an argument.
std::optional<std::pair<DISPID, bool>> Method(const std::string& word)
{
    const std::string lower = Lower(word);
    if (lower == "select")
        return std::make_pair(DISPID(kIdSelect), true);
    if (lower == "runprog")
        return std::make_pair(DISPID(kIdRunProg), true);
    if (lower == "stopprog")
        return std::make_pair(DISPID(kIdStopProg), false);
    if (lower == "exit")
        return std::make_pair(DISPID(kIdExit), false);
    return std::nullopt;
}

int Usage(const std::string& why)
{
    std::fprintf(stderr,
                 "qvveyractl: %s\nusage: qvveyractl Select <label> | RunProg <name> | StopProg | Exit ...\n",
                 why.c_str());
    return 64;
}

// Runs one command; the status it contributes.
int Run(CAutomationClient& client, const SCommand& command)
{
    const std::optional<SAutomationReply> reply = client.Call(command.dispid, command.argument);
    if (!reply) {
        std::fprintf(stderr, "qvveyractl: the client did not answer\n");
        return 1;
    }
    if (FAILED(reply->hr)) {
        std::fprintf(stderr, "qvveyractl: the call failed (0x%08X)\n", static_cast<unsigned>(reply->hr));
        return 1;
    }
    if (command.dispid == kIdSelect || command.dispid == kIdRunProg) {
        std::printf("%s\n", reply->value ? "TRUE" : "FALSE");
        std::fflush(stdout);
        return reply->value ? 0 : 2;
    }
    return 0;
}

int Worse(int a, int b)
{
    if (a == 1 || b == 1)
        return 1;
    return a > b ? a : b;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<SCommand> commands;
    for (int i = 1; i < argc; ++i) {
        const std::optional<std::pair<DISPID, bool>> method = Method(argv[i]);
        if (!method)
            return Usage(std::string("unknown command \"") + argv[i] + "\"");
        SCommand command{method->first, std::nullopt};
        if (method->second) {
            if (i + 1 >= argc)
                return Usage(std::string(argv[i]) + " needs an argument");
            command.argument = argv[++i];
        }
        commands.push_back(std::move(command));
    }

    const std::string socket = NewestAutomationSocket();
    if (socket.empty()) {
        std::fprintf(stderr, "qvveyractl: no QVVeyra of this user is running\n");
        return 1;
    }
    std::string error;
    std::unique_ptr<CAutomationClient> client = CAutomationClient::Connect(socket, &error);
    if (!client) {
        std::fprintf(stderr, "qvveyractl: %s\n", error.c_str());
        return 1;
    }

    int status = 0;
    if (argc > 1) {
        for (const SCommand& command : commands)
            status = Worse(status, Run(*client, command));
        return status;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const std::size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::optional<std::pair<DISPID, bool>> method = Method(word);
        if (!method) {
            std::fprintf(stderr, "qvveyractl: unknown command \"%s\"\n", word.c_str());
            status = Worse(status, 64);
            continue;
        }
        SCommand command{method->first, std::nullopt};
        if (method->second)
            command.argument = space == std::string::npos ? std::string() : line.substr(space + 1);
        status = Worse(status, Run(*client, command));
    }
    return status;
}
