#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/callcancel.h"
#include "platform/com/comreg.h"
#include "platform/registry/registry.h"
#include "platform/sync/event.h"
#include "releasehelper/interfacesrelease.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace qvir_tests {

using namespace qvir;

// An object whose last Release waits as a remote call does. Knobs: stall (the final
// Release waits for `letGo` or a cancellation of its thread's call), order (a shared log of
// released ids).
class CStallingObject final : public IUnknown {
public:
    CStallingObject(int id, std::vector<int>* order, std::mutex* orderLock) : m_id(id), m_order(order), m_orderLock(orderLock) {}
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0) {
            if (stall)
                cancelled = WaitForCallReply(letGo, nullptr, -1) == RPC_E_CALL_CANCELED;
            if (m_order) {
                std::lock_guard guard(*m_orderLock);
                m_order->push_back(m_id);
            }
            released.Set();
        }
        return n;
    }
    bool stall = false;
    Event letGo;
    Event released;
    std::atomic<bool> cancelled{false};

private:
    std::atomic<ULONG> m_refs{1};
    int m_id;
    std::vector<int>* m_order;
    std::mutex* m_orderLock;
};

ComObject<CInterfacesRelease>* NewHelper()
{
    ComObject<CInterfacesRelease>* helper = nullptr;
    EXPECT_EQ(S_OK, CreateComObject(&helper));
    return helper;
}

TEST(InterfacesRelease, ReleasesInOrderOnAThreadOfItsOwn)
{
    std::vector<int> order;
    std::mutex lock;
    std::vector<std::unique_ptr<CStallingObject>> objects;
    ComObject<CInterfacesRelease>* helper = NewHelper();
    EXPECT_EQ(S_FALSE, helper->AddInterfaceToRelease(nullptr));
    EXPECT_EQ(0u, helper->PendingCount());
    // Nothing pending: no thread.
    EXPECT_EQ(S_OK, helper->StartInterfacesRelease());
    EXPECT_EQ(0u, helper->ThreadCount());
    EXPECT_EQ(S_OK, helper->FinishInterfacesRelease(0));

    for (int i = 0; i < 5; ++i) {
        objects.push_back(std::make_unique<CStallingObject>(i, &order, &lock));
        ASSERT_EQ(S_OK, helper->AddInterfaceToRelease(objects.back().get()));
    }
    ASSERT_EQ(S_OK, helper->StartInterfacesRelease());
    EXPECT_EQ(1u, helper->ThreadCount());
    EXPECT_EQ(0u, helper->PendingCount());
    ASSERT_TRUE(objects.back()->released.Wait(10000));
    // A second start drops the finished record before adding its own.
    objects.push_back(std::make_unique<CStallingObject>(5, &order, &lock));
    ASSERT_EQ(S_OK, helper->AddInterfaceToRelease(objects.back().get()));
    ASSERT_EQ(S_OK, helper->StartInterfacesRelease());
    EXPECT_EQ(1u, helper->ThreadCount());
    EXPECT_EQ(S_OK, helper->FinishInterfacesRelease(0xFFFFFFFF));
    EXPECT_EQ(0u, helper->ThreadCount());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), order);
    helper->Release();
}

TEST(InterfacesRelease, FinishCancelsAStalledReleaseAfterItsTimeout)
{
    CStallingObject stalled(1, nullptr, nullptr);
    stalled.stall = true;
    ComObject<CInterfacesRelease>* helper = NewHelper();
    ASSERT_EQ(S_OK, helper->AddInterfaceToRelease(&stalled));
    ASSERT_EQ(S_OK, helper->StartInterfacesRelease());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(S_OK, helper->FinishInterfacesRelease(100));
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, std::chrono::milliseconds(90));
    EXPECT_LT(spent, std::chrono::seconds(2));
    // The cancellation ends the stalled call; the thread ends on its own.
    EXPECT_TRUE(stalled.released.Wait(10000));
    EXPECT_TRUE(stalled.cancelled);
    for (int i = 0; i < 1000 && CReleaseKeeper::Instance().Reap() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(0u, CReleaseKeeper::Instance().Reap());
    helper->Release();
}

