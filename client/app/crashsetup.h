#pragma once
// The client's crash handler: settings from "QVVeyra.ini" and the report "QVVeyra.dmp" in
// the given folder, whatever the program file is called (platform/crash does the rest:
// dump 0 or another code writes nothing, a report ends the process with 255).

#include <string>

bool InstallClientCrashHandler(const std::string& folder);
