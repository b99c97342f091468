#pragma once
// Names of a key's subkeys or values from one read of the root, for CRegKey.

#include <string>
#include <vector>

#include "platform/base/wintypes.h"

struct RegKeyHandle;
using HKEY = RegKeyHandle*;

[[nodiscard]] LONG RegListNames(HKEY key, bool subKeys, std::vector<std::u16string>& names);
