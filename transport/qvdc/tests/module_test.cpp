/*
 * Loads the built component as a shared library and drives it through its exported entry points,
 * as a COM runtime would. The single test registers the classes, checks the keys written, obtains
 * class objects and an instance, then unregisters. Interface pointers are dropped before the
 * registration is removed, and the library is left loaded.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "platform/com/classfactory.h"
#include "platform/com/marshal.h"
#include "platform/registry/registry.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace qvdc_module_tests {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using PlainFn = HRESULT (*)();

TEST(QvdcModule, RegistersItsTwoClassesAndServesTheirClassObjects)
{
    TempDir dir;
    // Has to be in place before DllRegisterServer runs, so that the keys go to the temporary
    // directory.
    ScopedEnv env("QV_REGISTRY_DIR", dir.Path());
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call. RTLD_LOCAL keeps the
    // module's symbols out of global lookup, so its entry points are fetched with dlsym.
    void* module = dlopen(QVDC_COMPONENT_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, module) << dlerror();
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(module, "DllGetClassObject"));
    auto registerServer = reinterpret_cast<PlainFn>(dlsym(module, "DllRegisterServer"));
    auto unregisterServer = reinterpret_cast<PlainFn>(dlsym(module, "DllUnregisterServer"));
    auto canUnload = reinterpret_cast<PlainFn>(dlsym(module, "DllCanUnloadNow"));
    // dlsym gives null for a missing export, so stop before one is called.
    ASSERT_TRUE(getClassObject && registerServer && unregisterServer && canUnload);

    ASSERT_EQ(S_OK, registerServer());
    const struct {
        const char16_t* clsidKey;
        const char16_t* progId;
    } classes[] = {{u"CLSID\\{4E8C074A-6FEF-4AE0-B452-BC41720ED941}", u"QVDCOM.QVDCOMManager.1"},
                   {u"CLSID\\{D9B22A99-0CD7-4E16-B427-66FDBBDD6AAC}", u"QVDCOM.ProxyManager.1"}};
    for (const auto& c : classes) {
        CRegKey key;
        ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CLASSES_ROOT, c.clsidKey, KEY_READ));
        std::u16string text = u"x";
        EXPECT_EQ(ERROR_SUCCESS, key.QueryStringValue(u"AppID", text));
        EXPECT_EQ(u"", text);
        CRegKey progId;
        ASSERT_EQ(ERROR_SUCCESS, progId.Open(key, u"ProgID", KEY_READ));
        EXPECT_EQ(ERROR_SUCCESS, progId.QueryStringValue(nullptr, text));
        EXPECT_EQ(c.progId, text);
        CRegKey server;
        ASSERT_EQ(ERROR_SUCCESS, server.Open(key, u"InprocServer32", KEY_READ));
        EXPECT_EQ(ERROR_SUCCESS, server.QueryStringValue(u"ThreadingModel", text));
        EXPECT_EQ(u"Both", text);
    }
    // Registration covers the classes only; no type library key is expected.
    CRegKey typeLib;
    EXPECT_NE(ERROR_SUCCESS, typeLib.Open(HKEY_CLASSES_ROOT, u"TypeLib\\{9E2C9419-8D00-4E1C-85CC-24330081A307}", KEY_READ));

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, getClassObject(MakeGuid("{D9B22A99-0CD7-4E16-B427-66FDBBDD6AAC}"), IIDOf<IClassFactory>(),
                                   reinterpret_cast<void**>(&factory)));
    ComPtr<IMarshal> proxyManager;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IMarshal, reinterpret_cast<void**>(&proxyManager)));
    CLSID unused{};
    EXPECT_EQ(E_NOTIMPL, proxyManager->GetUnmarshalClass(IID_IUnknown, nullptr, 0, nullptr, 0, &unused));
    // The factory and the proxy manager are still held, so the module must not report itself ready
    // to unload.
    EXPECT_EQ(S_FALSE, canUnload());
    proxyManager = nullptr;
    factory = nullptr;
    EXPECT_EQ(S_OK, getClassObject(MakeGuid("{4E8C074A-6FEF-4AE0-B452-BC41720ED941}"), IIDOf<IClassFactory>(),
                                   reinterpret_cast<void**>(&factory)));
    ComPtr<IClassFactory> none;
    // An interface id has the same GUID type as a class id and matches neither class here, so it
    // serves as the unknown one.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClassObject(IID_IUnknown, IIDOf<IClassFactory>(), reinterpret_cast<void**>(&none)));
    factory = nullptr;
    ASSERT_EQ(S_OK, unregisterServer());
    CRegKey gone;
    EXPECT_NE(ERROR_SUCCESS, gone.Open(HKEY_CLASSES_ROOT, classes[0].clsidKey, KEY_READ));
    // The module stays loaded: its class-object table may outlive this test.
}

}  // namespace qvdc_module_tests
