#pragma once
// Runs the built record writer program (HOSTRECORD_PATH, given by the test target) with
// these arguments and waits for it: its exit status, -1 when it did not start, did not exit
// normally or ran past a minute (then it is killed). What it wrote goes to the test's log.

#include <string>
#include <vector>

#include "testsupport/tiedprocess.h"

#ifndef HOSTRECORD_PATH
#error "HOSTRECORD_PATH must name the built record writer"
#endif

inline int RunHostRecord(std::vector<std::string> args)
{
    args.insert(args.begin(), HOSTRECORD_PATH);
    TiedProcess writer(args);
    return writer.Started() ? ExitCodeOf(writer.Wait(60000)) : -1;
}
