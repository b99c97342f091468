#include "trace/ownmodule.h"

#include <dlfcn.h>
#include <link.h>

namespace {

// Any object defined in this file lies inside the module that links it.
const char kOwnModuleAnchor = 0;

struct SOwnModule {
    const link_map* map = nullptr;
    bool isProgram = false;
};

SOwnModule FindOwnModule()
{
    Dl_info info {};
    link_map* map = nullptr;
    if (!dladdr1(&kOwnModuleAnchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map)
        return {};
    link_map* programMap = nullptr;
    if (void* program = dlopen(nullptr, RTLD_NOW)) {
        if (dlinfo(program, RTLD_DI_LINKMAP, &programMap) != 0)
            programMap = nullptr;
        dlclose(program);
    }
    return {map, map == programMap};
}

// A further reference to the module, found by the name it was loaded under; RTLD_NOLOAD
// keeps this from ever mapping a second file.
void* OpenOwnModuleWith(int extraFlags)
{
    const SOwnModule own = FindOwnModule();
    if (!own.map)
        return nullptr;
    if (own.isProgram)
        return dlopen(nullptr, RTLD_NOW);
    if (!own.map->l_name || !*own.map->l_name)
        return nullptr;
    return dlopen(own.map->l_name, RTLD_NOW | RTLD_NOLOAD | extraFlags);
}

}   // namespace

void* OpenOwnModule()
{
    return OpenOwnModuleWith(0);
}

bool KeepOwnModuleUntilExit()
{
    // RTLD_NODELETE sticks to the module once set; the reference taken here is not needed.
    void* handle = OpenOwnModuleWith(RTLD_NODELETE);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}
