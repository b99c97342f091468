// The built mh/mhcns.so in a test registry: registration entries, activation by ProgID,
// class objects, and the unload answer while an engine or a configurator lives.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <future>

#include "platform/base/guid.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "serversearch/engine/searchengine.h"
#include "serversearch/engine/searchobjects.h"
#include "serversearch/module/searchmodule.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

using namespace NSServerSearch;

// Members are initialised in declaration order, and Entry reads handle, so handle has to stay the
// first member.
struct Component {
    // RTLD_NOW makes an unresolved symbol fail here rather than at some later call, and RTLD_LOCAL
    // keeps the module's symbols from satisfying lookups of libraries loaded afterwards.
    void* handle = dlopen(MHCNS_COMPONENT_PATH, RTLD_NOW | RTLD_LOCAL);
    PfnDllGetClassObject getClassObject = Entry<PfnDllGetClassObject>("DllGetClassObject");
    PfnDllCanUnloadNow canUnloadNow = Entry<PfnDllCanUnloadNow>("DllCanUnloadNow");
    PfnDllRegisterServer registerServer = Entry<PfnDllRegisterServer>("DllRegisterServer");
    PfnDllUnregisterServer unregisterServer = Entry<PfnDllUnregisterServer>("DllUnregisterServer");

    template <class F>
    F Entry(const char* name) const
    {
        // A failed dlopen leaves each entry point null instead of crashing during construction;
        // the first test checks registerServer and prints dlerror.
        return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
    }
};

Component& Mhcns()
{
    static Component c;   // loaded once, never unloaded while the test program runs
    return c;
}

// An empty name selects the key's default value. A missing key and a missing value both come back
// as the marker text, so a comparison fails with a readable difference and the removal checks can
// test for the marker.
std::u16string DefaultValue(const std::u16string& key, const char16_t* name = u"")
{
    CRegKey k;
    std::u16string value;
    if (k.Open(HKEY_CLASSES_ROOT, key, KEY_READ) != ERROR_SUCCESS || k.QueryStringValue(name, value) != ERROR_SUCCESS)
        return u"<missing>";
    return value;
}

// gtest builds a new fixture for each test, so every test starts with its own registry directory
// and has to register the module itself. m_registry takes its path from m_dir and is destroyed
// before it, so the declaration order matters.
class SearchModule : public ::testing::Test {
protected:
    TempDir m_dir;
    ScopedEnv m_registry{"QV_REGISTRY_DIR", m_dir.Path()};
};

