#pragma once
// Which listening interfaces can ever listen: the listener binds a dotted IPv4 address
// (four decimal parts) and a port of 0..65535 (0: the system picks one). Anything else is
// refused for good; an interface that passes may still fail for a time (its port taken,
// its address not yet up) and is tried again.
//
// Threads: any thread; pure functions.

#include <optional>
#include <string>
#include <string_view>

#include "server/config/camconfig.h"

bool IsDottedIPv4(std::string_view text);

// Why the interface can never listen ("address \"localhost\" is not a dotted IPv4 address",
// "port 70000 is outside 0..65535"); none when it can. The address is quoted through
// LineText.
std::optional<std::string> InterfaceNeverListens(const CInterfaceConfig& item);
