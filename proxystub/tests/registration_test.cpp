/*
 * Loads the built module as a client would and checks what its registration entry points write and
 * remove. The fixture points the registry at a temporary directory, so the test starts from an
 * empty store. The test registers, compares every interface's keys with the registration list,
 * obtains a factory and a stub from the module, then unregisters.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include <string>

#include "platform/com/comptr.h"
#include "platform/registry/registry.h"
#include "proxystub/qvrpstables.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace qvrps_registration {

// Turns a value into comparable text, with marker strings for an absent key or value so that a
// failed check shows what was lacking.
std::u16string ReadText(const std::u16string& key, const char16_t* name)
{
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != LONG(ERROR_SUCCESS))
        return u"(missing)";
    // Zero-filled, with two bytes kept out of the size offered, so the text ends in a null even if
    // the value fills the rest.
    char16_t buf[260] = {};
    DWORD type = 0, size = sizeof(buf) - 2;
    const LONG rc = RegQueryValueEx(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(h);
    if (rc != LONG(ERROR_SUCCESS))
        return u"(no value)";
    if (type == REG_DWORD) {
        DWORD v = 0;
        std::memcpy(&v, buf, 4);
        // Always two digits, so this suits numbers below 100: 7 becomes #07 and 12 becomes #12.
        return std::u16string(u"#") + char16_t(u'0' + v / 10) + char16_t(u'0' + v % 10);
    }
    return std::u16string(buf);
}

class QvrpsModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_handle = dlopen(QVRPS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
    }
    void TearDown() override
    {
        if (m_handle)
            dlclose(m_handle);
    }
    template <class F>
    F* Entry(const char* name)
    {
        // Gives null when the module does not export the name, so check the pointer before calling
        // it.
        return reinterpret_cast<F*>(dlsym(m_handle, name));
    }
    // Registration writes about 150 values, each synced to disk: a memory file system keeps
    // the test quick where one exists.
    static std::optional<std::string> FastTempBase()
    {
        if (access("/dev/shm", W_OK) == 0)
            return std::string("/dev/shm");
        const char* tmp = std::getenv("TMPDIR");
        return tmp ? std::optional<std::string>(tmp) : std::nullopt;
    }
    // Members are built in this order: TMPDIR is set before the directory is created, and the
    // directory exists before its path goes to QV_REGISTRY_DIR.
    ScopedEnv m_tmp{"TMPDIR", FastTempBase()};
    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
    void* m_handle = nullptr;
};

TEST_F(QvrpsModule, RegistersEveryInterfaceAndFindsTheFactory)
{
    CLSID clsid{};
    // Fails before registration, which shows that the later success comes from this module's own
    // entries.
    EXPECT_EQ(CoGetPSClsid(IIDOf<ITrusteeManager>(), &clsid), REGDB_E_IIDNOTREG);
    auto* reg = Entry<HRESULT()>("DllRegisterServer");
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);

    const std::u16string ps = GuidToString16(CLSID_QvrpsProxyStub);
    ASSERT_EQ(QvrpsRegistrations().size(), 37u);
    for (const QvrpsRegistration& r : QvrpsRegistrations()) {
        const std::u16string key = u"Interface\\" + GuidToString16(r.iid);
        EXPECT_EQ(ReadText(key, u""), r.name);
        EXPECT_EQ(ReadText(key + u"\\ProxyStubClsid32", u""), ps);
        const std::u16string n = ReadText(key + u"\\NumMethods", u"");
        // The count may be stored as a number or as text. For 12 slots #12 and 12 pass; for 7
        // slots #07, 07 and 7 pass.
        EXPECT_TRUE(n == std::u16string(u"#") + char16_t(u'0' + r.slots / 10) + char16_t(u'0' + r.slots % 10) ||
                    n == std::u16string(1, char16_t(u'0' + r.slots / 10)) + char16_t(u'0' + r.slots % 10) ||
                    (r.slots < 10 && n == std::u16string(1, char16_t(u'0' + r.slots))))
            << std::string(n.begin(), n.end());
        EXPECT_EQ(CoGetPSClsid(r.iid, &clsid), S_OK);
        EXPECT_TRUE(clsid == CLSID_QvrpsProxyStub);
    }
    EXPECT_EQ(ReadText(u"Interface\\" + GuidToString16(IIDOf<IMediaServerObject>()) + u"\\AsynchronousInterface", u""),
              GuidToString16(IIDOf<AsyncIMediaServerObject>()));
    EXPECT_EQ(ReadText(u"Interface\\" + GuidToString16(IIDOf<AsyncIMediaServerObject>()) + u"\\SynchronousInterface", u""),
              GuidToString16(IIDOf<IMediaServerObject>()));
    EXPECT_EQ(ReadText(u"CLSID\\" + ps + u"\\InprocServer32", u"ThreadingModel"), u"Both");

    auto* get = Entry<HRESULT(REFCLSID, REFIID, void**)>("DllGetClassObject");
    ASSERT_NE(get, nullptr);
    ComPtr<IPSFactoryBuffer> factory;
    // The class id is the one left by the last lookup in the loop, already compared with the
    // proxy/stub class.
    ASSERT_EQ(get(clsid, IIDOf<IPSFactoryBuffer>(), reinterpret_cast<void**>(&factory)), S_OK);
    ComPtr<IRpcStubBuffer> stub;
    // A null server is accepted here: the stub can be created before it has an object to serve.
    EXPECT_EQ(factory->CreateStub(IIDOf<IEnumSECID>(), nullptr, &stub), S_OK);
    // Both objects run code from the loaded module, so their references must be gone before
    // TearDown closes it.
    factory.Release();
    stub.Release();

    auto* unreg = Entry<HRESULT()>("DllUnregisterServer");
    ASSERT_EQ(unreg(), S_OK);
    EXPECT_EQ(CoGetPSClsid(IIDOf<ITrusteeManager>(), &clsid), REGDB_E_IIDNOTREG);
}

}   // namespace qvrps_registration