TEST(InterfacesRelease, SeventyThreadsShareOneDeadline)
{
    std::vector<std::unique_ptr<CStallingObject>> objects;
    ComObject<CInterfacesRelease>* helper = NewHelper();
    for (int i = 0; i < 70; ++i) {
        objects.push_back(std::make_unique<CStallingObject>(i, nullptr, nullptr));
        objects.back()->stall = true;
        ASSERT_EQ(S_OK, helper->AddInterfaceToRelease(objects.back().get()));
        ASSERT_EQ(S_OK, helper->StartInterfacesRelease());
    }
    EXPECT_EQ(70u, helper->ThreadCount());
    // Half of them finish within the deadline; the rest are cancelled after it.
    for (int i = 0; i < 70; i += 2)
        objects[i]->letGo.Set();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(S_OK, helper->FinishInterfacesRelease(300));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    for (int i = 0; i < 70; ++i) {
        ASSERT_TRUE(objects[i]->released.Wait(10000)) << i;
        EXPECT_EQ(i % 2 == 1, objects[i]->cancelled.load()) << i;
    }
    for (int i = 0; i < 1000 && CReleaseKeeper::Instance().Reap() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    helper->Release();
}

TEST(InterfacesRelease, FailedStartKeepsPointersAndDestructionReleasesThem)
{
    CStallingObject object(1, nullptr, nullptr);
    ComObject<CInterfacesRelease>* helper = NewHelper();
    ASSERT_EQ(S_OK, helper->AddInterfaceToRelease(&object));
    FailThreadStartsForTesting(true);
    EXPECT_EQ(E_OUTOFMEMORY, helper->StartInterfacesRelease());
    FailThreadStartsForTesting(false);
    EXPECT_EQ(1u, helper->PendingCount());
    EXPECT_FALSE(object.released.IsSet());
    // Destroying the helper releases what is pending on a last thread.
    helper->Release();
    EXPECT_TRUE(object.released.Wait(10000));
    for (int i = 0; i < 1000 && CReleaseKeeper::Instance().Reap() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(S_OK, CanUnloadNow());
}

TEST(InterfacesReleaseModule, OffersItsProxyStubAndRegistersWithoutATypeLibraryFile)
{
    TempDir dir;
    ScopedEnv env("QV_REGISTRY_DIR", dir.Path());
    ComPtr<IPSFactoryBuffer> ps;
    EXPECT_EQ(S_OK, GetClassObject(CLSID_InterfacesReleasePS, IIDOf<IPSFactoryBuffer>(), reinterpret_cast<void**>(&ps)));
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, GetClassObject(CLSID_InterfacesRelease, IIDOf<IClassFactory>(), reinterpret_cast<void**>(&factory)));
    ComPtr<IInterfacesRelease> helper;
    EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IIDOf<IInterfacesRelease>(), reinterpret_cast<void**>(&helper)));
    ComPtr<IClassFactory> none;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, GetClassObject(IID_IUnknown, IIDOf<IClassFactory>(), reinterpret_cast<void**>(&none)));

    ASSERT_EQ(S_OK, RegisterModule());
    CRegKey key;
    EXPECT_EQ(ERROR_SUCCESS, key.Open(HKEY_CLASSES_ROOT, u"CLSID\\{6D36F07C-AFEB-42AC-BCFB-3462E575FE84}\\Programmable", KEY_READ));
    std::u16string text;
    ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CLASSES_ROOT, u"CLSID\\{6D36F07C-AFEB-42AC-BCFB-3462E575FE84}\\TypeLib", KEY_READ));
    EXPECT_EQ(ERROR_SUCCESS, key.QueryStringValue(nullptr, text));
    EXPECT_EQ(u"{96A87B72-2F53-446E-A2F2-604472E56AA0}", text);
    ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CLASSES_ROOT, u"Interface\\{763C756B-C769-4478-ACD6-C4DBD5E91744}\\ProxyStubClsid32", KEY_READ));
    EXPECT_EQ(ERROR_SUCCESS, key.QueryStringValue(nullptr, text));
    EXPECT_EQ(u"{763C756B-C769-4478-ACD6-C4DBD5E91744}", text);
    ASSERT_EQ(S_OK, UnregisterModule());
    EXPECT_NE(ERROR_SUCCESS, key.Open(HKEY_CLASSES_ROOT, u"CLSID\\{6D36F07C-AFEB-42AC-BCFB-3462E575FE84}", KEY_READ));
}

}  // namespace qvir_tests
