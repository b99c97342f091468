/*
 * Exercises class activation end to end: a sample module registers itself, and the tests then
 * create, aggregate, unload, unregister and marshal its objects. The fixture points
 * QV_REGISTRY_DIR at a temporary folder and loads the module before each test, so the class keys,
 * the module handle and the library's process-wide tables are the state a test works on. Interface
 * pointers held in a test body are gone before TearDown runs, which is what lets its last unload
 * pass find the module free.
 */
#include "platform/com/activation.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/base/textconv.h"
#include "platform/com/classfactory.h"
#include "platform/com/comptr.h"
#include "platform/com/marshal.h"
#include "platform/com/streams.h"
#include "platform/com/taskmem.h"
#include "platform/com/tests/sample_component.h"
#include "platform/registry/registry.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

// The sample component has no such interface, so an answer to a query for it can come only from
// the outer object.
struct IOuterTest : IUnknown {
    STDMETHOD_(LONG, OuterId)() = 0;
};
PTZ_DECLARE_IID(IOuterTest, "{2E8C6F10-5B7A-4C3D-9E21-7A1B3C4D5EA0}");

// The component does not register these ids. A test that uses one writes the keys or registers the
// class object that its case needs.
constexpr CLSID CLSID_Unregistered = MakeGuid("{2E8C6F10-5B7A-4C3D-9E21-7A1B3C4D5EF0}");
constexpr CLSID CLSID_Broken = MakeGuid("{2E8C6F10-5B7A-4C3D-9E21-7A1B3C4D5EF1}");
constexpr CLSID CLSID_Foreign = MakeGuid("{2E8C6F10-5B7A-4C3D-9E21-7A1B3C4D5EF2}");
constexpr CLSID CLSID_Local = MakeGuid("{2E8C6F10-5B7A-4C3D-9E21-7A1B3C4D5EF3}");

// Registration is expected to store the module's path with links resolved, so the expected text
// has to be resolved in the same way. A path that realpath rejects comes back unchanged.
std::string Resolved(const char* path)
{
    char buf[PATH_MAX];
    return realpath(path, buf) ? buf : path;
}

// A missing key and a missing value give different marker texts, so a failed comparison shows
// which of the two was absent. A null name reads the key's default value.
std::u16string ReadDefault(const std::u16string& key, const char16_t* name = nullptr)
{
    CRegKey k;
    if (k.Open(HKEY_CLASSES_ROOT, key, KEY_READ) != ERROR_SUCCESS)
        return u"<no key>";
    std::u16string v;
    if (k.QueryStringValue(name, v) != ERROR_SUCCESS)
        return u"<no value>";
    return v;
}

bool KeyExists(const std::u16string& key)
{
    CRegKey k;
    return k.Open(HKEY_CLASSES_ROOT, key, KEY_READ) == ERROR_SUCCESS;
}

