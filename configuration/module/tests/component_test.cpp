// The built component as its users meet it: a program that finds the configuration classes
// missing registers the component and creates them; the component stays loaded while
// anything of it lives.

#include <gtest/gtest.h>

#include <string>

#include "configuration/html/htmlrenderer.h"
#include "configuration/module/classes.h"
#include "configuration/optiontree/ctrl/optiontreectrlimpl.h"
#include "configuration/module/registration.h"
#include "configuration/module/tests/component.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

#if !defined(MHCFG_REAL_CLASSES)
#include "configuration/module/tests/stubclasses.h"
#endif

namespace {

#if defined(MHCFG_REAL_CLASSES)
// The classes' own interfaces, by IID; their declarations belong to the configuration library.
constexpr IID kIidConfigRoot = MakeGuid("{21A88746-0AB1-427C-B2CA-9F0216FE3D74}");
constexpr IID kIidConfigElement = MakeGuid("{C90ADDA8-D818-4F93-BAF4-3F7EB1E0C620}");
constexpr IID kIidConfigAttribute = MakeGuid("{D6FF7E0F-F332-427A-ABA5-0C94D161D195}");
#endif

// The object is of the class asked for: the real class answers its own interface, a stand-in
// names its CLSID.
void ExpectClass(IUnknown* object, const CLSID& clsid)
{
    // A failed ASSERT leaves only this helper, not the calling test, and it requires the helper to
    // return void.
    ASSERT_NE(object, nullptr);
#if defined(MHCFG_REAL_CLASSES)
    // A CLSID other than those of ConfigRoot and ConfigElement is taken for ConfigAttribute, so
    // another class needs its own branch here.
    const IID& iid = clsid == CLSID_ConfigRoot      ? kIidConfigRoot
                     : clsid == CLSID_ConfigElement ? kIidConfigElement
                                                    : kIidConfigAttribute;
    ComPtr<IUnknown> itf;
    EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(&itf)), S_OK) << GuidToString(clsid);
#else
    ComPtr<IStubConfigObject> stub;
    ASSERT_EQ(object->QueryInterface(&stub), S_OK);
    CLSID actual{};
    ASSERT_EQ(stub->GetClassId(&actual), S_OK);
    EXPECT_EQ(actual, clsid);
#endif
}

// Gives each test its own registry directory. The members depend on their order: m_dir must exist
// before m_env takes its path, and destruction in reverse ends the environment setting before the
// directory object goes. The loaded component is not reset between tests, because nothing closes
// its handle; a lock left behind by one test would show in the next.
class ComponentTest : public ::testing::Test {
protected:
    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
    MhcfgComponent m_component;
};

}   // namespace

TEST_F(ComponentTest, ProgramFindsConfigRootMissingRegistersTheComponentAndCreatesIt)
{
    CLSID clsid{};
    // Checked before registering, so that the lookups succeeding later can only be the work of
    // registerServer.
    ASSERT_EQ(CLSIDFromProgID(kProgIdConfigRoot, &clsid), CO_E_CLASSSTRING) << "a fresh registry knows no class";

    ASSERT_TRUE(m_component.Load()) << dlerror();
    ASSERT_EQ(m_component.registerServer(), S_OK);

    const struct {
        const char16_t* progId;
        const CLSID& clsid;
    } classes[] = {
        {kProgIdConfigRoot, CLSID_ConfigRoot},
        {kProgIdConfigElement, CLSID_ConfigElement},
        {kProgIdConfigAttribute, CLSID_ConfigAttribute},
    };
    // Creation uses the CLSID read back from the registry rather than the constant, so the whole
    // chain from ProgID over CLSID to the module's file is exercised for each class.
    for (const auto& c : classes) {
        SCOPED_TRACE(Utf16ToUtf8(c.progId));
        ASSERT_EQ(CLSIDFromProgID(c.progId, &clsid), S_OK);
        EXPECT_EQ(clsid, c.clsid);
        // Declared inside the loop so that the object is released before the next class is tried.
        ComPtr<IUnknown> object;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
                  S_OK);
        ExpectClass(object, c.clsid);
    }
}

