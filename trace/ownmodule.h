#pragma once
// The module this copy of the trace library is linked into: the program itself or one of the
// shared objects the program loads (each links its own copy). Private to the trace library.

// A dlopen handle of that module, for dlinfo: the program's own handle when the library is
// linked into the program. The caller closes it with dlclose. Null when the module cannot be
// found.
void* OpenOwnModule();

// Makes sure the module stays mapped until the process exits, so a handler it registers at
// exit is neither run nor left dangling when the module is closed. The program is never
// unloaded; a shared object is marked not to be deleted on close. False when the mark could
// not be set.
[[nodiscard]] bool KeepOwnModuleUntilExit();
