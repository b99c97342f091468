/*
 * Lets a component register itself by loading its file just long enough to call its entry point,
 * and turns the step that failed into text.
 */
#include "platform/com/moduleregister.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/base/hresult.h"

bool RegisterComponentModule(const std::string& modulePath, std::string& error)
{
    if (modulePath.empty() || modulePath.front() != '/') {
        error = "not an absolute path: " + modulePath;
        return false;
    }
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of the registration.
    void* module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // Read once and kept, because dlerror clears its message when called.
        const char* why = ::dlerror();
        error = std::string("dlopen: ") + (why ? why : modulePath);
        return false;
    }
    using RegisterFn = HRESULT (*)();
    auto registerServer = reinterpret_cast<RegisterFn>(::dlsym(module, "DllRegisterServer"));
    bool ok = false;
    if (registerServer == nullptr) {
        error = "no DllRegisterServer in " + modulePath;
    } else {
        const HRESULT hr = registerServer();
        ok = SUCCEEDED(hr);
        if (!ok) {
            char text[64];
            std::snprintf(text, sizeof text, "DllRegisterServer: 0x%08X", static_cast<unsigned>(hr));
            error = text;
        }
    }
    ::dlclose(module);
    return ok;
}