// The assertions return from this helper only: after a failed write the calling test is marked as
// failed but goes on.
void SetInprocServer(const CLSID& clsid, const std::string& path)
{
    CRegKey k;
    ASSERT_EQ(k.Create(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidToString16(clsid) + u"\\InprocServer32"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetStringValue(nullptr, Utf8ToUtf16(path)), ERROR_SUCCESS);
}

// RTLD_NOLOAD finds a module only if it is already loaded. A hit still adds a reference, so it
// must be closed again, or the check itself would keep the module in memory.
bool ModuleIsLoaded(const char* path)
{
    void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

// An outer object of the test program that aggregates the component's sample.
class COuterTest : public ComObjectRoot, public IOuterTest {
public:
    // An interface missing from this map is asked of m_inner, whatever its id. That is how
    // ISample, and through it ISampleHelper, can be reached from the outer object.
    BEGIN_COM_MAP(COuterTest)
        COM_INTERFACE_ENTRY(IOuterTest)
        COM_INTERFACE_ENTRY_AGGREGATE_BLIND(m_inner)
    END_COM_MAP()
    HRESULT FinalConstruct()
    {
        // An aggregated object must be asked for IID_IUnknown: the pointer that comes back is the
        // inner object's own IUnknown, the one that counts its references without forwarding to
        // the outer object. ISample is fetched later through the map.
        return CoCreateInstance(CLSID_Sample, GetControllingUnknown(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&m_inner));
    }
    // The inner object is let go at final release, before the outer object's members are
    // destroyed.
    void FinalRelease() { m_inner.Release(); }
    STDMETHODIMP_(LONG) OuterId() override { return 7; }
    ComPtr<IUnknown> m_inner;
};

// An ISample that lives in the test program itself. Its constant 99 shows that a call reached this
// class and not the component's sample, which returns what was set.
class CLocal : public ComObjectRoot, public ISample {
public:
    BEGIN_COM_MAP(CLocal)
        COM_INTERFACE_ENTRY(ISample)
    END_COM_MAP()
    STDMETHODIMP GetValue(LONG* v) override
    {
        *v = 99;
        return S_OK;
    }
    STDMETHODIMP SetValue(LONG) override { return E_NOTIMPL; }
};

// Each test gets its own registry with the sample component registered by its own
// DllRegisterServer, called the way a program does it.
class ActivationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is checked before anything is registered. A failed assertion in SetUp also
        // keeps the test body from running.
        ASSERT_FALSE(m_dir.Path().empty());
        m_module = dlopen(COM_TEST_SAMPLE_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_module, nullptr) << dlerror();
        ASSERT_EQ(Call<PfnDllRegisterServer>("DllRegisterServer")(), S_OK);
    }
    void TearDown() override
    {
        // The fixture's own handle goes first, since it would keep the module loaded whatever the
        // library does next. A test that closes the handle early sets m_module to null so that it
        // is not closed twice.
        if (m_module)
            dlclose(m_module);
        CoFreeUnusedLibraries();
    }
    template <class Fn>
    Fn Call(const char* name)
    {
        // The export is looked up through the fixture's handle, so calls belong before the point
        // where a test closes it.
        auto fn = reinterpret_cast<Fn>(dlsym(m_module, name));
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }
    // Asks the module directly, so a test can watch what holds it without setting off an unload.
    HRESULT CanUnloadNow() { return Call<PfnDllCanUnloadNow>("DllCanUnloadNow")(); }

    // The order of these members matters: m_env takes its value from m_dir, so the folder must be
    // constructed first, and it is destroyed only after the variable has been dealt with.
    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
    void* m_module = nullptr;
};

}   // namespace

TEST_F(ActivationTest, RegistrationWritesTheClassKeys)
{
    const std::u16string cls = u"CLSID\\" + GuidToString16(CLSID_Sample);
    EXPECT_EQ(ReadDefault(cls), u"Sample Class");
    // The stored path is absolute, which activation insists on: FailuresGiveTheirStandardCodes
    // shows relative paths being refused.
    EXPECT_EQ(ReadDefault(cls + u"\\InprocServer32"), Utf8ToUtf16(Resolved(COM_TEST_SAMPLE_MODULE)));
    EXPECT_EQ(ReadDefault(cls + u"\\InprocServer32", u"ThreadingModel"), u"Both");
    EXPECT_EQ(ReadDefault(cls + u"\\ProgID"), u"ComTest.Sample.1");
    EXPECT_EQ(ReadDefault(cls + u"\\VersionIndependentProgID"), u"ComTest.Sample");
    EXPECT_EQ(ReadDefault(cls, u"AppID"), u"");
    EXPECT_EQ(ReadDefault(cls + u"\\TypeLib"), GuidToString16(LIBID_Sample));
    EXPECT_EQ(ReadDefault(u"ComTest.Sample.1\\CLSID"), GuidToString16(CLSID_Sample));
    EXPECT_EQ(ReadDefault(u"ComTest.Sample"), u"Sample Class");
    EXPECT_EQ(ReadDefault(u"ComTest.Sample\\CurVer"), u"ComTest.Sample.1");
    EXPECT_EQ(ReadDefault(u"AppID\\" + GuidToString16(APPID_Sample)), u"ComTest");
    EXPECT_EQ(ReadDefault(u"AppID\\comtest_sample.so", u"AppID"), GuidToString16(APPID_Sample));
    // Below the library id the key goes down by version (1.0), language (0) and platform, and the
    // module's own path stands as the file that holds the type library.
    EXPECT_EQ(ReadDefault(u"TypeLib\\" + GuidToString16(LIBID_Sample) + u"\\1.0\\0\\win32"),
              Utf8ToUtf16(Resolved(COM_TEST_SAMPLE_MODULE)));
    EXPECT_EQ(ReadDefault(u"Interface\\" + GuidToString16(IIDOf<ISample>())), u"ISample");

    // Registering again gives the same result.
    ASSERT_EQ(Call<PfnDllRegisterServer>("DllRegisterServer")(), S_OK);
    EXPECT_EQ(ReadDefault(cls + u"\\ProgID"), u"ComTest.Sample.1");
}

