#include "platform/com/activation.h"
#include "platform/com/builtinps.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/textconv.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/serveractivator.h"
#include "platform/host/serverinfo.h"
#include "platform/registry/registry.h"

namespace {

thread_local ULONG t_initCount = 0;

struct LoadedModule {
    void* handle = nullptr;
    PfnDllGetClassObject getClassObject = nullptr;
    PfnDllCanUnloadNow canUnloadNow = nullptr;
    int callsInProgress = 0;   // a module in a call is never unloaded
};

struct Registration {
    CLSID clsid;
    ComPtr<IUnknown> object;
};

// Process-wide state. Recursive, because a module's static constructors run inside
// dlopen and may themselves activate classes on the same thread.
struct ComState {
    std::recursive_mutex lock;
    std::map<std::string, LoadedModule> modules;   // by resolved path
    std::map<DWORD, Registration> registrations;   // by cookie
    DWORD nextCookie = 1;
};

// Never destroyed: modules and registered objects may outlive static destruction.
ComState& State()
{
    static ComState* state = new ComState;
    return *state;
}

bool IsInproc(DWORD ctx)
{
    return (ctx & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) != 0;
}

ComPtr<IUnknown> FindRegistered(REFCLSID clsid)
{
    ComState& s = State();
    std::lock_guard lock(s.lock);
    for (auto& [cookie, reg] : s.registrations)
        if (reg.clsid == clsid)
            return reg.object;
    return nullptr;
}

// Loads (or finds) the module at an absolute path and marks it as in a call.
HRESULT AcquireModule(const std::string& path, std::string& key, PfnDllGetClassObject& getClassObject)
{
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return CO_E_DLLNOTFOUND;
    struct stat st{};
    if (::stat(resolved, &st) != 0)
        return CO_E_DLLNOTFOUND;
    if (!S_ISREG(st.st_mode))
        return CO_E_ERRORINDLL;
    key = resolved;

    ComState& s = State();
    std::lock_guard lock(s.lock);
    auto it = s.modules.find(key);
    if (it == s.modules.end()) {
        void* handle = dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return CO_E_ERRORINDLL;
        auto get = reinterpret_cast<PfnDllGetClassObject>(dlsym(handle, "DllGetClassObject"));
        if (!get) {
            dlclose(handle);
            return CO_E_ERRORINDLL;
        }
        LoadedModule m;
        m.handle = handle;
        m.getClassObject = get;
        m.canUnloadNow = reinterpret_cast<PfnDllCanUnloadNow>(dlsym(handle, "DllCanUnloadNow"));
        it = s.modules.emplace(key, m).first;
    }
    ++it->second.callsInProgress;
    getClassObject = it->second.getClassObject;
    return S_OK;
}

void ReleaseModule(const std::string& key)
{
    ComState& s = State();
    std::lock_guard lock(s.lock);
    auto it = s.modules.find(key);
    if (it != s.modules.end())
        --it->second.callsInProgress;
}

HRESULT ClassObjectFromRegistry(REFCLSID clsid, REFIID riid, LPVOID* ppv)
{
    CRegKey key;
    if (key.Open(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidToString16(clsid) + u"\\InprocServer32", KEY_READ) !=
        ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    std::u16string path16;
    if (key.QueryStringValue(nullptr, path16) != ERROR_SUCCESS)
        return CO_E_DLLNOTFOUND;
    key.Close();
    // Only absolute paths: a relative name would be searched for in the working folder
    // and the library path, where anyone could have put a file of that name.
    const std::string path = Utf16ToUtf8(path16);
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        return CO_E_DLLNOTFOUND;

    std::string moduleKey;
    PfnDllGetClassObject getClassObject = nullptr;
    HRESULT hr = AcquireModule(path, moduleKey, getClassObject);
    if (FAILED(hr))
        return hr;
    hr = com_detail::Guard([&] { return getClassObject(clsid, riid, ppv); });
    ReleaseModule(moduleKey);
    if (SUCCEEDED(hr) && !*ppv)
        hr = E_UNEXPECTED;
    return hr;
}

}   // namespace

HRESULT CoInitialize(LPVOID reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID /*reserved*/, DWORD /*coInit*/)
{
    return ++t_initCount == 1 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (t_initCount > 0)
        --t_initCount;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, LPVOID serverInfo, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    HRESULT hr = REGDB_E_CLASSNOTREG;
    if (IsInproc(clsContext)) {
        if (ComPtr<IUnknown> registered = FindRegistered(clsid))
            return registered->QueryInterface(riid, ppv);
        if (clsid == CLSID_BuiltinPS)
            return GetBuiltinPSFactory(riid, ppv);
        hr = ClassObjectFromRegistry(clsid, riid, ppv);
    }
    // A class not served in process goes to the program's server activator when the caller
    // asked for a server only, or named the computer. A call that also takes in-process
    // classes (CLSCTX_ALL, probes for installed components) without naming a computer does
    // not reach out to a server for a class that is simply not installed.
    const bool servers = (clsContext & (CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)) != 0;
    if (hr == REGDB_E_CLASSNOTREG && servers && (!IsInproc(clsContext) || serverInfo)) {
        if (const ServerActivator activator = com_exports::GetServerActivator()) {
            const auto* info = static_cast<const COSERVERINFO*>(serverInfo);
            const char16_t* computer = info && info->pwszName ? info->pwszName : u"";
            hr = com_detail::Guard([&] { return activator(clsid, computer, riid, ppv); });
            if (FAILED(hr))
                *ppv = nullptr;
        }
    }
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, clsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    hr = com_detail::Guard([&] { return factory->CreateInstance(outer, riid, ppv); });
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN object, DWORD /*clsContext*/, DWORD /*flags*/, DWORD* cookie)
{
    if (!object || !cookie)
        return E_INVALIDARG;
    *cookie = 0;
    return com_detail::Guard([&] {
        ComState& s = State();
        std::lock_guard lock(s.lock);
        for (auto& [c, reg] : s.registrations)
            if (reg.clsid == clsid)
                return CO_E_OBJISREG;
        const DWORD id = s.nextCookie++;
        s.registrations.emplace(id, Registration{clsid, ComPtr<IUnknown>(object)});
        *cookie = id;
        return S_OK;
    });
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    ComPtr<IUnknown> released;   // released after the lock is left
    {
        ComState& s = State();
        std::lock_guard lock(s.lock);
        auto it = s.registrations.find(cookie);
        if (it == s.registrations.end())
            return E_INVALIDARG;
        released = std::move(it->second.object);
        s.registrations.erase(it);
    }
    return S_OK;
}

void CoFreeUnusedLibraries()
{
    std::vector<void*> unload;
    {
        ComState& s = State();
        std::lock_guard lock(s.lock);
        for (auto it = s.modules.begin(); it != s.modules.end();) {
            LoadedModule& m = it->second;
            if (m.callsInProgress == 0 && m.canUnloadNow &&
                com_detail::Guard([&] { return m.canUnloadNow(); }) == S_OK) {
                unload.push_back(m.handle);
                it = s.modules.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock: the modules' static destructors may call back into COM.
    for (void* h : unload)
        dlclose(h);
}
