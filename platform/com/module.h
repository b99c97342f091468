#pragma once
// The module lock count: live objects plus IClassFactory::LockServer locks. Every module
// (program or component) that links ptz_com has its own count, because a component's
// copy of ptz_com is private to it (components export only their Dll* entry points).
// Thread-safe; any thread may call.

#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

#include <string>

// Adds or removes one lock; the return value is the new count.
LONG ModuleLock();
LONG ModuleUnlock();
LONG ModuleLockCount();

// DllCanUnloadNow's answer: S_OK when the count is 0, S_FALSE otherwise.
HRESULT ModuleCanUnloadNow();

// Full path of the shared object or executable that holds this copy of ptz_com: for a
// component, the component's own file; empty when it cannot be found.
std::string CurrentModulePath();
