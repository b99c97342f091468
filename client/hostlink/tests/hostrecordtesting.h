#pragma once
// Runs the built record writer program (HOSTRECORD_PATH, given by the test target) with
// these arguments and waits for it: its exit status, -1 when it did not start or did not
// exit normally.

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#ifndef HOSTRECORD_PATH
#error "HOSTRECORD_PATH must name the built record writer"
#endif

extern char** environ;

inline int RunHostRecord(std::vector<std::string> args)
{
    args.insert(args.begin(), HOSTRECORD_PATH);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, HOSTRECORD_PATH, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
