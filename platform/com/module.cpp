#include "platform/com/module.h"

#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <cstdlib>

namespace {

std::atomic<LONG> g_lockCount{0};

}   // namespace

LONG ModuleLock()
{
    return g_lockCount.fetch_add(1, std::memory_order_acq_rel) + 1;
}

LONG ModuleUnlock()
{
    return g_lockCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
}

LONG ModuleLockCount()
{
    return g_lockCount.load(std::memory_order_acquire);
}

HRESULT ModuleCanUnloadNow()
{
    return ModuleLockCount() == 0 ? S_OK : S_FALSE;
}

std::string CurrentModulePath()
{
    // The address of a function of this file lies inside whichever image linked this
    // copy of the library, which is what dladdr reports.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&CurrentModulePath), &info) == 0 || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved))
        return resolved;
    return path;
}