TEST_F(ActivationTest, CreatesByProgIdAndClsidAndAnswersByMapAndDelegation)
{
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"ComTest.Sample", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Sample);
    // CLSIDFromString accepts a program id as well as the braced form of a class id.
    ASSERT_EQ(CLSIDFromString(u"ComTest.Sample.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Sample);
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_Sample, &progId), S_OK);
    EXPECT_EQ(WideView(progId), u"ComTest.Sample.1");
    // The string was allocated for the caller, who has to give it back to the task allocator.
    CoTaskMemFree(progId);

    ComPtr<ISample> sample;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IIDOf<ISample>(), reinterpret_cast<void**>(&sample)),
              S_OK);
    ASSERT_EQ(sample->SetValue(12), S_OK);
    LONG v = 0;
    ASSERT_EQ(sample->GetValue(&v), S_OK);
    EXPECT_EQ(v, 12);

    ComPtr<ISampleHelper> helper;
    ASSERT_EQ(sample.QueryInterface(&helper), S_OK) << "delegated to the wrapped helper";
    EXPECT_EQ(helper->HelperId(), kHelperId);
    EXPECT_FALSE(IsSameObject(helper, sample)) << "the caller gets the helper's own pointer";
    ComPtr<IOuterTest> none;
    // Delegation does not hide a miss: an interface that neither the sample nor its helper has
    // still ends in E_NOINTERFACE.
    EXPECT_EQ(sample.QueryInterface(&none), E_NOINTERFACE);

    ComPtr<ISample> second;
    ASSERT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IIDOf<ISample>(), reinterpret_cast<void**>(&second)),
              S_OK);
    EXPECT_FALSE(IsSameObject(sample, second)) << "a new object per creation";
}

