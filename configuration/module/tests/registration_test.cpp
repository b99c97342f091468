// What the built component writes into and removes from HKEY_CLASSES_ROOT.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configuration/module/classes.h"
#include "configuration/module/registration.h"
#include "configuration/module/tests/component.h"
#include "platform/base/textconv.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

// One value the tests look up: key is a path below HKEY_CLASSES_ROOT, and value is compared
// exactly, so a GUID in it needs its braces and the same letter case.
struct ExpectedValue {
    std::u16string key;
    std::u16string name;   // "" is the default value
    std::u16string value;
};

const std::u16string kAppId = u"{6A719FB1-7E0A-47A5-B491-DF3A215D2385}";
const std::u16string kLibId = u"{0B4E88CB-F18E-433D-A75E-3B97D73368FF}";
// The same GUID is also the IID of IConfigAttribute in kInterfaces; the two do not clash because
// one is used under CLSID and the other under Interface.
const std::u16string kProxyStub = u"{D6FF7E0F-F332-427A-ABA5-0C94D161D195}";

struct ClassText {
    const char16_t* clsid;
    const char16_t* progId;
    const char16_t* description;
};
// Both ExpectedRegistration and OwnedKeys loop over this table, so a class entered here is checked
// for 12 written values and for the removal of 3 keys.
const ClassText kClasses[] = {
    {u"{AD5549B4-A639-4BD1-A683-D0E099E4FEF8}", u"Configuration.ConfigElement", u"ConfigElement Class"},
    {u"{01738C81-20CA-4391-92D0-1741178900F4}", u"Configuration.ConfigAttribute", u"ConfigAttribute Class"},
    {u"{219B7F3F-00C0-4397-887B-89A7FFBFF831}", u"Configuration.ConfigRoot", u"ConfigRoot Class"},
    {u"{8FF07562-260F-4360-B93E-7A918A439892}", u"Configuration.HTMLRenderer", u"HTMLRenderer Class"},
    {u"{8AED401E-9C0B-44BD-9828-BE61D32667F3}", u"Configuration.OptionTreeCtrl", u"OptionTreeCtrl Class"},
};

// IID, name, method count (IUnknown's included).
const char16_t* const kInterfaces[][3] = {
    {u"{D6FF7E0F-F332-427A-ABA5-0C94D161D195}", u"IConfigAttribute", u"7"},
    {u"{F5E77020-E0DA-4D97-8CEB-B165D712A55E}", u"IHTMLRendererSink", u"7"},
    {u"{21A88746-0AB1-427C-B2CA-9F0216FE3D74}", u"IConfigRoot", u"12"},
    {u"{D75F2154-9E9A-44AE-950F-C82EAC5BEF58}", u"IConfigText", u"5"},
    {u"{8287BA5C-89C9-443C-9F75-2A23BA67F09D}", u"AsyncIConfiguration", u"7"},
    {u"{24E7F164-DAE9-4F21-AAFA-C251F843DE5E}", u"ICustomPropertyHandler", u"5"},
    {u"{9B7A3065-9506-48A3-BE46-1A357AC76780}", u"IConfiguration", u"5"},
    {u"{D5BCC77F-60C1-4778-BA43-4B3111A3ACF0}", u"IOptionTreeCtrl", u"13"},
    {u"{C90ADDA8-D818-4F93-BAF4-3F7EB1E0C620}", u"IConfigElement", u"22"},
    {u"{0C07D5F3-4C48-4107-899B-A22758E44BE6}", u"IHTMLRenderer", u"7"},
};

