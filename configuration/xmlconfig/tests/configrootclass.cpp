#include "configuration/xmlconfig/tests/configrootclass.h"

#include <gtest/gtest.h>

#include "configuration/module/classes.h"
#include "platform/com/activation.h"

namespace {

// Lives as long as the program; its reference count is not needed.
struct ConfigRootFactory final : IClassFactory {
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        return CreateConfigRoot(outer, riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

ConfigRootFactory g_factory;
DWORD g_cookie = 0;
bool g_registered = false;

// Registers before the first test, so that fixtures may create documents as members.
class ConfigRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override { RegisterConfigRootClass(); }
};
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ConfigRootEnvironment);

}   // namespace

void RegisterConfigRootClass()
{
    if (g_registered)
        return;
    ASSERT_EQ(CoRegisterClassObject(CLSID_ConfigRoot, &g_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &g_cookie),
              S_OK);
    g_registered = true;
}

void RevokeConfigRootClass()
{
    if (!g_registered)
        return;
    EXPECT_EQ(CoRevokeClassObject(g_cookie), S_OK);
    g_registered = false;
}
