#include "server/app/componentcheck.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/base/paths.h"
#include "platform/com/activation.h"

ConfigComponentCheck::ConfigComponentCheck(std::string programFolder)
    : m_modulePath(JoinPath(JoinPath(programFolder, "mh"), "mhcfg.so"))
{
}

bool ConfigComponentCheck::CanCreateConfigRoot()
{
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(u"Configuration.ConfigRoot", &clsid)))
        return false;
    IUnknown* object = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object))) ||
        object == nullptr)
        return false;
    object->Release();
    return true;
}

bool ConfigComponentCheck::RegisterConfigComponent()
{
    m_lastError.clear();
    return RegisterComponentModule(m_modulePath, m_lastError);
}

bool RegisterComponentModule(const std::string& modulePath, std::string& error)
{
    if (modulePath.empty() || modulePath.front() != '/') {
        error = "not an absolute path: " + modulePath;
        return false;
    }
    void* module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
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
