/*
 * Drives a helper that runs the final Release of queued interface pointers on threads of its own,
 * and checks order, timeouts, cancellation, failed starts and registration. The path in most tests
 * is add, start, finish with a timeout in milliseconds, with CStallingObject standing at the far
 * end and reporting through its events. A thread that outlives its finish is followed through
 * CReleaseKeeper, so tests with stalled objects poll Reap down to 0 before those objects leave
 * scope.
 */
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
#include "releasehelper/tests/stallingobject.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "testsupport/waitfor.h"
#include "transport/protocol/tests/childprocess.h"

namespace qvir_tests {

using namespace qvir;
using qvir_test_kit::CStallingObject;

// The caller owns one reference and gives it back with Release. The check is EXPECT because a
// fatal ASSERT needs a function that returns void; after a failure the test goes on with whatever
// pointer is here.
ComObject<CInterfacesRelease>* NewHelper()
{
    ComObject<CInterfacesRelease>* helper = nullptr;
    EXPECT_EQ(S_OK, CreateComObject(&helper));
    return helper;
}

TEST(InterfacesRelease, ReleasesInOrderOnAThreadOfItsOwn)
{
    // The worker thread appends to order under lock. The test reads it without the lock, which
    // works only because the last finish has waited for the thread by then.
    std::vector<int> order;
    std::mutex lock;
    std::vector<std::unique_ptr<CStallingObject>> objects;
    ComObject<CInterfacesRelease>* helper = NewHelper();
    // A null pointer is answered with S_FALSE and is not queued, so the count stays at 0.
    EXPECT_EQ(S_FALSE, helper->AddInterfaceToRelease(nullptr));
    EXPECT_EQ(0u, helper->PendingCount());
    // Nothing pending: no thread.
    EXPECT_EQ(S_OK, helper->StartInterfacesRelease());
    EXPECT_EQ(0u, helper->ThreadCount());
    EXPECT_EQ(S_OK, helper->FinishInterfacesRelease(0));

    for (int i = 0; i < 5; ++i) {
        // Each object is born with a count of 1 and the test never releases it. The helper takes
        // over that reference, so its single Release is the final one.
        objects.push_back(std::make_unique<CStallingObject>(i, &order, &lock));
        ASSERT_EQ(S_OK, helper->AddInterfaceToRelease(objects.back().get()));
    }
    // One start hands the whole queue to one thread: five objects give one thread and nothing
    // pending.
    ASSERT_EQ(S_OK, helper->StartInterfacesRelease());
    EXPECT_EQ(1u, helper->ThreadCount());
    EXPECT_EQ(0u, helper->PendingCount());
    ASSERT_TRUE(objects.back()->released.Wait(10000));
    // The thread ends just after its last release.
    ASSERT_TRUE(WaitFor([&] { return helper->EndedThreadCount() == 1; }, 10000));
    // A second start drops the finished record before adding its own.
    objects.push_back(std::make_unique<CStallingObject>(5, &order, &lock));
    ASSERT_EQ(S_OK, helper->AddInterfaceToRelease(objects.back().get()));
    ASSERT_EQ(S_OK, helper->StartInterfacesRelease());
    // Still 1, not 2, because the first thread was seen to end before this start.
    EXPECT_EQ(1u, helper->ThreadCount());
    // The largest timeout means no time limit, so the thread has ended and order holds all six ids
    // afterwards.
    EXPECT_EQ(S_OK, helper->FinishInterfacesRelease(0xFFFFFFFF));
    EXPECT_EQ(0u, helper->ThreadCount());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), order);
    helper->Release();
}

