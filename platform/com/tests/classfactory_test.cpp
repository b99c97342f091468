/*
 * Exercises the path from a CLSID through a ClassObjectTable to a class object and on to
 * instances. CWidget takes the default factory and COnlyOne the singleton one, and both answer
 * IWidget. Each test notes ModuleLockCount() first and builds its table in an inner scope, because
 * the expectations are differences from that baseline and some hold only after the table is
 * destroyed.
 */
#include "platform/com/classfactory.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct IWidget : IUnknown {
    STDMETHOD_(int, Id)() = 0;
};
PTZ_DECLARE_IID(IWidget, "{7D1E0A33-6C2B-4E58-8F90-1A2B3C4D5E01}");

constexpr CLSID CLSID_Widget = MakeGuid("{7D1E0A33-6C2B-4E58-8F90-1A2B3C4D5E10}");
constexpr CLSID CLSID_OnlyOne = MakeGuid("{7D1E0A33-6C2B-4E58-8F90-1A2B3C4D5E11}");
constexpr CLSID CLSID_Other = MakeGuid("{7D1E0A33-6C2B-4E58-8F90-1A2B3C4D5E12}");

class CWidget : public ComObjectRoot, public IWidget {
public:
    BEGIN_COM_MAP(CWidget)
        COM_INTERFACE_ENTRY(IWidget)
    END_COM_MAP()
    STDMETHODIMP_(int) Id() override { return 1; }
};

// Raised and lowered by the constructor and destructor of COnlyOne. It is a plain int, so create
// and destroy that class on one thread only.
int g_onlyOneAlive = 0;

class COnlyOne : public ComObjectRoot, public IWidget {
public:
    DECLARE_CLASSFACTORY_SINGLETON(COnlyOne)
    BEGIN_COM_MAP(COnlyOne)
        COM_INTERFACE_ENTRY(IWidget)
    END_COM_MAP()
    COnlyOne() { ++g_onlyOneAlive; }
    ~COnlyOne() { --g_onlyOneAlive; }
    STDMETHODIMP_(int) Id() override { return 2; }
};

}   // namespace

TEST(ClassObjectTableTest, HandsOutOneCachedClassObjectPerClass)
{
    const LONG locks = ModuleLockCount();
    {
        ClassObjectTable table{ClassEntry<CWidget>(CLSID_Widget), ClassEntry<COnlyOne>(CLSID_OnlyOne)};
        // Starts as a non-null dummy so that the null check below proves the failing call cleared
        // the output.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(table.GetClassObject(CLSID_Other, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(table.GetClassObject(CLSID_Widget, IID_IClassFactory, nullptr), E_POINTER);
        EXPECT_EQ(table.GetClassObject(CLSID_Widget, IIDOf<IWidget>(), &p), E_NOINTERFACE);

        // Threads asking at once all get the same class object.
        std::vector<IClassFactory*> got(8, nullptr);
        {
            // Leaving this scope joins the threads, so every slot is written before got is read.
            // Each thread has its own slot and needs no lock.
            std::vector<std::jthread> threads;
            for (auto& slot : got)
                threads.emplace_back([&table, &slot] {
                    table.GetClassObject(CLSID_Widget, IID_IClassFactory, reinterpret_cast<void**>(&slot));
                });
        }
        for (IClassFactory* f : got) {
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f, got[0]);
        }
        EXPECT_EQ(ModuleLockCount(), locks) << "class objects do not hold the module";

        ComPtr<IWidget> w;
        ASSERT_EQ(got[0]->CreateInstance(nullptr, IIDOf<IWidget>(), reinterpret_cast<void**>(&w)), S_OK);
        EXPECT_EQ(w->Id(), 1);
        EXPECT_EQ(ModuleLockCount(), locks + 1);
        w.Release();
        // Must be paired with the FALSE call below, or the count compared after the scope would be
        // one too high.
        EXPECT_EQ(got[0]->LockServer(TRUE), S_OK);
        EXPECT_EQ(ModuleCanUnloadNow(), S_FALSE);
        EXPECT_EQ(got[0]->LockServer(FALSE), S_OK);
        // The eight pointers are equal, but each call handed out its own reference, so each slot
        // is released.
        for (IClassFactory* f : got)
            f->Release();
    }
    EXPECT_EQ(ModuleLockCount(), locks);
}

TEST(ClassObjectTableTest, SingletonSharesOneObjectAndRefusesAggregation)
{
    const LONG locks = ModuleLockCount();
    {
        ClassObjectTable table{ClassEntry<COnlyOne>(CLSID_OnlyOne)};
        // Declared after the table and therefore released before it, which lets the table's end
        // free the singleton.
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(table.GetClassObject(CLSID_OnlyOne, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        ComPtr<IWidget> a;
        ComPtr<IWidget> b;
        ASSERT_EQ(factory->CreateInstance(nullptr, IIDOf<IWidget>(), reinterpret_cast<void**>(&a)), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IIDOf<IWidget>(), reinterpret_cast<void**>(&b)), S_OK);
        EXPECT_EQ(a.Get(), b.Get());
        EXPECT_EQ(g_onlyOneAlive, 1);
        // The count follows references, not objects: one object held by a and b gives locks + 2.
        EXPECT_EQ(ModuleLockCount(), locks + 2) << "each outside reference holds the module";

        void* p = reinterpret_cast<void*>(1);
        // Any non-null outer object will do here; the singleton's own pointer is simply at hand.
        EXPECT_EQ(factory->CreateInstance(a, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(p, nullptr);

        a.Release();
        b.Release();
        EXPECT_EQ(ModuleLockCount(), locks);
        EXPECT_EQ(g_onlyOneAlive, 1) << "the factory keeps the object";
    }
    EXPECT_EQ(g_onlyOneAlive, 0) << "and frees it with the table";
}
