/*
 * Exercises IEnumSECID's Next through proxy, channel and stub, with a fake enumerator at the far
 * end. The fixture connects the chain, and the tests then make the object, the reply or the
 * request lie about its count. Each side has to refuse a count that does not fit the array it
 * guards, and the call counters show how far a refused call travelled.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "proxystub/qvrpstables.h"
#include "proxystub/tests/loopchannel.h"

namespace qvrps_enumsecid {

using qvrps_testing::LoopChannel;

// Hands out ids 1, 2, 3... Knobs: m_lie makes Next report more fetched than asked.
class FakeEnum final : public IEnumSECID {
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IIDOf<IEnumSECID>())
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }
    // Gives at most three ids per call and goes on from the last position. It writes through
    // fetched without a test, so the stub has to supply a pointer even when the caller passed
    // null. With m_lie set, a request for 2 fills two ids but reports 3.
    STDMETHOD(Next)(ULONG celt, ULONGLONG* rgelt, ULONG* fetched) override
    {
        ++m_nextCalls;
        for (ULONG i = 0; i < celt && i < 3; ++i)
            rgelt[i] = ++m_pos;
        *fetched = m_lie ? celt + 1 : (celt < 3 ? celt : 3);
        return *fetched == celt ? S_OK : S_FALSE;
    }
    STDMETHOD(Skip)(ULONG) override { return S_OK; }
    STDMETHOD(Reset)() override { return S_OK; }
    STDMETHOD(Clone)(IEnumSECID**) override { return E_NOTIMPL; }
    int m_nextCalls = 0;
    bool m_lie = false;
    ULONGLONG m_pos = 0;
    std::atomic<ULONG> m_refs{1};
};

const InterfaceDesc& EnumDesc()
{
    for (const InterfaceDesc* d : QvrpsInterfaces())
        if (d->iid == IIDOf<IEnumSECID>())
            return *d;
    std::abort();
}

class ProxyOuterUnknown final : public IUnknown {
public:
    STDMETHOD(QueryInterface)(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts: the fixture holds this object as a member, so references do not control its
    // lifetime.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
};

class EnumSecIdNext : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CreateTableStub(EnumDesc(), &m_object, &m_stub), S_OK);
        m_channel = std::make_unique<LoopChannel>(m_stub);
        ASSERT_EQ(CreateTableProxy(EnumDesc(), &m_outer, &m_proxy, reinterpret_cast<void**>(&m_enum)), S_OK);
        ASSERT_EQ(m_proxy->Connect(m_channel.get()), S_OK);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, so either pointer may still be
        // null. The proxy is disconnected before the channel member is destroyed.
        if (m_proxy) {
            m_proxy->Disconnect();
            m_proxy->Release();
        }
        if (m_stub)
            m_stub->Release();
    }
    FakeEnum m_object;
    ProxyOuterUnknown m_outer;
    IRpcStubBuffer* m_stub = nullptr;
    std::unique_ptr<LoopChannel> m_channel;
    IRpcProxyBuffer* m_proxy = nullptr;
    IEnumSECID* m_enum = nullptr;
};

TEST_F(EnumSecIdNext, NullFetchedOnlyForOneElement)
{
    ULONGLONG ids[5] = {};
    EXPECT_EQ(m_enum->Next(5, ids, nullptr), E_INVALIDARG);
    // The proxy refuses the call itself, so nothing reaches the channel.
    EXPECT_EQ(m_channel->m_calls, 0);
    EXPECT_EQ(m_enum->Next(1, ids, nullptr), S_OK);
    EXPECT_EQ(m_channel->m_calls, 1);
    EXPECT_EQ(ids[0], 1u);
    ULONG fetched = 99;
    // Id 1 is already taken, so this call yields 2, 3 and 4 and reports three of five with
    // S_FALSE.
    EXPECT_EQ(m_enum->Next(5, ids, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(ids[0], 2u);
    EXPECT_EQ(ids[2], 4u);
    EXPECT_EQ(ids[3], 0u);   // nothing beyond what was fetched
}

TEST_F(EnumSecIdNext, CountsBeyondTheArrayFail)
{
    ULONGLONG ids[4] = {};
    ULONG fetched = 7;
    // An object that claims more than it was asked for: the stub refuses to send it.
    m_object.m_lie = true;
    EXPECT_EQ(m_enum->Next(2, ids, &fetched), RPC_X_BAD_STUB_DATA);
    // The preset 7 is gone: a failed call leaves a zero count, not the caller's old value.
    EXPECT_EQ(fetched, 0u);
    m_object.m_lie = false;

    // A reply that claims more elements than the caller's array holds.
    m_channel->m_reply = [](RPCOLEMESSAGE& m) { static_cast<BYTE*>(m.Buffer)[0] = 3; };
    EXPECT_EQ(m_enum->Next(2, ids, &fetched), RPC_X_BAD_STUB_DATA);
    // The object fetched two ids and the reply was altered to say 3; the untouched third element
    // shows that nothing was written past the two requested.
    EXPECT_EQ(ids[2], 0u);
    m_channel->m_reply = nullptr;

    // A request whose celt would size the stub's array beyond the cap.
    const int before = m_object.m_nextCalls;
    m_channel->m_corrupt = [](RPCOLEMESSAGE& m) {
        const ULONG huge = kMaxCallerArray + 1;
        std::memcpy(m.Buffer, &huge, 4);
    };
    EXPECT_EQ(m_enum->Next(2, ids, &fetched), RPC_X_BAD_STUB_DATA);
    // The stub rejects the count before it calls the object, so the oversized array is not
    // requested from it.
    EXPECT_EQ(m_object.m_nextCalls, before);
}

}   // namespace qvrps_enumsecid
