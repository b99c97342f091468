/*
 * Points QV_REGISTRY_DIR at a temporary folder and runs the component's DllRegisterServer there,
 * from a googletest global environment that is added during static initialisation and therefore
 * set up ahead of the tests.
 */
#include "client/settings/tests/mhcfgregistration.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/base/hresult.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace settingstest {

struct Registry {
    TempDir dir;
    // Declared after dir so that it is destroyed first, while the folder still exists.
    std::unique_ptr<ScopedEnv> env;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

class MhcfgEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        Registry& registry = TheRegistry();
        registry.env = std::make_unique<ScopedEnv>("QV_REGISTRY_DIR", registry.dir.Path());
        void* module = ::dlopen(PTZ_MHCFG_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << ::dlerror();
        using RegisterFn = HRESULT (*)();
        auto registerServer = reinterpret_cast<RegisterFn>(::dlsym(module, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        ::dlclose(module);
    }
};

// googletest takes ownership of the environment and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const g_mhcfgEnvironment =
    ::testing::AddGlobalTestEnvironment(new MhcfgEnvironment);

}   // namespace settingstest

const std::string& SettingsTestRegistryFolder()
{
    return settingstest::TheRegistry().dir.Path();
}
