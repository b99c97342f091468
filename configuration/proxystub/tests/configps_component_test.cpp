// The built component serves its proxy/stub class, and stays loaded while a proxy or a stub
// of it lives.
#include <gtest/gtest.h>

#include "configuration/module/registration.h"
#include "configuration/module/tests/component.h"
#include "configuration/proxystub/configps.h"
#include "configuration/proxystub/tests/configfakes.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/com/rpcproxy.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace configps_component {

using cfgps_testing::FakeConfigObject;

// The interfaces the component registers with its proxy/stub class.
const IID kRegistered[] = {
    MakeGuid("{D6FF7E0F-F332-427A-ABA5-0C94D161D195}"), MakeGuid("{F5E77020-E0DA-4D97-8CEB-B165D712A55E}"),
    MakeGuid("{21A88746-0AB1-427C-B2CA-9F0216FE3D74}"), MakeGuid("{D75F2154-9E9A-44AE-950F-C82EAC5BEF58}"),
    MakeGuid("{8287BA5C-89C9-443C-9F75-2A23BA67F09D}"), MakeGuid("{24E7F164-DAE9-4F21-AAFA-C251F843DE5E}"),
    MakeGuid("{9B7A3065-9506-48A3-BE46-1A357AC76780}"), MakeGuid("{D5BCC77F-60C1-4778-BA43-4B3111A3ACF0}"),
    MakeGuid("{C90ADDA8-D818-4F93-BAF4-3F7EB1E0C620}"), MakeGuid("{0C07D5F3-4C48-4107-899B-A22758E44BE6}"),
};

// The outer object handed to CreateProxy. It lives on the stack, so Release only counts down and
// never deletes.
class Outer final : public IUnknown {
public:
    STDMETHOD(QueryInterface)(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }
    // Starts at 1 for the test itself; what CreateProxy adds has to be released by the test.
    std::atomic<ULONG> m_refs{1};
};

class ConfigPSComponent : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_component.Load()) << dlerror(); }
    // A failed request is recorded by EXPECT and leaves the returned pointer null, so callers
    // assert on the result before they use it.
    ComPtr<IPSFactoryBuffer> Factory()
    {
        ComPtr<IPSFactoryBuffer> factory;
        EXPECT_EQ(m_component.getClassObject(CLSID_ConfigurationProxyStub, IIDOf<IPSFactoryBuffer>(),
                                             reinterpret_cast<void**>(&factory)),
                  S_OK);
        return factory;
    }

    // The order of these three members matters: m_env reads m_dir's path when it is built, and
    // destruction runs backwards, so the component goes first, then the variable, then the folder.
    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
    MhcfgComponent m_component;
};

TEST_F(ConfigPSComponent, CanUnloadNowCountsProxiesAndStubs)
{
    // The baseline: nothing has been taken from the module yet, so a later S_FALSE comes from an
    // object made below.
    ASSERT_EQ(m_component.canUnloadNow(), S_OK);
    ComPtr<IPSFactoryBuffer> factory = Factory();
    ASSERT_TRUE(factory);
    EXPECT_EQ(m_component.canUnloadNow(), S_FALSE) << "the factory holds the module";

    // A proxy of each interface the component describes; the factory goes first.
    for (const IID& iid : {IID_IConfigRoot, IID_IConfigElement, IIDOf<NSServerSearch::IConfiguration>()}) {
        Outer outer;
        IRpcProxyBuffer* proxy = nullptr;
        void* itf = nullptr;
        ASSERT_EQ(factory->CreateProxy(&outer, iid, &proxy, &itf), S_OK) << GuidToString(iid);
        // Moving the pointer out empties factory, and releasing held drops the reference. From
        // here only the proxy can account for S_FALSE.
        ComPtr<IPSFactoryBuffer> held = std::move(factory);
        held.Release();
        EXPECT_EQ(m_component.canUnloadNow(), S_FALSE) << "a proxy lives";
        outer.Release();   // the reference CreateProxy counted for itf
        proxy->Release();
        EXPECT_EQ(m_component.canUnloadNow(), S_OK) << "the proxy is gone";
        // The next round needs a factory again, and after the last round this one creates the
        // stub.
        factory = Factory();
    }

    // A stub over an object of this process.
    auto log = std::make_shared<cfgps_testing::Log>();
    // Created with one reference, which the test keeps until the last line, after the stub has let
    // go of the object.
    auto* object = new FakeConfigObject("served", log);
    IRpcStubBuffer* stub = nullptr;
    ASSERT_EQ(factory->CreateStub(IID_IConfigRoot, static_cast<IConfigRoot*>(object), &stub), S_OK);
    // As with the proxies, the factory goes before the check, so that the stub alone holds the
    // module.
    factory.Release();
    EXPECT_EQ(m_component.canUnloadNow(), S_FALSE) << "a stub lives";
    stub->Release();
    EXPECT_EQ(m_component.canUnloadNow(), S_OK);
    static_cast<IConfigRoot*>(object)->Release();
}