// Lists the values registerServer must leave behind, with module as the server path. The list
// holds 100 entries: 8 fixed ones, 12 for each of the 5 classes, 3 for each of the 10 interfaces
// and the 2 links between IConfiguration and AsyncIConfiguration.
std::vector<ExpectedValue> ExpectedRegistration(const std::u16string& module)
{
    std::vector<ExpectedValue> e{
        {u"AppID\\" + kAppId, u"", u"Configuration"},
        {u"AppID\\Configuration.DLL", u"AppID", kAppId},
        {u"TypeLib\\" + kLibId + u"\\1.0", u"", u"Configuration 1.0 Type Library"},
        {u"TypeLib\\" + kLibId + u"\\1.0\\409\\win32", u"", module},
        {u"TypeLib\\" + kLibId + u"\\1.0\\FLAGS", u"", u"0"},
        {u"TypeLib\\" + kLibId + u"\\1.0\\HELPDIR", u"", u""},
        {u"CLSID\\" + kProxyStub + u"\\InprocServer32", u"", module},
        {u"CLSID\\" + kProxyStub + u"\\InprocServer32", u"ThreadingModel", u"Both"},
    };
    for (const ClassText& c : kClasses) {
        const std::u16string p = c.progId;
        const std::u16string cls = u"CLSID\\" + std::u16string(c.clsid);
        e.push_back({p + u".1", u"", c.description});
        e.push_back({p + u".1\\CLSID", u"", c.clsid});
        e.push_back({p, u"", c.description});
        e.push_back({p + u"\\CLSID", u"", c.clsid});
        e.push_back({p + u"\\CurVer", u"", p + u".1"});
        e.push_back({cls, u"", c.description});
        e.push_back({cls, u"AppID", u""});
        e.push_back({cls + u"\\ProgID", u"", p + u".1"});
        e.push_back({cls + u"\\VersionIndependentProgID", u"", p});
        e.push_back({cls + u"\\InprocServer32", u"", module});
        e.push_back({cls + u"\\InprocServer32", u"ThreadingModel", u"Both"});
        e.push_back({cls + u"\\TypeLib", u"", kLibId});
    }
    for (const auto& itf : kInterfaces) {
        e.push_back({u"Interface\\" + std::u16string(itf[0]), u"", itf[1]});
        // Each interface names the one proxy/stub class, whose InprocServer32 above is the module
        // itself, so marshalling any of them leads back to this component.
        e.push_back({u"Interface\\" + std::u16string(itf[0]) + u"\\ProxyStubClsid32", u"", kProxyStub});
        e.push_back({u"Interface\\" + std::u16string(itf[0]) + u"\\NumMethods", u"", itf[2]});
    }
    // IConfiguration and its asynchronous form name each other.
    e.push_back({u"Interface\\{9B7A3065-9506-48A3-BE46-1A357AC76780}\\AsynchronousInterface", u"",
                 u"{8287BA5C-89C9-443C-9F75-2A23BA67F09D}"});
    e.push_back({u"Interface\\{8287BA5C-89C9-443C-9F75-2A23BA67F09D}\\SynchronousInterface", u"",
                 u"{9B7A3065-9506-48A3-BE46-1A357AC76780}"});
    return e;
}

// Keys the module's registration owns and its unregistration removes whole.
std::vector<std::u16string> OwnedKeys()
{
    // Only the topmost owned keys are listed, as a key removed whole takes subkeys such as
    // 1.0\FLAGS with it.
    std::vector<std::u16string> keys{u"AppID\\" + kAppId, u"AppID\\Configuration.DLL", u"TypeLib\\" + kLibId,
                                     u"CLSID\\" + kProxyStub};
    for (const ClassText& c : kClasses) {
        // The versioned ProgID is a sibling of the plain one, not a subkey, since a dot does not
        // separate keys; each has to be removed by itself.
        keys.push_back(std::u16string(c.progId) + u".1");
        keys.push_back(c.progId);
        keys.push_back(u"CLSID\\" + std::u16string(c.clsid));
    }
    for (const auto& itf : kInterfaces)
        keys.push_back(u"Interface\\" + std::u16string(itf[0]));
    return keys;
}

// Points QV_REGISTRY_DIR at a temporary directory for the length of a test and loads the component
// before the body runs. googletest builds a new fixture for each test, so a test has to seed or
// register whatever it relies on.
class RegistrationTest : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so no test calls registerServer or
    // unregisterServer on a component that did not load.
    void SetUp() override { ASSERT_TRUE(m_component.Load()) << dlerror(); }

    // Creates a key and sets its default value. ASSERT_EQ needs a function returning void, and its
    // failure leaves only Seed: the test is marked failed but its body continues.
    static void Seed(const std::u16string& key, const std::u16string& value)
    {
        CRegKey k;
        ASSERT_EQ(k.Create(HKEY_CLASSES_ROOT, key), LONG(ERROR_SUCCESS));
        ASSERT_EQ(k.SetStringValue(u"", value), LONG(ERROR_SUCCESS));
    }

    // The order of these members matters: m_env takes m_dir's path when it is built, and
    // m_component, declared last, is destroyed first, while the other two still exist.
    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
    MhcfgComponent m_component;
};

}   // namespace