TEST_F(SearchModule, RegistersItsEntriesAndRemovesThemAgain)
{
    ASSERT_NE(Mhcns().registerServer, nullptr) << dlerror();
    ASSERT_EQ(Mhcns().registerServer(), S_OK);
    const std::u16string clsidKey = u"CLSID\\" + GuidToString16(CLSID_ServerHostSearchEngine);
    const std::u16string configuratorKey = u"CLSID\\" + GuidToString16(CLSID_ServerObjectConfigurator);
    // Each row is key, value name and expected data. Together they cover the AppID pair, both
    // ProgID forms of each class, and the values the two class keys have in common.
    const struct {
        std::u16string key;
        const char16_t* name;
        std::u16string value;
    } cases[] = {
        {u"AppID\\{3D3ACB3A-9BE8-444C-8766-2E02702DC75D}", u"", u"Sondrel"},
        {u"AppID\\mhcns.so", u"AppID", u"{3D3ACB3A-9BE8-444C-8766-2E02702DC75D}"},
        {u"Sondrel.ServerHostSear.1", u"", u"ServerHostSearchEngine Class"},
        {u"Sondrel.ServerHostSearch\\CurVer", u"", u"Sondrel.ServerHostSear.1"},
        {clsidKey, u"AppID", u"{3D3ACB3A-9BE8-444C-8766-2E02702DC75D}"},
        {clsidKey + u"\\InprocServer32", u"ThreadingModel", u"Both"},
        {clsidKey + u"\\TypeLib", u"", u"{EBDBF087-19EA-40C8-B0D3-5C64B6122A9A}"},
        {u"Sondrel.ServerConfigur.1", u"", u"ServerConfigurator Class"},
        {u"Sondrel.ServerConfigurat\\CurVer", u"", u"Sondrel.ServerConfigur.1"},
        {configuratorKey, u"", u"ServerConfigurator Class"},
        {configuratorKey + u"\\InprocServer32", u"ThreadingModel", u"Both"},
        {configuratorKey, u"AppID", u"{3D3ACB3A-9BE8-444C-8766-2E02702DC75D}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultValue(c.key, c.name), c.value);

    ASSERT_EQ(Mhcns().unregisterServer(), S_OK);
    EXPECT_EQ(DefaultValue(u"Sondrel.ServerHostSearch"), u"<missing>");
    EXPECT_EQ(DefaultValue(clsidKey), u"<missing>");
    EXPECT_EQ(DefaultValue(u"Sondrel.ServerConfigurat"), u"<missing>");
    EXPECT_EQ(DefaultValue(configuratorKey), u"<missing>");
    // Unregistering may remove only the module's own subkeys. The shared parents CLSID and AppID
    // must survive, since other components register below them.
    CRegKey kept;
    EXPECT_EQ(kept.Open(HKEY_CLASSES_ROOT, u"CLSID", KEY_READ), LONG(ERROR_SUCCESS));
    EXPECT_EQ(kept.Open(HKEY_CLASSES_ROOT, u"AppID", KEY_READ), LONG(ERROR_SUCCESS));
}

TEST_F(SearchModule, ServesTheConfiguratorByProgId)
{
    ASSERT_EQ(Mhcns().registerServer(), S_OK);
    CLSID clsid{};
    // The lookup uses the ProgID without a version, and activation then depends on the entries
    // just written by registerServer.
    ASSERT_EQ(CLSIDFromProgID(u"Sondrel.ServerConfigurat", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_ServerObjectConfigurator);
    ComPtr<IServerObjectConfigurator> configurator;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IIDOf<IServerObjectConfigurator>(),
                               reinterpret_cast<void**>(&configurator)),
              S_OK);
    ComPtr<IConfiguration> configuration;
    ASSERT_EQ(configurator->QueryInterface(IIDOf<IConfiguration>(), reinterpret_cast<void**>(&configuration)), S_OK);
    // The activated object is counted in the same loaded module that Mhcns() holds, which is why
    // this handle's answer changes.
    EXPECT_EQ(Mhcns().canUnloadNow(), S_FALSE);
    // Without a moniker there is no request path, and no dialog is tried.
    BSTR content = nullptr, type = nullptr;
    EXPECT_EQ(configuration->GetContent(nullptr, &content, &type), E_POINTER);
    EXPECT_EQ(content, nullptr);
    // Both pointers refer to the configurator, and each holds a reference, so both have to be
    // cleared before the module can report S_OK.
    configuration = nullptr;
    configurator = nullptr;
    EXPECT_EQ(Mhcns().canUnloadNow(), S_OK);
}

TEST_F(SearchModule, ServesTheEngineByProgIdAndOnlyIt)
{
    ASSERT_EQ(Mhcns().registerServer(), S_OK);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Sondrel.ServerHostSearch", &clsid), S_OK);
    ComPtr<IServerHostSearchEngine> engine;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IIDOf<IServerHostSearchEngine>(),
                               reinterpret_cast<void**>(&engine)),
              S_OK);
    EXPECT_EQ(Mhcns().canUnloadNow(), S_FALSE);   // an engine lives

    // Neither a type library id nor an interface id is a class id. The non-null start value of
    // object proves that a refused request sets the out pointer to null rather than leaving it
    // alone.
    for (const GUID& other : {kSearchTypeLib, IIDOf<IGenericServerInfo>()}) {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(Mhcns().getClassObject(other, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(object, nullptr);
    }

    // Two threads asking at once get the same class object.
    auto ask = [] {
        IUnknown* f = nullptr;
        EXPECT_EQ(Mhcns().getClassObject(CLSID_ServerHostSearchEngine, IID_IUnknown, reinterpret_cast<void**>(&f)), S_OK);
        return ComPtr<IUnknown>(f);   // holds two references now
    };
    // The async launch policy forces real threads; the default policy could run both calls one
    // after the other on this thread.
    auto a = std::async(std::launch::async, ask), b = std::async(std::launch::async, ask);
    ComPtr<IUnknown> fa = a.get(), fb = b.get();
    // Comparing IUnknown pointers is COM's test for object identity.
    EXPECT_EQ(fa.Get(), fb.Get());
    // These calls give back the references that getClassObject returned; the ones added by the
    // ComPtr constructor go when fa and fb leave scope.
    fa->Release();
    fb->Release();

    // Without a Qt application, the wizard refuses.
    EXPECT_EQ(engine->ShowModalWizard(5, nullptr, nullptr, 0), E_UNEXPECTED);
    engine = nullptr;
    // fa and fb still refer to the class object at this point, so S_OK also shows that a held
    // class object does not keep the module loaded; the engine alone did.
    EXPECT_EQ(Mhcns().canUnloadNow(), S_OK);
}

}   // namespace
