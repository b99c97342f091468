/*
 * Registers a static class object for CLSID_ConfigRoot and revokes it by the saved cookie; one
 * flag makes a repeated call of either function do nothing, and a global gtest environment does
 * the first registration.
 */
#include "configuration/xmlconfig/tests/configrootclass.h"

#include <gtest/gtest.h>

#include "configuration/module/classes.h"
#include "configuration/module/staticclassfactory.h"
#include "platform/com/activation.h"

namespace {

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
    // A failed assertion returns from here, so the flag stays false and a later call tries again.
    ASSERT_EQ(RegisterStaticClass<CreateConfigRoot>(CLSID_ConfigRoot, &g_cookie), S_OK);
    g_registered = true;
}

void RevokeConfigRootClass()
{
    if (!g_registered)
        return;
    EXPECT_EQ(CoRevokeClassObject(g_cookie), S_OK);
    g_registered = false;
}
