/*
 * Exercises reference counting, interface maps, delegation and aggregation through small classes
 * whose methods return distinct numbers, so a test can tell which object answered. CThing is the
 * main subject: it stands alone, wraps a CInner or lives inside a COuter. Its constructor,
 * destructor and FinalRelease update global counters that the fixture resets before each test.
 * After each test the fixture expects no CThing alive and the module lock count back at its
 * starting value, so a leaked reference fails even a test that never looks for one.
 */
#include "platform/com/comobject.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/com/comptr.h"

namespace {

struct IFoo : IUnknown {
    STDMETHOD_(int, Foo)() = 0;
};
PTZ_DECLARE_IID(IFoo, "{5A0B8C21-3E44-4F1A-9C61-0D2B7E9A1001}");
struct IBar : IUnknown {
    STDMETHOD_(int, Bar)() = 0;
};
PTZ_DECLARE_IID(IBar, "{5A0B8C21-3E44-4F1A-9C61-0D2B7E9A1002}");
struct IBaz : IUnknown {
    STDMETHOD_(int, Baz)() = 0;
};
PTZ_DECLARE_IID(IBaz, "{5A0B8C21-3E44-4F1A-9C61-0D2B7E9A1003}");
struct IQux : IUnknown {
    STDMETHOD_(int, Qux)() = 0;
};
PTZ_DECLARE_IID(IQux, "{5A0B8C21-3E44-4F1A-9C61-0D2B7E9A1004}");
struct IOuter : IUnknown {
    STDMETHOD_(int, Outer)() = 0;
};
PTZ_DECLARE_IID(IOuter, "{5A0B8C21-3E44-4F1A-9C61-0D2B7E9A1005}");
constexpr GUID IID_Unused = MakeGuid("{5A0B8C21-3E44-4F1A-9C61-0D2B7E9A10FF}");

// Both counters are plain ints, so a CThing has to be created and finally released on one thread.
// The concurrent test keeps to this by holding a reference on the main thread throughout.
int g_alive = 0;
int g_finalReleases = 0;

// Release returns the count left after the temporary AddRef is undone, which is the count before
// the call. The result is exact only while no other thread uses the object. On an interface of an
// aggregated object it reports the outer object's count.
ULONG RefCount(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

// The wrapped object that delegation reaches: answers IBaz and IQux.
class CInner : public ComObjectRoot, public IBaz, public IQux {
public:
    BEGIN_COM_MAP(CInner)
        COM_INTERFACE_ENTRY(IBaz)
        COM_INTERFACE_ENTRY(IQux)
    END_COM_MAP()
    STDMETHODIMP_(int) Baz() override { return 3; }
    STDMETHODIMP_(int) Qux() override { return 4; }
};

// The object under test: IFoo and IBar by its map, IQux delegated to m_spSpecial, every
// other identifier delegated blindly to m_spInner, IOuter through a function entry.
class CThing : public ComObjectRoot, public IFoo, public IBar {
public:
    // The order of entries matters. IQux goes to m_spSpecial first and moves on to the blind entry
    // only if that pointer is null. IID_Unused stops at RefuseUnused and so never reaches
    // m_spInner. The blind entry accepts any identifier and therefore comes last.
    BEGIN_COM_MAP(CThing)
        COM_INTERFACE_ENTRY(IFoo)
        COM_INTERFACE_ENTRY(IBar)
        COM_INTERFACE_ENTRY_DELEGATE(IIDOf<IQux>(), m_spSpecial)
        COM_INTERFACE_ENTRY_FUNC(IID_Unused, RefuseUnused)
        COM_INTERFACE_ENTRY_DELEGATE_BLIND(m_spInner)
    END_COM_MAP()

    CThing() { ++g_alive; }
    ~CThing() { --g_alive; }

    // A failure code set here beforehand comes back unchanged from CreateComInstance and
    // CreateComObject.
    HRESULT FinalConstruct() { return s_failConstruct; }
    void FinalRelease()
    {
        ++g_finalReleases;
        // References taken and dropped while dying must not destroy the object twice.
        GetUnknown()->AddRef();
        // Brings the count back to where it stood on entry. If this started a second destruction,
        // g_finalReleases or g_alive would end up wrong.
        GetUnknown()->Release();
    }
    // E_ACCESSDENIED differs from the E_NOINTERFACE of an unsuccessful search, so a test can see
    // that this function's own result reached the caller.
    HRESULT RefuseUnused(REFIID, void** ppv)
    {
        *ppv = nullptr;
        return E_ACCESSDENIED;
    }

    STDMETHODIMP_(int) Foo() override { return 1; }
    STDMETHODIMP_(int) Bar() override { return 2; }

    // Set by the tests after creation. While it is null the blind entry finds nothing and the
    // query ends in E_NOINTERFACE.
    ComPtr<IUnknown> m_spInner;
    ComPtr<IQux> m_spSpecial;
    // Static because it has to be set before the object exists. It outlives a test, so SetUp puts
    // it back to S_OK.
    static inline HRESULT s_failConstruct = S_OK;
};

class CNoAgg : public ComObjectRoot, public IFoo {
public:
    BEGIN_COM_MAP(CNoAgg)
        COM_INTERFACE_ENTRY(IFoo)
    END_COM_MAP()
    DECLARE_NOT_AGGREGATABLE(CNoAgg)
    STDMETHODIMP_(int) Foo() override { return 9; }
};

// An outer object that aggregates a CThing and exposes its IFoo and IBar.
class COuter : public ComObjectRoot, public IOuter {
public:
    // IFoo has an entry of its own, while IBar is found only through the blind entry, so the two
    // aggregate forms are both used.
    BEGIN_COM_MAP(COuter)
        COM_INTERFACE_ENTRY(IOuter)
        COM_INTERFACE_ENTRY_AGGREGATE(IIDOf<IFoo>(), m_innerUnk)
        COM_INTERFACE_ENTRY_AGGREGATE_BLIND(m_innerUnk)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        // Passes this object as the controlling one. An aggregated object may be asked only for
        // IUnknown at creation, and the pointer returned is the inner object's own IUnknown, whose
        // references do not count on the outer object. Holding any other inner interface here
        // would make the outer object keep itself alive.
        return CreateComInstance<CThing>(GetControllingUnknown(), IID_IUnknown,
                                                 reinterpret_cast<void**>(&m_innerUnk));
    }
    // Lets the inner object go while the outer one is still whole. Left to the member's
    // destructor, it would die with its controlling object already being torn down.
    void FinalRelease() { m_innerUnk.Release(); }
    STDMETHODIMP_(int) Outer() override { return 5; }

    ComPtr<IUnknown> m_innerUnk;
};

// Returns the sole reference to a new, unaggregated object. ASSERT_EQ needs a function returning
// void, so a failure is only recorded here and the caller gets a null pointer to check.
template <class T>
ComPtr<IUnknown> Make()
{
    ComPtr<IUnknown> p;
    EXPECT_EQ(CreateComInstance<T>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&p)), S_OK);
    return p;
}

class ComObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_alive = 0;
        g_finalReleases = 0;
        CThing::s_failConstruct = S_OK;
        // A baseline rather than an assumed zero, so locks held elsewhere in the process do not
        // disturb the tests.
        m_locks = ModuleLockCount();
    }
    void TearDown() override
    {
        // Runs after the test body's local pointers are gone, so anything still alive is a leaked
        // reference.
        EXPECT_EQ(g_alive, 0) << "every object is gone";
        EXPECT_EQ(ModuleLockCount(), m_locks) << "every module lock is returned";
    }
    LONG m_locks = 0;
};

}   // namespace

TEST_F(ComObjectTest, MapAnswersItsInterfacesWithOneIdentity)
{
    ComPtr<IUnknown> unk = Make<CThing>();
    ASSERT_TRUE(unk);
    EXPECT_EQ(RefCount(unk), 1u);
    EXPECT_EQ(ModuleLockCount(), m_locks + 1) << "a live object holds the module";

    ComPtr<IFoo> foo;
    ASSERT_EQ(unk.QueryInterface(&foo), S_OK);
    EXPECT_EQ(foo->Foo(), 1);
    EXPECT_EQ(static_cast<void*>(foo.Get()), static_cast<void*>(unk.Get())) << "IUnknown is the first entry";
    ComPtr<IBar> bar;
    ASSERT_EQ(foo.QueryInterface(&bar), S_OK);
    EXPECT_EQ(bar->Bar(), 2);
    // The three references are unk, foo and bar, all counted on one object.
    EXPECT_EQ(RefCount(unk), 3u);
    EXPECT_TRUE(IsSameObject(foo, bar));

    ComPtr<IUnknown> back;
    ASSERT_EQ(bar->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back.Get(), unk.Get());

    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(unk->QueryInterface(IIDOf<IBaz>(), &none), E_NOINTERFACE) << "no wrapped object yet";
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(unk->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(unk->QueryInterface(IID_Unused, &none), E_ACCESSDENIED) << "a failing function entry ends the search";
}

TEST_F(ComObjectTest, UnknownIdentifiersAreDelegatedToTheWrappedObject)
{
    ComObject<CThing>* thing = nullptr;
    ASSERT_EQ(CreateComObject(&thing), S_OK);
    ComPtr<IFoo> foo;
    // Attach takes over the reference from CreateComObject without adding another. The raw pointer
    // is kept to reach the two delegate members and is valid only while foo holds the object.
    foo.Attach(thing);
    ComPtr<IUnknown> inner = Make<CInner>();
    thing->m_spInner = inner;

    ComPtr<IBaz> baz;
    ASSERT_EQ(foo.QueryInterface(&baz), S_OK);
    EXPECT_EQ(baz->Baz(), 3);
    EXPECT_TRUE(IsSameObject(baz, inner)) << "the caller receives the wrapped object's own pointer";
    EXPECT_FALSE(IsSameObject(baz, foo));
    EXPECT_EQ(RefCount(inner), 3u);   // inner, m_spInner, baz

    // The wrapper keeps its own identity: IUnknown is never delegated.
    ComPtr<IUnknown> unk;
    ASSERT_EQ(foo.QueryInterface(&unk), S_OK);
    EXPECT_EQ(static_cast<void*>(unk.Get()), static_cast<void*>(foo.Get()));

    // The named delegate wins over the blind one, and a null named delegate falls through.
    ComPtr<IQux> qux;
    ASSERT_EQ(foo.QueryInterface(&qux), S_OK);
    EXPECT_TRUE(IsSameObject(qux, inner));
    ComPtr<IUnknown> special = Make<CInner>();
    ASSERT_EQ(special.QueryInterface(&thing->m_spSpecial), S_OK);
    ComPtr<IQux> qux2;
    // The same query as for qux now stops at m_spSpecial, although m_spInner could still answer
    // it.
    ASSERT_EQ(foo.QueryInterface(&qux2), S_OK);
    EXPECT_TRUE(IsSameObject(qux2, special));

    ComPtr<IOuter> outer;
    // The blind entry passes IOuter on to the CInner, which does not know it either.
    EXPECT_EQ(foo.QueryInterface(&outer), E_NOINTERFACE);
}

TEST_F(ComObjectTest, AggregatedObjectKeepsTheOuterIdentity)
{
    ComPtr<IUnknown> outer = Make<COuter>();
    ASSERT_TRUE(outer);
    EXPECT_EQ(g_alive, 1);

    ComPtr<IFoo> foo;
    ASSERT_EQ(outer.QueryInterface(&foo), S_OK);
    EXPECT_EQ(foo->Foo(), 1);
    ComPtr<IBar> bar;
    ASSERT_EQ(outer.QueryInterface(&bar), S_OK) << "reached through the blind entry";

    // Every interface of the inner object answers for the outer object.
    ComPtr<IUnknown> identity;
    ASSERT_EQ(foo.QueryInterface(&identity), S_OK);
    EXPECT_EQ(identity.Get(), outer.Get());
    ComPtr<IOuter> back;
    // CThing has no entry for IOuter and its m_spInner is null, so success shows that the query
    // went to the outer object's map.
    ASSERT_EQ(bar.QueryInterface(&back), S_OK);
    EXPECT_EQ(back->Outer(), 5);
    EXPECT_TRUE(IsSameObject(foo, outer));

    // References on inner interfaces count on the outer object.
    const ULONG before = RefCount(outer);
    foo->AddRef();
    EXPECT_EQ(RefCount(outer), before + 1);
    foo->Release();

    // All five pointers hold the outer object, foo and bar included, so the inner CThing goes only
    // when the last of them is released.
    foo.Release();
    bar.Release();
    back.Release();
    identity.Release();
    outer.Release();
    EXPECT_EQ(g_alive, 0) << "releasing the outer object frees the inner one";
}

TEST_F(ComObjectTest, AggregationRules)
{
    // Serves only as a non-null controlling object; its own interfaces play no part.
    ComPtr<IUnknown> outer = Make<CInner>();
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateComInstance<CThing>(outer, IIDOf<IFoo>(), &p), CLASS_E_NOAGGREGATION)
        << "an aggregated object may only be asked for IUnknown";
    EXPECT_EQ(p, nullptr);
    // Asks for IUnknown, which aggregation permits, so the refusal comes from
    // DECLARE_NOT_AGGREGATABLE and not from the identifier.
    EXPECT_EQ(CreateComInstance<CNoAgg>(outer, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CreateComInstance<CNoAgg>(nullptr, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(CreateComInstance<CThing>(nullptr, IIDOf<IOuter>(), &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(g_alive, 0) << "an object whose interface was refused is destroyed";
}

TEST_F(ComObjectTest, FailedFinalConstructDestroysTheObject)
{
    CThing::s_failConstruct = E_ACCESSDENIED;
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateComInstance<CThing>(nullptr, IID_IUnknown, &p), E_ACCESSDENIED);
    EXPECT_EQ(p, nullptr);
    ComObject<CThing>* direct = nullptr;
    // The typed creation route has to clean up in the same way: error passed on, pointer null,
    // object destroyed.
    EXPECT_EQ(CreateComObject(&direct), E_ACCESSDENIED);
    EXPECT_EQ(direct, nullptr);
    EXPECT_EQ(g_alive, 0);
}

TEST_F(ComObjectTest, FinalReleaseRunsOnceWhenTheLastReferenceGoes)
{
    ComPtr<IUnknown> unk = Make<CThing>();
    ComPtr<IFoo> foo;
    ASSERT_EQ(unk.QueryInterface(&foo), S_OK);
    unk.Release();
    // foo still holds the object, whichever interface the first reference came through.
    EXPECT_EQ(g_finalReleases, 0);
    foo.Release();
    EXPECT_EQ(g_finalReleases, 1);
}

TEST_F(ComObjectTest, CountsStayExactUnderConcurrentUse)
{
    ComPtr<IUnknown> unk = Make<CThing>();
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&unk] {
                // Eight threads make 160000 query and release pairs in all. unk keeps the count at
                // one or more, so the object cannot die in the loop, and a single lost update
                // would show in the count read after the threads are joined.
                for (int i = 0; i < 20000; ++i) {
                    ComPtr<IBar> bar;
                    ASSERT_EQ(unk.QueryInterface(&bar), S_OK);
                }
            });
    }
    EXPECT_EQ(RefCount(unk), 1u);
    EXPECT_EQ(g_alive, 1);
}
