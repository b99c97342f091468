#pragma once
// Self-registration of an in-process component by its file: both programs register the
// components they need from <program folder>/mh/ when activation cannot find them.
//
// Threads: any thread; the module's DllRegisterServer runs on the caller's.

#include <string>

// Loads the module by its absolute path (a relative path is never searched for), calls its
// DllRegisterServer and unloads it again. True when the call returned a non-negative
// HRESULT; `error` tells why not ("dlopen: ...", "DllRegisterServer: 0x80004005").
bool RegisterComponentModule(const std::string& modulePath, std::string& error);
