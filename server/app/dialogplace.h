#pragma once
// Where the server's dialogs keep their places: one key per dialog under HKEY_CURRENT_USER,
// "Software\Quorvel\Veyra\Server\DlgPos\<name>" (platform/ui/dialogplace.h reads and
// writes them).
//
// Threads: any thread.

#include <string>

#include "platform/ui/dialogplace.h"

// "Software\Quorvel\Veyra\Server\DlgPos\" + name.
std::u16string DialogPlaceKey(const std::u16string& name);
