// The module: its class table and registry keys, the class objects and their reference
// rule, the lock count, and the built component mh/qvmk.so as a program meets it.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <thread>

#include "monikers/bindinfoholder.h"
#include "monikers/monikermodule.h"
#include "monikers/tests/monikertest.h"
#include "platform/com/module.h"
#include "platform/registry/registry.h"
#include "testsupport/tiedprocess.h"

using namespace monikertest;

namespace {

// Every key and value under HKEY_CLASSES_ROOT, one line each, sorted.
void DumpKey(const std::u16string& path, std::vector<std::string>& out)
{
    CRegKey key;
    if (key.Open(HKEY_CLASSES_ROOT, path, KEY_READ) != LONG(ERROR_SUCCESS))
        return;
    if (!path.empty())
        out.push_back(Utf16ToUtf8(path));
    for (const std::u16string& name : key.ValueNames()) {
        std::u16string text;
        key.QueryStringValue(name.c_str(), text);
        out.push_back(Utf16ToUtf8(path) + " [" + Utf16ToUtf8(name) + "] = " + Utf16ToUtf8(text));
    }
    for (const std::u16string& sub : key.SubKeyNames())
        DumpKey(path.empty() ? sub : path + u"\\" + sub, out);
}

std::vector<std::string> DumpClasses()
{
    std::vector<std::string> out;
    DumpKey(u"", out);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> ExpectedRegistration(const std::string& module)
{
    std::vector<std::string> e{"CLSID"};
    const struct {
        const char* id;
        const char* progId;
    } rows[] = {
        {"{0b3ef769-295d-11d8-823e-0008c7b3416d}", "NetMoniker"},
        {"{0b3ef76a-295d-11d8-823e-0008c7b3416d}", "ItemMoniker"},
        {"{0b3ef76b-295d-11d8-823e-0008c7b3416d}", "ComMoniker"},
        {"{0b3ef76d-295d-11d8-823e-0008c7b3416d}", nullptr},
        {"{0b3ef76c-295d-11d8-823e-0008c7b3416d}", nullptr},
    };
    const char* descriptions[] = {"NetMoniker Class", "ItemMoniker Class", "ComMoniker Class", "QVEnumMoniker Class",
                                  "BindInfoHolder Class"};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const std::string cls = std::string("CLSID\\") + rows[i].id;
        const std::string description = descriptions[i];
        e.insert(e.end(), {cls, cls + " [] = " + description, cls + "\\InprocServer32",
                           cls + "\\InprocServer32 [] = " + module, cls + "\\InprocServer32 [ThreadingModel] = Both"});
        if (!rows[i].progId)
            continue;
        const std::string p = rows[i].progId;
        e.insert(e.end(), {cls + "\\ProgID", cls + "\\ProgID [] = " + p + ".1", cls + "\\VersionIndependentProgID",
                           cls + "\\VersionIndependentProgID [] = " + p, p, p + " [] = " + description, p + "\\CLSID",
                           p + "\\CLSID [] = " + rows[i].id, p + "\\CurVer", p + "\\CurVer [] = " + p + ".1", p + ".1",
                           p + ".1 [] = " + description, p + ".1\\CLSID", p + ".1\\CLSID [] = " + rows[i].id});
    }
    std::sort(e.begin(), e.end());
    return e;
}

class ModuleRegistry : public ::testing::Test {
protected:
    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
};

TEST_F(ModuleRegistry, WritesTheClassKeysInLowerCaseAndKeepsTheRoot)
{
    const RegReplacements module{{u"MODULE", u"/opt/veyra/mh/qvmk.so"}};
    // A stale value under a class key goes; an unrelated class stays.
    CRegKey stale;
    ASSERT_EQ(stale.Create(HKEY_CLASSES_ROOT, u"CLSID\\{0B3EF769-295D-11D8-823E-0008C7B3416D}\\Old"), LONG(ERROR_SUCCESS));
    stale.Close();
    ASSERT_EQ(TheMonikerModule().RegisterServer(module), S_OK);
    EXPECT_EQ(DumpClasses(), ExpectedRegistration("/opt/veyra/mh/qvmk.so"));
    ASSERT_EQ(TheMonikerModule().RegisterServer(module), S_OK) << "registering again is harmless";
    EXPECT_EQ(DumpClasses(), ExpectedRegistration("/opt/veyra/mh/qvmk.so"));

    CRegKey other;
    ASSERT_EQ(other.Create(HKEY_CLASSES_ROOT, u"CLSID\\{6A1D3B52-0C2E-4B55-9D1E-6B1E0F1A2C3D}"), LONG(ERROR_SUCCESS));
    other.Close();
    ASSERT_EQ(TheMonikerModule().UnregisterServer(module), S_OK);
    EXPECT_EQ(DumpClasses(), (std::vector<std::string>{"CLSID", "CLSID\\{6A1D3B52-0C2E-4B55-9D1E-6B1E0F1A2C3D}"}));
}

TEST(ModuleClassObjects, OnePerClassAndOnlyForServedClasses)
{
    CMonikerModule& module = TheMonikerModule();
    EXPECT_EQ(module.GetClassObject(CLSID_NetMoniker, IID_IClassFactory, nullptr), E_POINTER);
    for (const CLSID* clsid : {&GUID_NULL, &IID_IMoniker}) {
        void* out = &module;
        EXPECT_EQ(module.GetClassObject(*clsid, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE)
            << GuidToString(*clsid);
        EXPECT_EQ(out, nullptr);
    }
    for (const CLSID* clsid :
         {&CLSID_NetMoniker, &CLSID_ItemMoniker, &CLSID_ComMoniker, &CLSID_QVEnumMoniker, &CLSID_BindInfoHolder}) {
        std::vector<ComPtr<IUnknown>> seen(6);
        {
            std::vector<std::jthread> threads;
            for (auto& item : seen)
                threads.emplace_back([&item, clsid] {
                    EXPECT_EQ(TheMonikerModule().GetClassObject(*clsid, IID_IUnknown, reinterpret_cast<void**>(&item)),
                              S_OK);
                });
        }
        for (const auto& item : seen)
            EXPECT_EQ(item.Get(), seen[0].Get()) << GuidToString(*clsid);
    }
}

TEST(ModuleClassObjects, MonikerFactoryIdentityIsItsParser)
{
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(TheMonikerModule().GetClassObject(CLSID_NetMoniker, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    ComPtr<IParseDisplayName> parser;
    ASSERT_EQ(unknown.QueryInterface(&parser), S_OK);
    EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(parser.Get()));
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(unknown.QueryInterface(&factory), S_OK);
    ComPtr<IUnknown> none;
    EXPECT_EQ(unknown->QueryInterface(IID_IMoniker, reinterpret_cast<void**>(&none)), E_NOINTERFACE);

    ComPtr<IMoniker> moniker;
    ULONG eaten = 99;
    EXPECT_EQ(parser->ParseDisplayName(nullptr, nullptr, &eaten, &moniker), E_POINTER);
    EXPECT_EQ(eaten, 0u);
    EXPECT_EQ(parser->ParseDisplayName(nullptr, const_cast<LPOLESTR>(u"NetMoniker:x"), &eaten, &moniker), MK_E_SYNTAX);
    EXPECT_FALSE(moniker);
    const std::u16string text = u"NetMoniker:,MHOLT:{0B3EF77D-295D-11D8-823E-0008C7B3416D}:m:host{h}~ItemMoniker:c";
    ASSERT_EQ(parser->ParseDisplayName(nullptr, const_cast<LPOLESTR>(text.c_str()), &eaten, &moniker), S_OK);
    EXPECT_EQ(eaten, text.find(u'~'));
    EXPECT_EQ(DisplayName(moniker), text.substr(0, eaten));

    void* out = &factory;
    EXPECT_EQ(factory->CreateInstance(unknown, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    ComPtr<IMoniker> fresh;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IMoniker, reinterpret_cast<void**>(&fresh)), S_OK);
    EXPECT_EQ(DisplayName(fresh), u"NetMoniker::{00000000-0000-0000-0000-000000000000}::");
    ComPtr<IUnknown> wrong;
    EXPECT_EQ(factory->CreateInstance(nullptr, IIDOf<IBindProtocolInfo>(), reinterpret_cast<void**>(&wrong)),
              E_NOINTERFACE);
}

TEST(ModuleClassObjects, HolderFactoryAggregatesOnlyForIUnknown)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(TheMonikerModule().GetClassObject(CLSID_BindInfoHolder, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    ComPtr<IParseDisplayName> parser;
    EXPECT_EQ(factory.QueryInterface(&parser), E_NOINTERFACE);

    ComPtr<IUnknown> outer;
    ASSERT_EQ(CreateBindCtx(0, reinterpret_cast<IBindCtx**>(&outer)), S_OK);
    void* out = &factory;
    EXPECT_EQ(factory->CreateInstance(outer, IIDOf<IBindProtocolInfo>(), &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    ComPtr<IUnknown> inner;
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    ComPtr<ICloneable> plain;
    EXPECT_EQ(factory->CreateInstance(nullptr, IIDOf<ICloneable>(), reinterpret_cast<void**>(&plain)), S_OK);
}

TEST(ModuleLockCount, ObjectsOutsideClassObjectsAndLockServer)
{
    ComPtr<IClassFactory> warmUp;
    ASSERT_EQ(TheMonikerModule().GetClassObject(CLSID_ItemMoniker, IID_IClassFactory, reinterpret_cast<void**>(&warmUp)),
              S_OK);
    warmUp.Release();
    const LONG base = ModuleLockCount();
    ASSERT_EQ(TheMonikerModule().CanUnloadNow(), base == 0 ? S_OK : S_FALSE);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(TheMonikerModule().GetClassObject(CLSID_ItemMoniker, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(ModuleLockCount(), base + 1) << "a class object in outside hands holds the module";
    ComPtr<IClassFactory> second(factory);
    EXPECT_EQ(ModuleLockCount(), base + 1) << "one unit however many outside references";
    second.Release();

    ComPtr<IMoniker> moniker;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IMoniker, reinterpret_cast<void**>(&moniker)), S_OK);
    EXPECT_EQ(ModuleLockCount(), base + 2);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Release();
    moniker.Release();
    EXPECT_EQ(ModuleLockCount(), base + 1);
    EXPECT_EQ(TheMonikerModule().CanUnloadNow(), S_FALSE);

    ASSERT_EQ(TheMonikerModule().GetClassObject(CLSID_ItemMoniker, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Release();
    EXPECT_EQ(ModuleLockCount(), base);
}

// ---- the built component ----------------------------------------------------------------

std::string ComponentPath()
{
    char resolved[PATH_MAX];
    return realpath(QVMK_COMPONENT_PATH, resolved) ? resolved : QVMK_COMPONENT_PATH;
}

class QvmkComponent : public ModuleRegistry {
protected:
    void SetUp() override
    {
        m_handle = dlopen(ComponentPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
    }
    template <class Fn>
    Fn Export(const char* name)
    {
        return reinterpret_cast<Fn>(dlsym(m_handle, name));
    }
    void* m_handle = nullptr;   // stays loaded, as the activation cache keeps it too
};

TEST_F(QvmkComponent, ExportsOnlyItsEntryPoints)
{
    for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(dlsym(m_handle, name), nullptr) << name;
    for (const char* name : {"ParseNetMonikerDisplayName", "GetLocalMachineId", "CoTaskMemAlloc", "TraceText"})
        EXPECT_EQ(dlsym(m_handle, name), nullptr) << name;
}

TEST_F(QvmkComponent, UnloadAnswerFollowsLockServer)
{
    auto getClassObject = Export<PfnDllGetClassObject>("DllGetClassObject");
    auto canUnloadNow = Export<HRESULT (*)()>("DllCanUnloadNow");
    ASSERT_TRUE(getClassObject && canUnloadNow);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_BindInfoHolder, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "its class object is in our hands";
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Release();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    ASSERT_EQ(getClassObject(CLSID_BindInfoHolder, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Release();
    EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST_F(QvmkComponent, AProgramParsesAndPrintsThroughTheRegistry)
{
    auto registerServer = Export<HRESULT (*)()>("DllRegisterServer");
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    EXPECT_EQ(DumpClasses(), ExpectedRegistration(ComponentPath()));

    const std::string net =
        "NetMoniker:,MHOLT:{0B3EF77D-295D-11D8-823E-0008C7B3416D}:{00-1A-2B-3C-4D-5E}:host{http://127.0.0.2:3107}";
    // The client's camera moniker: a composite of a composite of the server and a unit, and
    // the camera; every part found through the registry in the loaded component.
    for (const std::string& text : {net, "ComMoniker:ComMoniker:" + net + "~ItemMoniker:u~ItemMoniker:c"}) {
        const ProgramRun run = RunTiedProgram({QVMK_ROUNDTRIP_PATH, text}, 60000);
        EXPECT_EQ(DescribeStatus(run.status), "exit 0") << run.out << run.err;
        EXPECT_EQ(run.out, text + "\n");
        EXPECT_EQ(run.err, "");
    }

    auto unregisterServer = Export<HRESULT (*)()>("DllUnregisterServer");
    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(DumpClasses(), std::vector<std::string>{"CLSID"});
}

}   // namespace
