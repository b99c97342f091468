#pragma once
// The built component, loaded the way a program loads it (absolute path, RTLD_NOW |
// RTLD_LOCAL), and small readers of HKEY_CLASSES_ROOT. The component stays loaded for the
// rest of the test process, as the activation cache keeps it too.

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/com/unknwn.h"
#include "platform/registry/registry.h"

struct MhcfgComponent {
    void* handle = nullptr;
    PfnDllGetClassObject getClassObject = nullptr;
    PfnDllCanUnloadNow canUnloadNow = nullptr;
    PfnDllRegisterServer registerServer = nullptr;
    PfnDllUnregisterServer unregisterServer = nullptr;

    // True when the file loads and has all four entry points.
    bool Load()
    {
        if (!handle)
            handle = dlopen(Path().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        getClassObject = reinterpret_cast<PfnDllGetClassObject>(dlsym(handle, "DllGetClassObject"));
        canUnloadNow = reinterpret_cast<PfnDllCanUnloadNow>(dlsym(handle, "DllCanUnloadNow"));
        registerServer = reinterpret_cast<PfnDllRegisterServer>(dlsym(handle, "DllRegisterServer"));
        unregisterServer = reinterpret_cast<PfnDllUnregisterServer>(dlsym(handle, "DllUnregisterServer"));
        return getClassObject && canUnloadNow && registerServer && unregisterServer;
    }

    // The component's absolute path with links resolved, as the module reports its own file.
    static std::string Path()
    {
        char resolved[PATH_MAX];
        return realpath(MHCFG_COMPONENT_PATH, resolved) ? resolved : MHCFG_COMPONENT_PATH;
    }
};

inline bool KeyExists(const std::u16string& key)
{
    CRegKey k;
    return k.Open(HKEY_CLASSES_ROOT, key, KEY_READ) == LONG(ERROR_SUCCESS);
}

// The text value, "<no key>" or "<no value>".
inline std::u16string ClassesValue(const std::u16string& key, const char16_t* name = u"")
{
    CRegKey k;
    if (k.Open(HKEY_CLASSES_ROOT, key, KEY_READ) != LONG(ERROR_SUCCESS))
        return u"<no key>";
    std::u16string v;
    if (k.QueryStringValue(name, v) != LONG(ERROR_SUCCESS))
        return u"<no value>";
    return v;
}
