// The built component mh/mhcsh.so as a program meets it: registered into a fresh registry,
// activated by ProgID, and removed again, leaving every other key as it was.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/com/taskmem.h"
#include "securityhelper/isecurityhelper.h"
#include "securityhelper/tests/blobtest.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

using namespace blobtest;

namespace {

// The entry points are found by name at run time, not linked, so the tests see the component
// through the same four functions as a host.
struct MhcshComponent {
    void* handle = nullptr;
    PfnDllGetClassObject getClassObject = nullptr;
    PfnDllCanUnloadNow canUnloadNow = nullptr;
    PfnDllRegisterServer registerServer = nullptr;
    PfnDllUnregisterServer unregisterServer = nullptr;

    // Loaded as a program loads it (absolute path, RTLD_NOW | RTLD_LOCAL); it stays loaded for
    // the rest of the process, as the activation cache keeps it too.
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
        // One missing export is enough to fail the load, so no test calls through a null pointer.
        return getClassObject && canUnloadNow && registerServer && unregisterServer;
    }

    // Resolves links and relative parts, because the tests compare this text with the module path
    // found in the registry. When realpath fails the configured path is returned as it stands, and
    // dlopen can then report what is wrong with it.
    static std::string Path()
    {
        char resolved[PATH_MAX];
        return realpath(MHCSH_COMPONENT_PATH, resolved) ? resolved : MHCSH_COMPONENT_PATH;
    }
};

// Every key and value under HKEY_CLASSES_ROOT, one line each, sorted:
//   "key\path"  and  "key\path [name] = value" (texts as they are, DWORDs in decimal).
void DumpKey(HKEY parent, const std::u16string& path, std::vector<std::string>& out)
{
    // A key that cannot be opened gives no line, and neither does anything below it; the
    // comparison with the expected list then shows it as missing.
    CRegKey key;
    if (key.Open(parent, path, KEY_READ) != LONG(ERROR_SUCCESS))
        return;
    out.push_back(Utf16ToUtf8(path));
    for (const std::u16string& name : key.ValueNames()) {
        std::u16string text;
        DWORD number = 0;
        // Text is tried first, then DWORD. A value of another type keeps this marker, so it still
        // appears in the dump and cannot slip past a comparison.
        std::string value = "<other type>";
        if (key.QueryStringValue(name.c_str(), text) == LONG(ERROR_SUCCESS))
            value = Utf16ToUtf8(text);
        else if (key.QueryDWORDValue(name.c_str(), number) == LONG(ERROR_SUCCESS))
            value = std::to_string(number);
        out.push_back(Utf16ToUtf8(path) + " [" + Utf16ToUtf8(name) + "] = " + value);
    }
    // The recursion starts again from the parent with the longer path, not from the open key, so
    // each line carries its full path below the root. The test for an empty path avoids a leading
    // backslash.
    for (const std::u16string& sub : key.SubKeyNames())
        DumpKey(parent, path.empty() ? sub : path + u"\\" + sub, out);
}

// Starts at the subkeys, so the root itself gives no line. A root that cannot be opened counts as
// one without subkeys and yields an empty list.
std::vector<std::string> DumpClasses()
{
    std::vector<std::string> out;
    CRegKey root;
    for (const std::u16string& sub : [] {
             CRegKey k;
             return k.Open(HKEY_CLASSES_ROOT, u"", KEY_READ) == LONG(ERROR_SUCCESS) ? k.SubKeyNames()
                                                                                   : std::vector<std::u16string>{};
         }())
        DumpKey(HKEY_CLASSES_ROOT, sub, out);
    std::sort(out.begin(), out.end());
    return out;
}