// Points the version-independent name at a made-up version 2 that carries the singleton's class
// id. Getting that id back shows the path of the lookup: ComTest.Sample, then its CurVer text,
// then the CLSID key of the program id named there.
TEST_F(ActivationTest, ProgIdFollowsCurVer)
{
    CRegKey k;
    ASSERT_EQ(k.Create(HKEY_CLASSES_ROOT, u"ComTest.Sample.2\\CLSID"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetStringValue(nullptr, GuidToString16(CLSID_SampleSingleton)), ERROR_SUCCESS);
    ASSERT_EQ(k.Create(HKEY_CLASSES_ROOT, u"ComTest.Sample\\CurVer"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetStringValue(nullptr, u"ComTest.Sample.2"), ERROR_SUCCESS);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"ComTest.Sample", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_SampleSingleton);
}

TEST_F(ActivationTest, AggregatedSampleKeepsTheOuterIdentity)
{
    ComObject<COuterTest>* raw = nullptr;
    ASSERT_EQ(CreateComObject(&raw), S_OK);
    ComPtr<IOuterTest> outer;
    // CreateComObject hands over one reference and Attach takes it without adding another. An
    // extra reference would keep the outer object alive, and with it the inner one, so the last
    // check of this test would fail.
    outer.Attach(raw);

    ComPtr<ISample> sample;
    ASSERT_EQ(outer.QueryInterface(&sample), S_OK);
    ASSERT_EQ(sample->SetValue(3), S_OK);
    ComPtr<IUnknown> identity;
    // COM compares objects by their IUnknown pointers, so an aggregated object must not show its
    // own to a client.
    ASSERT_EQ(sample.QueryInterface(&identity), S_OK);
    EXPECT_EQ(identity.Get(), raw->GetUnknown()) << "the inner object answers IUnknown with the outer one";
    ComPtr<IOuterTest> back;
    // Here the query travels outwards: ISample belongs to the inner object, which passes the
    // request to the outer one.
    ASSERT_EQ(sample.QueryInterface(&back), S_OK);
    EXPECT_EQ(back->OuterId(), 7);
    ComPtr<ISampleHelper> helper;
    ASSERT_EQ(outer.QueryInterface(&helper), S_OK) << "through the inner object's own delegation";
    EXPECT_EQ(helper->HelperId(), kHelperId);

    // The outer object lives in the test program; it is the inner one that holds the module.
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    // Each of these pointers keeps the aggregate alive, so all of them have to go before the
    // module can report that it is free.
    helper.Release();
    back.Release();
    identity.Release();
    sample.Release();
    outer.Release();
    EXPECT_EQ(CanUnloadNow(), S_OK) << "releasing the outer object frees the aggregated one";
}

TEST_F(ActivationTest, AggregationMustAskForIUnknown)
{
    ComObject<CLocal>* raw = nullptr;
    ASSERT_EQ(CreateComObject(&raw), S_OK);
    ComPtr<ISample> outer;
    outer.Attach(raw);
    // A non-null start value makes the later null check meaningful: the failing call itself must
    // have cleared the pointer.
    void* p = reinterpret_cast<void*>(1);
    // Two different refusals: the sample can be aggregated but not when asked directly for
    // ISample, while the singleton takes no outer object even for IID_IUnknown.
    EXPECT_EQ(CoCreateInstance(CLSID_Sample, outer, CLSCTX_INPROC_SERVER, IIDOf<ISample>(), &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CoCreateInstance(CLSID_SampleSingleton, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              CLASS_E_NOAGGREGATION);
    // The refused creations must not leave an object behind that holds the module.
    EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(ActivationTest, ModuleUnloadsOnlyWhenItAllowsIt)
{
    ComPtr<ISample> sample;
    ASSERT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_INPROC_SERVER, IIDOf<ISample>(),
                               reinterpret_cast<void**>(&sample)),
              S_OK);
    EXPECT_EQ(CanUnloadNow(), S_FALSE) << "an object lives";
    // With the fixture's handle closed, only the library's own reference keeps the module loaded,
    // so the checks below see what CoFreeUnusedLibraries decides.
    dlclose(m_module);
    m_module = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ModuleIsLoaded(COM_TEST_SAMPLE_MODULE)) << "kept while the object lives";
    LONG v = 0;
    EXPECT_EQ(sample->GetValue(&v), S_OK);

    sample.Release();
    // Releasing the last object only makes the module ready to go; this call does the unloading.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ModuleIsLoaded(COM_TEST_SAMPLE_MODULE)) << "unloaded once DllCanUnloadNow allows it";

    // The next activation loads it again.
    ASSERT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_INPROC_SERVER, IIDOf<ISample>(),
                               reinterpret_cast<void**>(&sample)),
              S_OK);
    // The fixture's handle is still null, so this load is the work of the activation alone.
    EXPECT_TRUE(ModuleIsLoaded(COM_TEST_SAMPLE_MODULE));
}

