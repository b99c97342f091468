#pragma once
// "Load demo settings": "demo.ini" in the program folder, section "demo", merged into the
// settings. The server is appended unless that exact text is listed already; a host camera
// binding is appended only when its device, camera name and moniker are all given and no
// binding has that moniker yet. The host-link switches are replaced. A missing file or key
// gives the defaults below.
//
// Threads: any thread.

#include <string>

#include "client/settings/settingsmodel.h"

inline constexpr char kDemoFileName[] = "demo.ini";
inline constexpr char kDemoSection[] = "demo";
// The demo server: on this machine, at the server's usual port.
inline constexpr char kDemoServer[] = "127.0.0.1:2221";

void LoadDemoSettings(CClientSettings& settings, const std::string& iniPath);