// The list is spelled out here rather than taken from the registration's own entry functions, so a
// slip in those tables shows up as a difference. A name of [] is a key's default value. Only the
// module path varies; the HELPDIR text is empty, so its line ends after the equals sign.
std::vector<std::string> ExpectedRegistration(const std::string& module)
{
    const std::string cls = "CLSID\\{780DA0D6-6426-4822-A14D-B6C6F4CF1004}";
    const std::string appId = "{5E80F326-9763-4073-88FF-CB6A103C8731}";
    const std::string lib = "TypeLib\\{174AD426-3BEF-4941-9849-0CB024DDBF86}";
    std::vector<std::string> e{
        "AppID",
        "AppID\\" + appId,
        "AppID\\" + appId + " [] = Custodex",
        "AppID\\Custodex.DLL",
        "AppID\\Custodex.DLL [AppID] = " + appId,
        "CLSID",
        cls,
        cls + " [] = SecurityHelper Class",
        cls + " [AppID] = " + appId,
        cls + "\\InprocServer32",
        cls + "\\InprocServer32 [] = " + module,
        cls + "\\InprocServer32 [ThreadingModel] = Both",
        cls + "\\ProgID",
        cls + "\\ProgID [] = Custodex.SecurityHelpe.1",
        cls + "\\TypeLib",
        cls + "\\TypeLib [] = {174AD426-3BEF-4941-9849-0CB024DDBF86}",
        cls + "\\VersionIndependentProgID",
        cls + "\\VersionIndependentProgID [] = Custodex.SecurityHelper",
        "Custodex.SecurityHelpe.1",
        "Custodex.SecurityHelpe.1 [] = SecurityHelper Class",
        "Custodex.SecurityHelpe.1\\CLSID",
        "Custodex.SecurityHelpe.1\\CLSID [] = {780DA0D6-6426-4822-A14D-B6C6F4CF1004}",
        "Custodex.SecurityHelper",
        "Custodex.SecurityHelper [] = SecurityHelper Class",
        "Custodex.SecurityHelper\\CLSID",
        "Custodex.SecurityHelper\\CLSID [] = {780DA0D6-6426-4822-A14D-B6C6F4CF1004}",
        "Custodex.SecurityHelper\\CurVer",
        "Custodex.SecurityHelper\\CurVer [] = Custodex.SecurityHelpe.1",
        "TypeLib",
        lib,
        lib + "\\1.0",
        lib + "\\1.0 [] = Custodex 1.0 Type Library",
        lib + "\\1.0\\0",
        lib + "\\1.0\\0\\win32",
        lib + "\\1.0\\0\\win32 [] = " + module,
        lib + "\\1.0\\FLAGS",
        lib + "\\1.0\\FLAGS [] = 0",
        lib + "\\1.0\\HELPDIR",
        lib + "\\1.0\\HELPDIR [] = ",
    };
    // Sorted like the dump, so the two vectors can be compared element by element whatever order
    // the registry lists its keys in.
    std::sort(e.begin(), e.end());
    return e;
}

// Creates the key with its parents and sets its default value. A failed ASSERT leaves only this
// helper, not the calling test, though the test is still marked as failed.
void Seed(const std::u16string& key, const std::u16string& value)
{
    CRegKey k;
    ASSERT_EQ(k.Create(HKEY_CLASSES_ROOT, key), LONG(ERROR_SUCCESS));
    ASSERT_EQ(k.SetStringValue(u"", value), LONG(ERROR_SUCCESS));
}

// Gives each test an empty registry directory of its own. m_dir must stay declared before m_env,
// which takes its path; in the reverse order of destruction the environment setting also ends
// before the directory does.
class MhcshComponentTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_component.Load()) << dlerror(); }

    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
    MhcshComponent m_component;
};

// dlsym on a handle searches the library and those it depends on, so a null answer means that
// neither offers the name. The four names stand for the component's own code and for the platform
// code it uses.
TEST_F(MhcshComponentTest, ExportsOnlyTheFourEntryPoints)
{
    for (const char* name : {"BuildAuthenticationBlob", "ReadCredentialBlobKey", "CoTaskMemAlloc", "RegOpenKeyEx"})
        EXPECT_EQ(dlsym(m_component.handle, name), nullptr) << name;
}

TEST_F(MhcshComponentTest, RegistrationWritesExactlyTheClassesKeys)
{
    ASSERT_EQ(m_component.registerServer(), S_OK);
    const std::string module = MhcshComponent::Path();
    // Catches the case where Path fell back to a relative path, which would make the comparison
    // below say little.
    ASSERT_EQ(module.front(), '/');
    EXPECT_EQ(DumpClasses(), ExpectedRegistration(module));

    ASSERT_EQ(m_component.registerServer(), S_OK) << "registering again is harmless";
    // The same full dump as after the first call: a second registration neither adds keys nor
    // changes values.
    EXPECT_EQ(DumpClasses(), ExpectedRegistration(module));
}

