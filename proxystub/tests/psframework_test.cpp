/*
 * Tests the table-driven proxy and stub with ITrusteeManager, and the cancelling of a waiting
 * call. A Rig connects a fake object, stub, channel and proxy, so that a call on the proxy's
 * interface runs the whole path and returns. The tests cover values and result codes, a fault in
 * the served object, altered requests, and a wait ended from another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/com/callcancel.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/taskmem.h"
#include "platform/sync/event.h"
#include "proxystub/qvrpstables.h"
#include "proxystub/tests/loopchannel.h"

namespace psframework_test {

using qvrps_testing::LoopChannel;

class FakeTrustee : public ComObjectRoot, public ITrusteeManager {
public:
    BEGIN_COM_MAP(FakeTrustee)
        COM_INTERFACE_ENTRY(ITrusteeManager)
    END_COM_MAP()
    STDMETHOD(AddUser)(LPCOLESTR a, ULONGLONG* b) override { m_last = a; *b = 0xABCDEF0123ull; return S_OK; }
    // The exception must not escape through the stub; the caller should see it as
    // RPC_E_SERVERFAULT.
    STDMETHOD(AddGroup)(LPCOLESTR, ULONGLONG*) override { throw std::runtime_error("fault in the served object"); }
    // Returns a success code other than S_OK, so the test can tell that the code crosses
    // unchanged.
    STDMETHOD(RemoveUser)(ULONGLONG a) override { m_id = a; return S_FALSE; }
    STDMETHOD(RemoveGroup)(ULONGLONG) override { return E_NOTIMPL; }
    STDMETHOD(SetUser)(ULONGLONG, ULONGLONG, LPCOLESTR, LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHOD(SetUserEx)(ULONGLONG, ULONGLONG, LPCOLESTR, LPCOLESTR, LPCOLESTR) override { return E_NOTIMPL; }
    // One out text is empty, not null, so the two cases cannot be confused on the way back.
    STDMETHOD(GetUser)(ULONGLONG a, ULONGLONG* b, LPOLESTR* c, LPOLESTR* d) override
    {
        *b = a + 1;
        *c = CoTaskMemStrDup(u"name");
        *d = CoTaskMemStrDup(u"");
        return S_OK;
    }
    STDMETHOD(GetUserEx)(ULONGLONG, ULONGLONG*, LPOLESTR*, LPOLESTR*, LPOLESTR*) override { return E_NOTIMPL; }
    STDMETHOD(AddMember)(ULONGLONG, ULONGLONG) override { return E_NOTIMPL; }
    STDMETHOD(RemoveMember)(ULONGLONG, ULONGLONG) override { return E_NOTIMPL; }
    STDMETHOD(IsMember)(ULONGLONG, ULONGLONG) override { return E_NOTIMPL; }
    STDMETHOD(EnumMembers)(ULONGLONG, IEnumSECID**) override { return E_NOTIMPL; }
    STDMETHOD(EnumGroups)(ULONGLONG, IEnumSECID**) override { return E_NOTIMPL; }
    std::u16string m_last;
    ULONGLONG m_id = 0;
};

class Outer final : public IUnknown {
public:
    STDMETHOD(QueryInterface)(REFIID, void** ppv) override { *ppv = nullptr; return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }
    std::atomic<ULONG> m_refs{1};
};

// Aborts if no description has this IID, because the returned reference must name a real entry.
const InterfaceDesc& DescOf(REFIID iid)
{
    for (const InterfaceDesc* d : QvrpsInterfaces())
        if (d->iid == iid)
            return *d;
    std::abort();
}

struct Rig {
    ComPtr<ComObject<FakeTrustee>> object;
    IRpcStubBuffer* stub = nullptr;
    // Owned by the Rig and deleted in its destructor, after the proxy and the stub have been
    // released.
    LoopChannel* channel = nullptr;
    IRpcProxyBuffer* proxy = nullptr;
    ITrusteeManager* itf = nullptr;
    Outer outer;
    Rig()
    {
        EXPECT_EQ(CreateComObject(&object), S_OK);
        // The cast selects the ITrusteeManager base, since the stub calls through that interface's
        // table and the object has more than one base.
        EXPECT_EQ(CreateTableStub(DescOf(IIDOf<ITrusteeManager>()), static_cast<ITrusteeManager*>(object.Get()), &stub), S_OK);
        channel = new LoopChannel(stub);
        EXPECT_EQ(CreateTableProxy(DescOf(IIDOf<ITrusteeManager>()), &outer, &proxy, reinterpret_cast<void**>(&itf)), S_OK);
        EXPECT_EQ(proxy->Connect(channel), S_OK);
    }
    ~Rig()
    {
        // Disconnect comes first so the proxy lets go of the channel while it still exists; the
        // channel itself goes last.
        proxy->Disconnect();
        proxy->Release();
        stub->Release();
        delete channel;
    }
};

TEST(TableProxy, CipheredCallsRoundTrip)
{
    Rig rig;
    ULONGLONG id = 0;
    EXPECT_EQ(rig.itf->AddUser(u"operator", &id), S_OK);
    EXPECT_EQ(id, 0xABCDEF0123ull);
    EXPECT_EQ(rig.object->m_last, u"operator");
    EXPECT_EQ(rig.itf->RemoveUser(77), S_FALSE);
    EXPECT_EQ(rig.object->m_id, 77u);
    ULONGLONG next = 0;
    LPOLESTR a = nullptr, b = nullptr;
    EXPECT_EQ(rig.itf->GetUser(5, &next, &a, &b), S_OK);
    EXPECT_EQ(next, 6u);
    EXPECT_EQ(std::u16string(a), u"name");
    EXPECT_EQ(std::u16string(b), u"");
    CoTaskMemFree(a);
    CoTaskMemFree(b);
    // The string is a reference pointer, so null is an error, not an empty value.
    EXPECT_EQ(rig.itf->AddUser(nullptr, &id), RPC_X_NULL_REF_POINTER);
    // Preset to a nonzero value so that the zero below proves the out value is cleared when the
    // server fails.
    id = 5;
    EXPECT_EQ(rig.itf->AddGroup(u"g", &id), RPC_E_SERVERFAULT);
    EXPECT_EQ(id, 0u);
}

TEST(TableStub, MalformedRequestsFail)
{
    Rig rig;
    // Each edit is made after the proxy has written a valid request, so the stub is what must
    // notice it. Setting byte 1 to 0x40 adds 16384 to a little-endian length, far beyond the few
    // bytes really sent.
    const struct { const char* what; std::function<void(RPCOLEMESSAGE&)> corrupt; } cases[] = {
        {"short", [](RPCOLEMESSAGE& m) { m.cbBuffer = 3; }},
        {"count past the end", [](RPCOLEMESSAGE& m) { static_cast<BYTE*>(m.Buffer)[1] = 0x40; }},
        {"huge count", [](RPCOLEMESSAGE& m) { std::memset(m.Buffer, 0xFF, 4); }},
        {"no buffer", [](RPCOLEMESSAGE& m) { m.cbBuffer = 0; }},
        {"odd cipher length", [](RPCOLEMESSAGE& m) { static_cast<BYTE*>(m.Buffer)[0] = 15; }},
    };
    // All cases share one Rig, so a refused request must also leave the proxy and stub fit for the
    // next call.
    for (const auto& c : cases) {
        rig.channel->m_corrupt = c.corrupt;
        ULONGLONG id = 0;
        EXPECT_EQ(rig.itf->AddUser(u"x", &id), RPC_X_BAD_STUB_DATA) << c.what;
    }
}

TEST(CallCancellation, CancelEndsAWaitOnAnotherThread)
{
    // This thread has no call in progress, so there is nothing to cancel.
    EXPECT_EQ(CoCancelCall(CoGetCallThreadId(), 0), RPC_E_CALL_COMPLETE);
    Event reply;
    std::atomic<DWORD> tid{0};
    HRESULT result = S_OK;
    // The thread id is published after cancellation is enabled, so the main thread cannot pick a
    // target that has not opted in. The event is not signalled anywhere, which leaves the cancel
    // to end the wait.
    std::thread t([&] {
        EXPECT_EQ(CoEnableCallCancellation(nullptr), S_OK);
        tid = CoGetCallThreadId();
        result = WaitForCallReply(reply, nullptr, -1);
        EXPECT_EQ(CoDisableCallCancellation(nullptr), S_OK);
    });
    // Repeats until the id has been published and the cancel is accepted, because the two threads
    // start in no fixed order.
    while (tid == 0 || CoCancelCall(tid, 0) != S_OK)
        std::this_thread::yield();
    t.join();
    // Read after the join, so the plain HRESULT needs no atomic.
    EXPECT_EQ(result, RPC_E_CALL_CANCELED);
}

}   // namespace psframework_test
