#pragma once
// The import of the settings that earlier clients kept in the registry, under
// HKEY_LOCAL_MACHINE Software\Quorvel\Veyra\Client. It runs once at start, before the
// settings file is read, so the file wins over every member it holds; the registry only
// supplies the settings of a client without a file, and the window state below.
//
// The key and its sub-keys are opened for reading only and never created. A value that is
// missing or cannot be read leaves its member unchanged, except the resets the import
// makes itself: one binding "0.0.0.0", no servers, caption on, topmost off, no proxy.
// Programs and host cameras are appended.
//
// Threads: the GUI thread.

#include <optional>

#include "client/settings/settingsmodel.h"

// What the import fills besides the settings file's members: the main window's position
// and its context-menu switch.
struct SImportedWindowState {
    std::optional<int> x;
    std::optional<int> y;
    int mainWindowContextMenu = 1;
};

void ImportRegistrySettings(CClientSettings& settings, SImportedWindowState& window);