TEST_F(ActivationTest, LockServerAndSingletonHoldTheModule)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_Sample, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(CanUnloadNow(), S_OK) << "a class object alone does not hold the module";
    // A client that wants the module to stay between creations has to lock it, and each lock needs
    // its matching unlock.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(CanUnloadNow(), S_OK);
    factory.Release();

    ComPtr<ISample> a;
    ComPtr<ISample> b;
    ASSERT_EQ(CoCreateInstance(CLSID_SampleSingleton, nullptr, CLSCTX_INPROC_SERVER, IIDOf<ISample>(),
                               reinterpret_cast<void**>(&a)),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_SampleSingleton, nullptr, CLSCTX_INPROC_SERVER, IIDOf<ISample>(),
                               reinterpret_cast<void**>(&b)),
              S_OK);
    EXPECT_EQ(a.Get(), b.Get()) << "one shared object";
    ASSERT_EQ(a->SetValue(5), S_OK);
    LONG v = 0;
    ASSERT_EQ(b->GetValue(&v), S_OK);
    EXPECT_EQ(v, 5);
    // The shared object counts like an ordinary one: it holds the module while a client has a
    // pointer to it, and both have to be released before the module is free.
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    a.Release();
    b.Release();
    EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(ActivationTest, UnregistrationKeepsSharedKeys)
{
    CRegKey k;
    // These keys stand for other components. They sit under the same parents as the sample's keys,
    // so an unregistration that removes too much would take them along.
    ASSERT_EQ(k.Create(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidToString16(CLSID_Foreign) + u"\\InprocServer32"),
              ERROR_SUCCESS);
    ASSERT_EQ(k.Create(HKEY_CLASSES_ROOT, u"AppID\\{00000000-1111-2222-3333-444444444444}"), ERROR_SUCCESS);
    ASSERT_EQ(k.Create(HKEY_CLASSES_ROOT, u"Interface\\{00000000-1111-2222-3333-444444444444}"), ERROR_SUCCESS);
    k.Close();

    ASSERT_EQ(Call<PfnDllUnregisterServer>("DllUnregisterServer")(), S_OK);
    // The keys the component wrote for itself have to disappear. The literals are wrapped in
    // std::u16string because a braced list in a range-based for needs elements of one type.
    for (const std::u16string& gone :
         {u"CLSID\\" + GuidToString16(CLSID_Sample), u"CLSID\\" + GuidToString16(CLSID_SampleSingleton),
          std::u16string(u"ComTest.Sample"), std::u16string(u"ComTest.Sample.1"), std::u16string(u"ComTest.Singleton.1"),
          u"AppID\\" + GuidToString16(APPID_Sample), std::u16string(u"AppID\\comtest_sample.so"),
          u"TypeLib\\" + GuidToString16(LIBID_Sample), u"Interface\\" + GuidToString16(IIDOf<ISample>())})
        EXPECT_FALSE(KeyExists(gone)) << N(gone);
    // The four parent keys are shared by all components, so they must stay together with the
    // foreign entries below them.
    for (const std::u16string& kept :
         {std::u16string(u"CLSID"), std::u16string(u"AppID"), std::u16string(u"TypeLib"), std::u16string(u"Interface"),
          u"CLSID\\" + GuidToString16(CLSID_Foreign) + u"\\InprocServer32",
          std::u16string(u"AppID\\{00000000-1111-2222-3333-444444444444}"),
          std::u16string(u"Interface\\{00000000-1111-2222-3333-444444444444}")})
        EXPECT_TRUE(KeyExists(kept)) << N(kept);

    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"ComTest.Sample", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(Call<PfnDllUnregisterServer>("DllUnregisterServer")(), S_OK) << "a second time finds nothing to do";
}

