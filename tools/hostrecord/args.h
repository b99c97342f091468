#pragma once
// The command line of hostrecord, turned into the records it writes.
//
//   hostrecord [--channel NAME] [--rect L,T,R,B] [--mk TEXT] [--name TEXT] [--window ID]
//              [--wide] ACTION...
//   ACTION: press X Y | release X Y | drag X1 Y1 X2 Y2 | wheel DELTA
//
// Numbers are decimal (the window id also 0x hexadecimal), read without the locale.
// Defaults: channel "vesk", rectangle 0,0,640,480, window 0.

#include <string>
#include <vector>

#include "client/hostlink/mailslotrecord.h"

struct SHostRecordJob {
    std::string channel = "vesk";
    bool wide = false;
    std::vector<SMailslotRecord> records;
};

// The job, or false with the reason in *error.
bool ParseHostRecordArgs(const std::vector<std::string>& args, SHostRecordJob& job, std::string* error);