// Follows one renderer from ProgID to release and checks the module's unload answer on both sides
// of its life.
TEST_F(ComponentTest, HtmlRendererIsServedByProgIdAndAnswersItsInterface)
{
    ASSERT_TRUE(m_component.Load()) << dlerror();
    ASSERT_EQ(m_component.registerServer(), S_OK);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(kProgIdHTMLRenderer, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_HTMLRenderer);
    ComPtr<IHTMLRenderer> renderer;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IHTMLRenderer),
                               reinterpret_cast<void**>(&renderer)),
              S_OK);
    EXPECT_EQ(m_component.canUnloadNow(), S_FALSE) << "a live renderer holds the module";
    // Drops the only reference the test holds; the renderer is destroyed and its module lock goes
    // with it.
    renderer = nullptr;
    EXPECT_EQ(m_component.canUnloadNow(), S_OK);
}

// Asks for the control through one interface, reaches the other by QueryInterface, and needs both
// released before the module is free.
TEST_F(ComponentTest, OptionTreeCtrlIsServedByProgIdWithItsTwoInterfaces)
{
    ASSERT_TRUE(m_component.Load()) << dlerror();
    ASSERT_EQ(m_component.registerServer(), S_OK);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(kProgIdOptionTreeCtrl, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_OptionTreeCtrl);
    ComPtr<IControl> control;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(IControl), reinterpret_cast<void**>(&control)),
              S_OK);
    ComPtr<IOptionTreeCtrl> tree;
    EXPECT_EQ(control->QueryInterface(&tree), S_OK);
    // These two calls need no window: one is refused for its null result pointer, the other is a
    // method the control does not implement.
    EXPECT_EQ(control->GetWindow(nullptr), E_POINTER);
    EXPECT_EQ(control->Reserved1(0, 0), E_NOTIMPL);
    EXPECT_EQ(m_component.canUnloadNow(), S_FALSE) << "a live control holds the module";
    // Both pointers hold references to the same object, so clearing just one would leave the
    // control alive and the answer at S_FALSE.
    tree = nullptr;
    control = nullptr;
    EXPECT_EQ(m_component.canUnloadNow(), S_OK);
}

// Separates the three things a client can hold: a class object, an instance and a server lock. The
// factory comes straight from the entry point, so no registration is needed.
TEST_F(ComponentTest, CannotUnloadWhileAConfigRootOrAServerLockLives)
{
    ASSERT_TRUE(m_component.Load()) << dlerror();
    // The starting point must be unlocked, or the S_FALSE answers below would prove nothing.
    ASSERT_EQ(m_component.canUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(m_component.getClassObject(CLSID_ConfigRoot, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    // The module keeps its class objects once created, so if they counted as locks it could not be
    // unloaded after first use.
    EXPECT_EQ(m_component.canUnloadNow(), S_OK) << "a class object alone does not hold the module";

    ComPtr<IUnknown> root;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&root)), S_OK);
    ExpectClass(root, CLSID_ConfigRoot);
    EXPECT_EQ(m_component.canUnloadNow(), S_FALSE);

    // The lock is taken while root still lives, and root is released next, so the S_FALSE that
    // follows can come from the lock alone.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    root.Release();
    EXPECT_EQ(m_component.canUnloadNow(), S_FALSE) << "the server lock still holds it";
    // Balances LockServer(TRUE); without it the component, which stays loaded, would keep the lock
    // beyond this test.
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(m_component.canUnloadNow(), S_OK);
}

TEST_F(ComponentTest, ClassObjectsAreServedOnceAndOnlyForTheTable)
{
    ASSERT_TRUE(m_component.Load()) << dlerror();
    ComPtr<IUnknown> first;
    ComPtr<IUnknown> second;
    ASSERT_EQ(m_component.getClassObject(CLSID_ConfigElement, IID_IUnknown, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(m_component.getClassObject(CLSID_ConfigElement, IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
    // COM identity is decided by comparing IUnknown pointers, which is why both requests above ask
    // for IID_IUnknown.
    EXPECT_EQ(first.Get(), second.Get());

    EXPECT_EQ(m_component.getClassObject(CLSID_ConfigElement, IID_IClassFactory, nullptr), E_POINTER);
    // Starting from a non-null value shows that the failing call itself sets the result to null; p
    // is primed again in the same way for the proxy/stub check.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_component.getClassObject(MakeGuid("{11111111-2222-3333-4444-555555555555}"), IID_IClassFactory, &p),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    // The proxy/stub class is served too, as a proxy/stub factory and nothing else.
    p = reinterpret_cast<void*>(1);
    // E_NOINTERFACE rather than CLASS_E_CLASSNOTAVAILABLE: the class is known, but its object is
    // no IClassFactory.
    EXPECT_EQ(m_component.getClassObject(CLSID_ConfigurationProxyStub, IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
}