TEST(InterfacesRelease, FinishCancelsAStalledReleaseAfterItsTimeout)
{
    // Without a log there is no lock to pass either; Release touches the lock only when order is
    // set.
    CStallingObject stalled(1, nullptr, nullptr);
    stalled.stall = true;
    ComObject<CInterfacesRelease>* helper = NewHelper();
    ASSERT_EQ(S_OK, helper->AddInterfaceToRelease(&stalled));
    ASSERT_EQ(S_OK, helper->StartInterfacesRelease());
    const auto start = std::chrono::steady_clock::now();
    // Nothing sets letGo, so the release can end only by the cancellation that follows the 100 ms.
    EXPECT_EQ(S_OK, helper->FinishInterfacesRelease(100));
    const auto spent = std::chrono::steady_clock::now() - start;
    // The lower bound allows 10 ms of timer slack; the upper one catches a finish that goes on
    // waiting for the release.
    EXPECT_GE(spent, std::chrono::milliseconds(90));
    EXPECT_LT(spent, std::chrono::seconds(2));
    // The cancellation ends the stalled call; the thread ends on its own.
    EXPECT_TRUE(stalled.released.Wait(10000));
    EXPECT_TRUE(stalled.cancelled);
    // The released event is set from inside Release, so the thread can still be running then. Up
    // to 1000 polls of 5 ms give it about 5 seconds to go before the object leaves the stack.
    for (int i = 0; i < 1000 && CReleaseKeeper::Instance().Reap() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(0u, CReleaseKeeper::Instance().Reap());
    helper->Release();
}

// The cancel reaches the thread while it is between calls (the first release is busy with
// something that is no call); the release it starts after that must not wait for its peer.
TEST(InterfacesRelease, FinishCancelsTheReleasesABatchStartsAfterIt)
{
    CStallingObject busy(1, nullptr, nullptr);
    busy.stall = true;
    busy.deaf = true;
    CStallingObject next(2, nullptr, nullptr);
    next.stall = true;
    ComObject<CInterfacesRelease>* helper = NewHelper();
    ASSERT_EQ(S_OK, helper->AddInterfaceToRelease(&busy));
    ASSERT_EQ(S_OK, helper->AddInterfaceToRelease(&next));
    ASSERT_EQ(S_OK, helper->StartInterfacesRelease());
    // Finishing before the thread is inside this release would test a different case: the cancel
    // has to arrive while the wait that ignores it is under way.
    ASSERT_TRUE(busy.entered.Wait(10000));
    EXPECT_EQ(S_OK, helper->FinishInterfacesRelease(0));
    // The thread now moves on to the second object. Its letGo is not set, so only a cancellation
    // that outlasted the first release can end it.
    busy.letGo.Set();
    // The result is kept rather than asserted, so that a failure can still free the thread before
    // both objects are destroyed.
    const bool released = next.released.Wait(10000);
    EXPECT_TRUE(released);
    EXPECT_TRUE(next.cancelled);
    if (!released)
        next.letGo.Set();  // lets the thread end all the same
    EXPECT_TRUE(WaitFor([] { return CReleaseKeeper::Instance().Reap() == 0; }, 10000));
    helper->Release();
}

// Process exit with a release hanging in its peer: the keeper cancels the batch (a release
// waiting as a call ends cancelled and its thread is joined) and gives a release that ignores
// cancellation kExitJoinMs before the process ends without it. Without either, the process
// would wait for the peer for ever.
TEST(InterfacesReleaseExit, ProcessExitDoesNotWaitForAHangingRelease)
{
    const struct {
        const char* mode;
        const char* lastLine;
    } cases[] = {
        {"call", "release cancelled"},
        {"deaf", "leaving"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ChildProcess child({QVIR_EXIT_PEER_PATH, c.mode}, dir.Path() + "/out.txt");
        ASSERT_NE(0, child.Pid());
        // The child must report ready before its input is closed, or it could exit without the
        // hanging release in place.
        ASSERT_EQ("1", child.WaitForLine("ready=", 20000)) << c.mode << ": " << child.Output();
        // Closing its input makes the child return from main.
        EXPECT_TRUE(child.CloseInputAndWait(30000)) << c.mode << ": " << child.Output();
        // An exit code of 0 tells a normal return from main apart from a crash or a kill.
        EXPECT_EQ(0, child.ExitCode()) << c.mode << ": " << child.Output();
        EXPECT_NE(std::string::npos, child.Output().find(c.lastLine)) << c.mode << ": " << child.Output();
    }
}

TEST(InterfacesRelease, SeventyThreadsShareOneDeadline)
{
    std::vector<std::unique_ptr<CStallingObject>> objects;
    ComObject<CInterfacesRelease>* helper = NewHelper();
    // One start for each object makes 70 batches with a thread each. All are stalled, so no start
    // finds a finished record to drop and the count reaches 70.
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
    // A timeout counted for each thread in turn would cost the 35 stalled ones 35 × 300 ms = 10.5
    // s; one shared deadline stays well under the 3 s limit.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(S_OK, helper->FinishInterfacesRelease(300));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    for (int i = 0; i < 70; ++i) {
        ASSERT_TRUE(objects[i]->released.Wait(10000)) << i;
        // Even ids were let go and must not be cancelled; odd ids must be. For i = 0 the expected
        // value is false, for i = 1 it is true.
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
    // The switch goes back right after the failed start, because destroying the helper needs a
    // thread that does start.
    FailThreadStartsForTesting(true);
    EXPECT_EQ(E_OUTOFMEMORY, helper->StartInterfacesRelease());
    FailThreadStartsForTesting(false);
    EXPECT_EQ(1u, helper->PendingCount());
    EXPECT_FALSE(object.released.IsSet());
    // Destroying the helper releases what is pending on a last thread.
    helper->Release();
    // The release runs on another thread, so it may come after the helper's own Release has
    // returned.
    EXPECT_TRUE(object.released.Wait(10000));
    for (int i = 0; i < 1000 && CReleaseKeeper::Instance().Reap() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Asked only after the polling, since a release thread still running could keep the module in
    // use.
    EXPECT_EQ(S_OK, CanUnloadNow());
}

TEST(InterfacesReleaseModule, OffersItsProxyStubAndRegistersWithoutATypeLibraryFile)
{
    TempDir dir;
    // Declared after dir, so the variable is restored before the directory is removed.
    ScopedEnv env("QV_REGISTRY_DIR", dir.Path());
    ComPtr<IPSFactoryBuffer> ps;
    EXPECT_EQ(S_OK, GetClassObject(CLSID_InterfacesReleasePS, IIDOf<IPSFactoryBuffer>(), reinterpret_cast<void**>(&ps)));
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, GetClassObject(CLSID_InterfacesRelease, IIDOf<IClassFactory>(), reinterpret_cast<void**>(&factory)));
    ComPtr<IInterfacesRelease> helper;
    EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IIDOf<IInterfacesRelease>(), reinterpret_cast<void**>(&helper)));
    ComPtr<IClassFactory> none;
    // An interface id serves as a class id that the module does not offer.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, GetClassObject(IID_IUnknown, IIDOf<IClassFactory>(), reinterpret_cast<void**>(&none)));

    ASSERT_EQ(S_OK, RegisterModule());
    CRegKey key;
    EXPECT_EQ(ERROR_SUCCESS, key.Open(HKEY_CLASSES_ROOT, u"CLSID\\{6D36F07C-AFEB-42AC-BCFB-3462E575FE84}\\Programmable", KEY_READ));
    std::u16string text;
    ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CLASSES_ROOT, u"CLSID\\{6D36F07C-AFEB-42AC-BCFB-3462E575FE84}\\TypeLib", KEY_READ));
    // A null value name reads the key's default value.
    EXPECT_EQ(ERROR_SUCCESS, key.QueryStringValue(nullptr, text));
    EXPECT_EQ(u"{96A87B72-2F53-446E-A2F2-604472E56AA0}", text);
    ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_CLASSES_ROOT, u"Interface\\{763C756B-C769-4478-ACD6-C4DBD5E91744}\\ProxyStubClsid32", KEY_READ));
    EXPECT_EQ(ERROR_SUCCESS, key.QueryStringValue(nullptr, text));
    // The interface's proxy/stub class is registered under the same GUID as the interface itself.
    EXPECT_EQ(u"{763C756B-C769-4478-ACD6-C4DBD5E91744}", text);
    ASSERT_EQ(S_OK, UnregisterModule());
    // The class key itself must be gone, not just the subkeys opened above.
    EXPECT_NE(ERROR_SUCCESS, key.Open(HKEY_CLASSES_ROOT, u"CLSID\\{6D36F07C-AFEB-42AC-BCFB-3462E575FE84}", KEY_READ));
}

}  // namespace qvir_tests