TEST_F(RegistrationTest, RegisterWritesEveryKeyAndValueWithTheModulesOwnPath)
{
    ASSERT_EQ(m_component.registerServer(), S_OK);
    const std::u16string module = Utf8ToUtf16(MhcfgComponent::Path());
    ASSERT_EQ(module.front(), u'/') << "InprocServer32 needs the absolute path";
    for (const ExpectedValue& v : ExpectedRegistration(module))
        EXPECT_EQ(Utf16ToUtf8(ClassesValue(v.key, v.name.c_str())), Utf16ToUtf8(v.value))
            << Utf16ToUtf8(v.key) << " [" << Utf16ToUtf8(v.name) << "]";

    // The second call meets keys that already exist and must still succeed; one class's server
    // path then stands as a sample for the rest.
    ASSERT_EQ(m_component.registerServer(), S_OK) << "registering again is harmless";
    EXPECT_EQ(ClassesValue(u"CLSID\\{219B7F3F-00C0-4397-887B-89A7FFBFF831}\\InprocServer32"), module);
}

TEST_F(RegistrationTest, UnregisterRemovesOnlyTheModulesOwnKeys)
{
    // Neighbours under the shared roots, and a key of the module's own that holds a stranger's
    // subkey (a removed key goes whole).
    Seed(u"CLSID\\{11111111-2222-3333-4444-555555555555}", u"Other Class");
    Seed(u"AppID\\{11111111-2222-3333-4444-555555555555}", u"Other");
    Seed(u"AppID\\other.so", u"");
    Seed(u"TypeLib\\{11111111-2222-3333-4444-555555555555}\\1.0", u"Other 1.0 Type Library");
    Seed(u"Interface\\{11111111-2222-3333-4444-555555555555}", u"IOther");
    // Shares the "Configuration." prefix with the module's ProgIDs, so a removal that matched by
    // prefix would be caught.
    Seed(u"Configuration.Other", u"Other Class");

    ASSERT_EQ(m_component.registerServer(), S_OK);
    ASSERT_EQ(m_component.unregisterServer(), S_OK);

    for (const std::u16string& key : OwnedKeys())
        EXPECT_FALSE(KeyExists(key)) << Utf16ToUtf8(key);
    for (const char16_t* root : {u"CLSID", u"AppID", u"TypeLib", u"Interface"})
        EXPECT_TRUE(KeyExists(root)) << Utf16ToUtf8(root) << " is shared and stays";
    EXPECT_EQ(ClassesValue(u"CLSID\\{11111111-2222-3333-4444-555555555555}"), u"Other Class");
    EXPECT_EQ(ClassesValue(u"AppID\\{11111111-2222-3333-4444-555555555555}"), u"Other");
    EXPECT_TRUE(KeyExists(u"AppID\\other.so"));
    EXPECT_EQ(ClassesValue(u"TypeLib\\{11111111-2222-3333-4444-555555555555}\\1.0"), u"Other 1.0 Type Library");
    EXPECT_EQ(ClassesValue(u"Interface\\{11111111-2222-3333-4444-555555555555}"), u"IOther");
    EXPECT_EQ(ClassesValue(u"Configuration.Other"), u"Other Class");

    EXPECT_EQ(m_component.unregisterServer(), S_OK) << "nothing left to remove is no failure";
}

// registerServer is not called here, so none of the module's keys exist: unregisterServer must
// still return S_OK and leave the one seeded entry alone.
TEST_F(RegistrationTest, UnregisterOnAnEmptyRegistryRemovesNothingElse)
{
    Seed(u"Configuration.Other", u"Other Class");
    EXPECT_EQ(m_component.unregisterServer(), S_OK);
    EXPECT_EQ(ClassesValue(u"Configuration.Other"), u"Other Class");
}