TEST_F(ActivationTest, FailuresGiveTheirStandardCodes)
{
    const std::string garbage = m_dir.File("garbage.so");
    std::ofstream(garbage) << "not a shared object";
    // A real, loadable copy lies in the folder that becomes the working folder. Without it the
    // relative paths would fail simply because there is no file, and the cases would prove
    // nothing.
    const std::string copyInWorkDir = m_dir.File("comtest_sample.so");
    std::filesystem::copy_file(COM_TEST_SAMPLE_MODULE, copyInWorkDir);

    struct Case {
        const char* name;
        std::string path;   // InprocServer32; empty: no key at all
        HRESULT hr;
    };
    // Two codes divide the cases: CO_E_DLLNOTFOUND when the path is relative or names nothing,
    // CO_E_ERRORINDLL when something is there but cannot serve as a component.
    const Case cases[] = {
        {"missing module", m_dir.File("missing.so"), CO_E_DLLNOTFOUND},
        {"relative path, even with the file in the working folder", "comtest_sample.so", CO_E_DLLNOTFOUND},
        {"relative path with a folder", "./comtest_sample.so", CO_E_DLLNOTFOUND},
        {"module without the exports", COM_TEST_NOEXPORTS_MODULE, CO_E_ERRORINDLL},
        {"not a shared object", garbage, CO_E_ERRORINDLL},
        {"a folder", m_dir.Path(), CO_E_ERRORINDLL},
    };
    // The working folder belongs to the whole process, so it is put back before later tests run
    // and before the temporary folder is removed.
    const std::filesystem::path oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.Path());
    for (const Case& c : cases) {
        // Each pass overwrites the path under the same class id, so a result kept from the
        // previous case would show up as a wrong code.
        SetInprocServer(CLSID_Broken, c.path);
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(CLSID_Broken, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), c.hr) << c.name;
        EXPECT_EQ(p, nullptr) << c.name;
    }
    std::filesystem::current_path(oldCwd);
    // The copy is a separate file from the module the fixture loaded, so this check reacts only to
    // a load of the copy.
    EXPECT_FALSE(ModuleIsLoaded(copyInWorkDir.c_str())) << "the working folder is never searched";

    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_Unregistered, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(p, nullptr);
    CRegKey k;
    ASSERT_EQ(k.Create(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidToString16(CLSID_Unregistered)), ERROR_SUCCESS);
    EXPECT_EQ(CoCreateInstance(CLSID_Unregistered, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              REGDB_E_CLASSNOTREG) << "a class key without InprocServer32";
    // The sample is registered as an in-process server only, so asking for a local server finds no
    // class.
    EXPECT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_INVALIDARG);

    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"ComTest.Missing", &clsid), CO_E_CLASSSTRING);
    // A registry path is not a program id, even though this text could name a key below the
    // classes root.
    EXPECT_EQ(CLSIDFromProgID(u"CLSID\\{2E8C6F10-5B7A-4C3D-9E21-7A1B3C4D5E10}", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"", &clsid), CO_E_CLASSSTRING);
    // A null text is a bad argument; a text that names no class is CO_E_CLASSSTRING.
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
    LPOLESTR progId = nullptr;
    EXPECT_EQ(ProgIDFromCLSID(CLSID_Unregistered, &progId), REGDB_E_CLASSNOTREG);
}

TEST_F(ActivationTest, RegisteredClassObjectsComeFirst)
{
    // CLSID_Local has no registry keys, so a creation that succeeds can only have used the class
    // object registered here.
    ComObject<ComClassFactory<CLocal>>* raw = nullptr;
    ASSERT_EQ(CreateComObject(&raw), S_OK);
    ComPtr<IClassFactory> factory;
    factory.Attach(raw);

    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_Local, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    DWORD second = 0;
    // One class id takes one registration in this context; the second is refused and the first
    // stays in force.
    EXPECT_EQ(CoRegisterClassObject(CLSID_Local, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &second),
              CO_E_OBJISREG);

    ComPtr<ISample> local;
    ASSERT_EQ(CoCreateInstance(CLSID_Local, nullptr, CLSCTX_INPROC_SERVER, IIDOf<ISample>(),
                               reinterpret_cast<void**>(&local)),
              S_OK);
    LONG v = 0;
    ASSERT_EQ(local->GetValue(&v), S_OK);
    EXPECT_EQ(v, 99);

    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    // The cookie is spent after the first revocation. With the class object gone the creation
    // below falls back to the registry, where this class does not exist.
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_Local, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
}