TEST_F(MhcshComponentTest, ActivatedByProgIdItReturnsTheClientBuildersBytes)
{
    ASSERT_EQ(m_component.registerServer(), S_OK);
    // The versioned and the version-independent ProgID have separate keys, each with its own CLSID
    // subkey, so both lookups are checked.
    for (const char16_t* progId : {kProgIdSecurityHelper, kProgIdSecurityHelperVersioned}) {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << Utf16ToUtf8(progId);
        EXPECT_EQ(clsid, CLSID_SecurityHelper);
    }

    // The first pass runs without a setting, the second with the tests' key. The component stays
    // loaded in between, so a key remembered from the first pass would make the second one fail.
    for (bool siteKey : {false, true}) {
        if (siteKey) {
            ASSERT_TRUE(SetKeySetting(TestKey()));
        }
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(kProgIdSecurityHelper, &clsid), S_OK);
        // Declared inside the loop so that the object is released at the end of each pass; the
        // S_OK expected after the loop depends on it.
        ComPtr<ISecurityHelper> helper;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISecurityHelper,
                                   reinterpret_cast<void**>(&helper)),
                  S_OK);

        ULONG count = 0;
        BYTE* block = nullptr;
        ASSERT_EQ(helper->PrepareAuthenticationInfo(u"operator", u"Pa55w\u00f6rd", &count, &block), S_OK);
        Blob own{};
        DWORD ownCount = 0;
        // This call runs the builder linked into the test program, while the one above runs the
        // component's copy. Both read the same registry directory, so equal bytes mean that they
        // agree on key and layout.
        ASSERT_EQ(BuildAuthenticationBlob(u"operator", u"Pa55w\u00f6rd", own.data(), &ownCount), S_OK);
        EXPECT_EQ(count, ownCount);
        EXPECT_EQ(Hex(block, count), Hex(own)) << (siteKey ? "site key" : "default key");
        // The caller owns the block and frees it with the task allocator, although the component
        // allocated it.
        CoTaskMemFree(block);

        BYTE* untouched = nullptr;
        EXPECT_EQ(helper->PrepareAuthenticationInfo(u"a", u"b", nullptr, &untouched), E_POINTER);
        EXPECT_EQ(helper->PrepareAuthenticationInfo(u"a", u"b", &count, nullptr), E_POINTER);
        EXPECT_EQ(m_component.canUnloadNow(), S_FALSE) << "the object holds the module";
    }
    EXPECT_EQ(m_component.canUnloadNow(), S_OK);
}

TEST_F(MhcshComponentTest, ComponentAndBuilderRefuseABadKeySettingAlike)
{
    ASSERT_EQ(m_component.registerServer(), S_OK);
    ComPtr<ISecurityHelper> helper;
    ASSERT_EQ(CoCreateInstance(CLSID_SecurityHelper, nullptr, CLSCTX_INPROC_SERVER, IID_ISecurityHelper,
                               reinterpret_cast<void**>(&helper)),
              S_OK);
    // Set after the object exists, so the refusal below shows that the setting is read during the
    // call and not at creation. The 32 bytes are twice the key's length.
    ASSERT_TRUE(SetKeySetting(REG_BINARY, std::vector<BYTE>(32, 0x42)));

    // The 9 is a marker: finding it again after the refusal proves that the count was not written.
    ULONG count = 9;
    BYTE* block = nullptr;
    EXPECT_EQ(helper->PrepareAuthenticationInfo(u"operator", u"secret", &count, &block), kCredentialKeyInvalid);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(count, 9u);
    Blob own{};
    DWORD ownCount = 0;
    EXPECT_EQ(BuildAuthenticationBlob(u"operator", u"secret", own.data(), &ownCount), kCredentialKeyInvalid);
}

TEST_F(MhcshComponentTest, UnregistrationRemovesOnlyItsOwnKeys)
{
    // Neighbours under the shared roots and a ProgID that shares the prefix.
    Seed(u"CLSID\\{11111111-2222-3333-4444-555555555555}", u"Other Class");
    // Seeding also creates the shared roots CLSID, AppID and TypeLib, so they belong to the dump
    // taken before registration and have to survive the removal.
    Seed(u"AppID\\{11111111-2222-3333-4444-555555555555}", u"Other");
    Seed(u"AppID\\other.so", u"");
    Seed(u"TypeLib\\{11111111-2222-3333-4444-555555555555}\\1.0", u"Other 1.0 Type Library");
    Seed(u"Custodex.Other", u"Other Class");
    const std::vector<std::string> before = DumpClasses();

    ASSERT_EQ(m_component.registerServer(), S_OK);
    ASSERT_EQ(m_component.unregisterServer(), S_OK);
    // Comparing the whole dump covers both directions: nothing of the component is left, and no
    // neighbour is lost or changed.
    EXPECT_EQ(DumpClasses(), before);
    EXPECT_EQ(m_component.unregisterServer(), S_OK) << "nothing left to remove is no failure";
    EXPECT_EQ(DumpClasses(), before);
}

TEST_F(MhcshComponentTest, ServesNoOtherClass)
{
    // Starts as a non-null value that is never dereferenced, so the null found afterwards must
    // have been written by the refused call.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_component.getClassObject(MakeGuid("{11111111-2222-3333-4444-555555555555}"), IID_IClassFactory, &p),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(m_component.getClassObject(CLSID_SecurityHelper, IID_IClassFactory, nullptr), E_POINTER);
}

}   // namespace
