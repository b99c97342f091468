// The platform's proxy and stub of IEnumMoniker between processes, run over an in-test
// channel: counts, the end of the list, the checks made before any call, and a sender
// that fails part-way.

#include <gtest/gtest.h>

#include <memory>

#include "monikers/enummoniker.h"
#include "monikers/tests/monikertest.h"
#include "platform/com/builtinps.h"
#include "platform/com/psframework.h"
#include "proxystub/tests/loopchannel.h"

using namespace monikertest;

namespace enummonikerproxy {

// Hands out the items of a plain enumerator; knob failAt makes the Next that would hand out
// that item (0-based) fail with RPC_E_DISCONNECTED.
class SenderEnum final : public CountedUnknown<IEnumMoniker> {
public:
    // Takes over the caller's reference; the position kept beside it starts at 0, so the
    // enumerator handed in has to stand at its first item.
    explicit SenderEnum(ComPtr<IEnumMoniker> items) : m_items(std::move(items)) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IEnumMoniker) {
            *ppv = static_cast<IEnumMoniker*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP Next(ULONG celt, IMoniker** rgelt, ULONG* fetched) override
    {
        ++nextCalls;
        // Compares only the position at which a call starts. A batch running across failAt would
        // get through, so the knob relies on being asked for one item at a time.
        if (failAt >= 0 && m_position == failAt)
            return RPC_E_DISCONNECTED;
        const HRESULT hr = m_items->Next(celt, rgelt, fetched);
        // Only a full S_OK moves the position; a call that ends in S_FALSE or an error leaves it
        // where it was.
        m_position += hr == S_OK ? int(celt) : 0;
        return hr;
    }
    STDMETHODIMP Skip(ULONG celt) override
    {
        const HRESULT hr = m_items->Skip(celt);
        m_position += int(celt);
        return hr;
    }
    STDMETHODIMP Reset() override
    {
        m_position = 0;
        return m_items->Reset();
    }
    // The clone comes from the wrapped enumerator, so calls on it neither raise nextCalls nor meet
    // failAt.
    STDMETHODIMP Clone(IEnumMoniker** ppenum) override { return m_items->Clone(ppenum); }

    // A negative value switches the failure off. Reset does not clear the knob, it only brings the
    // position back below it.
    int failAt = -1;
    int nextCalls = 0;

private:
    ComPtr<IEnumMoniker> m_items;
    int m_position = 0;
};

// A controlling unknown for the proxy that lives as a fixture member. Its counts are fixed numbers
// because its lifetime belongs to the fixture and not to its references.
class OuterUnknown final : public IUnknown {
public:
    STDMETHOD(QueryInterface)(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
};

// A call goes from m_enum through the channel to m_stub and on to m_sender, all in one process.
// The objects are built from the sender outwards, since each one needs the one before it.
class EnumMonikerProxy : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<ComPtr<IMoniker>> items(3);
        const char16_t* names[] = {u"ItemMoniker:a", u"ItemMoniker:b", u"ItemMoniker:c"};
        // Borrowed pointers for the call only: items lets go of its monikers when SetUp returns,
        // and from then on the enumerator's own references keep them alive.
        IMoniker* raw[3];
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(Parse(names[i], items[i]), S_OK);
            raw[i] = items[i].Get();
        }
        ComPtr<IEnumMoniker> plain;
        ASSERT_EQ(CreatePlainEnumMoniker(raw, raw + 3, &plain), S_OK);
        m_sender = std::make_unique<SenderEnum>(plain);

