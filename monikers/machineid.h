#pragma once
// The local machine id: "{" + the first adapter's hardware address as upper-case hex bytes
// joined by "-" + "}", for example {00-1A-2B-3C-4D-5E}. Adapters are taken in the system's
// order, loopback left out; an adapter without address bytes is skipped, and with none left
// the id is empty. Computed once per process (also when it came out empty), under a lock, so
// concurrent first calls ask the system once. Any thread.

#include <functional>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

// The id of a list of adapter addresses, by the rule above.
std::u16string FormatMachineId(const std::vector<std::vector<BYTE>>& adapters);

// The process's id; a copy of the cached text.
std::u16string GetLocalMachineId();

// Test seam: the adapter list comes from source (false: the list cannot be read) and the
// cached id is forgotten. A null source goes back to the system. Not for production code;
// not thread-safe against concurrent GetLocalMachineId.
using MachineAddressSource = std::function<bool(std::vector<std::vector<BYTE>>& adapters)>;
void SetMachineAddressSourceForTesting(MachineAddressSource source);