TEST_F(ConfigPSComponent, ServesTheFactoryForTheTenInterfaces)
{
    ComPtr<IPSFactoryBuffer> factory = Factory();
    ASSERT_TRUE(factory);
    ComPtr<IClassFactory> classFactory;
    // The class object makes proxies and stubs, not instances, so it has no IClassFactory to
    // offer.
    EXPECT_EQ(m_component.getClassObject(CLSID_ConfigurationProxyStub, IID_IClassFactory,
                                         reinterpret_cast<void**>(&classFactory)),
              E_NOINTERFACE);
    EXPECT_EQ(m_component.getClassObject(CLSID_ConfigurationProxyStub, IIDOf<IPSFactoryBuffer>(), nullptr), E_POINTER);

    // Every synchronous interface of the registration gets a proxy; the asynchronous form
    // comes from IConfiguration's call factory.
    for (const IID& iid : kRegistered) {
        Outer outer;
        IRpcProxyBuffer* proxy = nullptr;
        void* itf = nullptr;
        // The asynchronous interface is registered with the same class but has no proxy of its
        // own, so its E_NOINTERFACE is the expected answer.
        const bool async = iid == IIDOf<NSServerSearch::AsyncIConfiguration>();
        EXPECT_EQ(factory->CreateProxy(&outer, iid, &proxy, &itf), async ? E_NOINTERFACE : S_OK) << GuidToString(iid);
        // Nothing was created, so neither outer nor a proxy holds a reference to give back.
        if (!proxy)
            continue;
        outer.Release();
        proxy->Release();
    }

    // Registered, the class is found through the registry like any proxy/stub class.
    ASSERT_EQ(m_component.registerServer(), S_OK);
    for (const IID& iid : kRegistered) {
        // Zeroed in each round, so a failed lookup cannot pass the comparison with the class found
        // in the round before.
        CLSID ps{};
        EXPECT_EQ(CoGetPSClsid(iid, &ps), S_OK);
        EXPECT_EQ(ps, CLSID_ConfigurationProxyStub);
    }
    // The registered method counts are the tables' own.
    for (const InterfaceDesc* desc : ConfigurationPSInterfaces())
        EXPECT_EQ(ClassesValue(u"Interface\\" + GuidToString16(desc->iid) + u"\\NumMethods"),
                  Utf8ToUtf16(std::to_string(desc->slots)))
            << GuidToString(desc->iid);
    // This request goes through CoGetClassObject and the keys just written, not through
    // m_component's own entry point as Factory() does.
    ComPtr<IPSFactoryBuffer> found;
    EXPECT_EQ(CoGetClassObject(CLSID_ConfigurationProxyStub, CLSCTX_INPROC_SERVER, nullptr, IIDOf<IPSFactoryBuffer>(),
                               reinterpret_cast<void**>(&found)),
              S_OK);
}

}   // namespace configps_component