        // The interface is the platform's own: no registry entry names its proxy class.
        CLSID ps{};
        ASSERT_EQ(CoGetPSClsid(IID_IEnumMoniker, &ps), S_OK);
        ASSERT_EQ(ps, CLSID_BuiltinPS);
        ComPtr<IPSFactoryBuffer> factory;
        ASSERT_EQ(CoGetClassObject(ps, CLSCTX_INPROC_SERVER, nullptr, IIDOf<IPSFactoryBuffer>(),
                                   reinterpret_cast<void**>(&factory)),
                  S_OK);
        ASSERT_EQ(factory->CreateStub(IID_IEnumMoniker, static_cast<IEnumMoniker*>(m_sender.get()), &m_stub), S_OK);
        m_channel = std::make_unique<qvrps_testing::LoopChannel>(m_stub);
        // One call yields two pointers: m_proxy is the side that gets connected and disconnected,
        // m_enum the interface that the tests call. Calls on m_enum need the Connect that follows.
        ASSERT_EQ(factory->CreateProxy(&m_outer, IID_IEnumMoniker, &m_proxy, reinterpret_cast<void**>(&m_enum)),
                  S_OK);
        ASSERT_EQ(m_proxy->Connect(m_channel.get()), S_OK);
    }
    // The null checks are needed because an ASSERT in SetUp can stop it half-way, and TearDown
    // runs all the same. The proxy is cut off first, so nothing can call into a stub that is being
    // released.
    void TearDown() override
    {
        if (m_proxy) {
            m_proxy->Disconnect();
            m_proxy->Release();
        }
        if (m_stub) {
            m_stub->Disconnect();
            m_stub->Release();
        }
        if (m_sender) {
            EXPECT_EQ(m_sender->Refs(), 1) << "the stub let go of the sender";
        }
    }
    // Display names of the fetched monikers, released.
    static std::vector<std::u16string> Names(IMoniker** items, ULONG count)
    {
        // Takes over the references in the array. Slots are set to null after release, so a later
        // look at the same array shows whether the next fetch put something there.
        std::vector<std::u16string> names;
        for (ULONG i = 0; i < count; ++i) {
            names.push_back(items[i] ? DisplayName(items[i]) : u"<null>");
            if (items[i])
                items[i]->Release();
            items[i] = nullptr;
        }
        return names;
    }

    RegisteredMonikers m_registered;
    std::unique_ptr<SenderEnum> m_sender;
    OuterUnknown m_outer;
    IRpcStubBuffer* m_stub = nullptr;
    std::unique_ptr<qvrps_testing::LoopChannel> m_channel;
    IRpcProxyBuffer* m_proxy = nullptr;
    IEnumMoniker* m_enum = nullptr;
};

// Walks three items through the proxy: a and b in one request, then c as the short answer to a
// request for four.
TEST_F(EnumMonikerProxy, NextFetchesOneMonikerPerCallUntilTheEnd)
{
    IMoniker* items[4] = {};
    ULONG fetched = 99;
    EXPECT_EQ(m_enum->Next(2, items, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(Names(items, 2), (std::vector<std::u16string>{u"ItemMoniker:a", u"ItemMoniker:b"}));
    EXPECT_EQ(m_enum->Next(4, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    // Reads one slot beyond the fetched count on purpose, to see that no pointer turns up after
    // the last item.
    EXPECT_EQ(Names(items, 2), (std::vector<std::u16string>{u"ItemMoniker:c", u"<null>"}));
    // A null count is allowed when exactly one item is asked for, since the result code alone then
    // tells whether it came.
    EXPECT_EQ(m_enum->Next(1, items, nullptr), S_FALSE);
    EXPECT_EQ(items[0], nullptr);

    EXPECT_EQ(m_enum->Reset(), S_OK);
    EXPECT_EQ(m_enum->Skip(2), S_OK);
    // Finding c here shows that Reset and Skip both moved the sender and not just some state on
    // the proxy's side.
    EXPECT_EQ(m_enum->Next(1, items, nullptr), S_OK);
    EXPECT_EQ(Names(items, 1), std::vector<std::u16string>{u"ItemMoniker:c"});

    ComPtr<IEnumMoniker> clone;
    EXPECT_EQ(m_enum->Clone(&clone), S_OK);
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->Next(1, items, nullptr), S_FALSE);   // the clone keeps the position
}

TEST_F(EnumMonikerProxy, BadArgumentsAreRefusedWithoutACall)
{
    IMoniker* items[2] = {};
    ULONG fetched = 99;
    EXPECT_EQ(m_enum->Next(0, items, &fetched), E_INVALIDARG);
    // The count is cleared even on a refusal, so a caller that reads it regardless finds no items.
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(m_enum->Next(1, nullptr, &fetched), E_POINTER);
    EXPECT_EQ(m_enum->Next(2, items, nullptr), E_POINTER);
    // nextCalls rises on entry to the sender's Next, so zero shows that all three refusals were
    // made before the request reached it.
    EXPECT_EQ(m_sender->nextCalls, 0);
}

// A sender lost part-way: nothing fetched before survives, and the failure is the caller's.
TEST_F(EnumMonikerProxy, AFailingSenderLeavesNothingFetched)
{
    // The first item arrives and the second request fails, so the proxy already holds one moniker
    // that it has to release before it reports the error.
    m_sender->failAt = 1;
    IMoniker* items[3] = {};
    ULONG fetched = 99;
    EXPECT_EQ(m_enum->Next(3, items, &fetched), RPC_E_DISCONNECTED);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(items[0], nullptr);
    EXPECT_EQ(items[1], nullptr);
}

}   // namespace enummonikerproxy
