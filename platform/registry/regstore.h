#pragma once
// The files behind the registry's roots. HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE live
// in the machine folder, HKEY_CURRENT_USER in the user's folder, or all three in
// $QV_REGISTRY_DIR (platform/base/paths.h); the folder is looked up on every call.
//
// Beside each root's file lies a lock file. Reads take a shared flock, changes an
// exclusive one for the whole read-modify-write, and a change replaces the file by
// writing a temporary file in the same folder, syncing it and renaming it over the old
// one. A reader therefore sees the old or the new file, never a mix, and a writer that
// dies before the rename leaves the old file as it was. A file that does not parse is
// reported as ERROR_REGISTRY_CORRUPT and is never written over.
// Any thread may call; separate calls use separate lock descriptors, so threads of one
// process exclude each other as processes do.

#include <functional>
#include <memory>
#include <string>

#include "platform/base/wintypes.h"
#include "platform/registry/regbatch.h"
#include "platform/registry/regtree.h"

enum class RegRootId { Classes, LocalMachine, CurrentUser };

// Reads a root as a snapshot nobody changes; a missing file or folder is an empty root.
// lastWrite may be nullptr. The parsed tree of a root's file is kept and handed out again
// while the file holds the same bytes, so a read costs a file read, not a parse.
[[nodiscard]] LONG ReadRegRoot(RegRootId root, std::shared_ptr<const RegTree>& tree, FILETIME* lastWrite = nullptr);

// Reads a root under the exclusive lock and hands it to `change`, which returns a Win32
// code and sets `changed` when the tree must be written back. The folder is created when
// missing.
using RegChange = std::function<LONG(RegTree& tree, bool& changed)>;
[[nodiscard]] LONG ModifyRegRoot(RegRootId root, const RegChange& change);

// The root's file, for tests and messages.
std::string RegRootFilePath(RegRootId root);

// Test seam: runs after the temporary file is complete and synced, just before it
// replaces the root's file. nullptr removes it.
using RegWriteHook = void (*)(const char* tempPath);
void SetRegWriteHookForTests(RegWriteHook hook);