TEST(ComLibrary, ClassIdentifierText)
{
    const CLSID id = MakeGuid("{2E8C6F10-5B7A-4C3D-9E21-7A1B3C4D5E10}");
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters, and the terminator makes 39. The
    // returned count includes the terminator.
    OLECHAR buf[39];
    EXPECT_EQ(StringFromGUID2(id, buf, 38), 0) << "no room for the terminator";
    ASSERT_EQ(StringFromGUID2(id, buf, 39), 39);
    EXPECT_EQ(WideView(buf), u"{2E8C6F10-5B7A-4C3D-9E21-7A1B3C4D5E10}");

    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(id, &text), S_OK);
    CLSID back{};
    ASSERT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, id);
    CoTaskMemFree(text);
    // Lower-case hex digits are accepted too.
    ASSERT_EQ(CLSIDFromString(u"{2e8c6f10-5b7a-4c3d-9e21-7a1b3c4d5e10}", &back), S_OK);
    EXPECT_EQ(back, id);

    // First a digit is missing, then the closing brace: the text must have the full form.
    EXPECT_EQ(CLSIDFromString(u"{2E8C6F10-5B7A-4C3D-9E21-7A1B3C4D5E1}", &back), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromString(u"{2E8C6F10-5B7A-4C3D-9E21-7A1B3C4D5E10", &back), CO_E_CLASSSTRING);
    IID iid{};
    // Bad text gives E_INVALIDARG here, where CLSIDFromString gives CO_E_CLASSSTRING.
    EXPECT_EQ(IIDFromString(u"nonsense", &iid), E_INVALIDARG);
    ASSERT_EQ(IIDFromString(u"{00000000-0000-0000-C000-000000000046}", &iid), S_OK);
    EXPECT_EQ(iid, IID_IUnknown);

    GUID g1{}, g2{};
    ASSERT_EQ(CoCreateGuid(&g1), S_OK);
    ASSERT_EQ(CoCreateGuid(&g2), S_OK);
    EXPECT_NE(g1, g2);
}

TEST(ComLibrary, InitialisationCountsPerThread)
{
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // A repeated call on one thread succeeds with S_FALSE and still counts. It does so although it
    // asks for another threading model, which Windows would refuse with RPC_E_CHANGED_MODE.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    HRESULT other = E_FAIL;
    // The join finishes the thread before its result is read.
    std::jthread([&] {
        other = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoUninitialize();
    }).join();
    EXPECT_EQ(other, S_OK) << "each thread counts on its own";
    CoUninitialize();
    CoUninitialize();
    CoUninitialize();   // one too many does no harm
    // S_OK and not S_FALSE shows that the count is back at zero, and that the extra call did not
    // push it below.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

// A standard reference written by a component's own copy of the runtime unmarshals in the
// program: the export table is one per process.
TEST_F(ActivationTest, StandardReferenceFromAComponentUnmarshalsInTheProgram)
{
    ComPtr<IClassFactory> factory;
    // The factory comes straight from the module's export, without the registry or
    // CoGetClassObject.
    ASSERT_EQ(Call<PfnDllGetClassObject>("DllGetClassObject")(CLSID_SampleMarshaler, IID_IClassFactory,
                                                                reinterpret_cast<void**>(&factory)),
              S_OK);
    ComPtr<ISampleMarshaler> marshaler;
    ASSERT_EQ(factory->CreateInstance(nullptr, IIDOf<ISampleMarshaler>(), reinterpret_cast<void**>(&marshaler)),
              S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
    // The table belongs to the process, so the test compares with the size it found instead of
    // expecting an empty table.
    const ULONG before = CoExportTableSize();
    ASSERT_EQ(marshaler->MarshalSelf(stream.Get()), S_OK);
    EXPECT_EQ(CoExportTableSize(), before + 1) << "the component's entry is in the program's table";

    LARGE_INTEGER start{};
    // Marshalling leaves the position behind the data it wrote; the reader has to start at the
    // beginning.
    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<ISample> sample;
    ASSERT_EQ(CoUnmarshalInterface(stream.Get(), IIDOf<ISample>(), reinterpret_cast<void**>(&sample)), S_OK);
    ASSERT_EQ(sample->SetValue(31), S_OK);
    LONG value = 0;
    ASSERT_EQ(sample->GetValue(&value), S_OK);
    EXPECT_EQ(value, 31);
    EXPECT_EQ(CoExportTableSize(), before) << "a normal entry serves one unmarshal";
}

