/*
 * Drives the asynchronous face of IMediaServerObject from Begin to Finish inside one process. A
 * Rig joins a fake server, its stub, a channel and a proxy, then has the proxy's call factory make
 * the call object that the tests use. The channel type picks the behaviour: LoopChannel offers
 * nothing but the synchronous exchange, while AsyncLoop leaves a call pending until Finish leads
 * to Receive, which runs the stub. Each Begin that is accepted has to be closed by a Finish before
 * the same call object can take another.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/com/comptr.h"
#include "platform/com/taskmem.h"
#include "proxystub/qvrpslists.h"
#include "proxystub/qvrpstables.h"
#include "proxystub/tests/loopchannel.h"

namespace qvrps_async {

using qvrps_testing::LoopChannel;

class FakeServer final : public IMediaServerObject {
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IIDOf<IMediaServerObject>())
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    // Counts without deleting, because the server is a member of Rig; Rig's destructor reads the
    // count to see that all references came back.
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }
    STDMETHOD(GetConfigInterface)(REFIID riid, void** ppv, LONG cb, const BYTE* pb) override
    {
        // Accepts just a two-byte blob ending in 0x42: {1, 0x42} passes, while a count of 0 with a
        // null pointer is refused before pb is read.
        if (cb != 2 || !pb || pb[1] != 0x42)
            return E_ACCESSDENIED;
        return QueryInterface(riid, ppv);
    }
    // The null between two texts checks that an absent string crosses without shifting its
    // neighbours. The texts come from the task allocator because the receiver frees them with
    // CoTaskMemFree.
    STDMETHOD(GetServerTexts)(LPOLESTR* a, LPOLESTR* b, LPOLESTR* c) override
    {
        *a = CoTaskMemStrDup(u"one");
        *b = nullptr;
        *c = CoTaskMemStrDup(u"three");
        return S_OK;
    }
    std::atomic<ULONG> m_refs{1};
};

// An asynchronous channel over a stub: Send keeps the request, Receive runs the call.
class AsyncLoop final : public IAsyncRpcChannelBuffer {
public:
    explicit AsyncLoop(IRpcStubBuffer* stub) : m_sync(stub) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // Also answers the asynchronous channel's IID, which LoopChannel refuses; this is what
        // lets a caller find Send and Receive here.
        if (riid != IID_IUnknown && riid != IIDOf<IRpcChannelBuffer>() && riid != IIDOf<IAsyncRpcChannelBuffer>())
            return E_NOINTERFACE;
        *ppv = static_cast<IAsyncRpcChannelBuffer*>(this);
        AddRef();
        return S_OK;
    }
    // Constant counts, since the unique_ptr in Rig owns the channel and references do not decide
    // its lifetime.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetBuffer)(RPCOLEMESSAGE* m, REFIID riid) override { return m_sync.GetBuffer(m, riid); }
    STDMETHOD(SendReceive)(RPCOLEMESSAGE* m, ULONG* s) override { return m_sync.SendReceive(m, s); }
    STDMETHOD(FreeBuffer)(RPCOLEMESSAGE* m) override { return m_sync.FreeBuffer(m); }
    STDMETHOD(GetDestCtx)(DWORD* c, void** p) override { return m_sync.GetDestCtx(c, p); }
    STDMETHOD(IsConnected)() override { return S_OK; }
    STDMETHOD(GetProtocolVersion)(DWORD*) override { return E_NOTIMPL; }
    // Does not touch the stub, so the call stays pending after Begin. The sync pointer is borrowed
    // without AddRef and must stay valid until Receive signals it.
    STDMETHOD(Send)(RPCOLEMESSAGE*, ISynchronize* sync, ULONG*) override
    {
        ++m_sends;
        m_signal = sync;
        return S_OK;
    }
    // The server runs here, not in Send. The signal follows on failure as well as success, so a
    // waiter is released whatever the result.
    STDMETHOD(Receive)(RPCOLEMESSAGE* m, ULONG* s) override
    {
        const HRESULT hr = m_sync.SendReceive(m, s);
        if (m_signal)
            m_signal->Signal();
        return hr;
    }
    STDMETHOD(GetDestCtxEx)(RPCOLEMESSAGE*, DWORD* c, void** p) override { return m_sync.GetDestCtx(c, p); }
    LoopChannel m_sync;
    ISynchronize* m_signal = nullptr;
    int m_sends = 0;
};

// Aborts when the table lacks the interface, since a reference cannot express a missing entry.
const InterfaceDesc& ServerDesc()
{
    for (const InterfaceDesc* d : QvrpsInterfaces())
        if (d->iid == IIDOf<IMediaServerObject>())
            return *d;
    std::abort();
}

class Outer final : public IUnknown {
public:
    STDMETHOD(QueryInterface)(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override { return --m_refs; }
    std::atomic<ULONG> m_refs{1};
};

template <class Channel>
struct Rig {
    FakeServer server;
    IRpcStubBuffer* stub = nullptr;
    std::unique_ptr<Channel> channel;
    Outer outer;
    IRpcProxyBuffer* proxy = nullptr;
    IMediaServerObject* itf = nullptr;
    ComPtr<AsyncIMediaServerObject> call;
    // Each step needs the one before: the stub wraps the server, the channel wraps the stub, and
    // the proxy is connected to the channel before a call is made.
    Rig()
    {
        EXPECT_EQ(CreateTableStub(ServerDesc(), &server, &stub), S_OK);
        channel = std::make_unique<Channel>(stub);
        EXPECT_EQ(CreateTableProxy(ServerDesc(), &outer, &proxy, reinterpret_cast<void**>(&itf)), S_OK);
        EXPECT_EQ(proxy->Connect(channel.get()), S_OK);
        ComPtr<ICallFactory> factory;
        EXPECT_EQ(proxy->QueryInterface(&factory), S_OK);
        IUnknown* unk = nullptr;
        // The requested interface comes back typed as IUnknown. Since the IID asked for is the
        // asynchronous one, the pointer is cast and its reference is taken over by the ComPtr.
        EXPECT_EQ(factory->CreateCall(IIDOf<AsyncIMediaServerObject>(), nullptr, IIDOf<AsyncIMediaServerObject>(), &unk),
                  S_OK);
        *&call = reinterpret_cast<AsyncIMediaServerObject*>(unk);
    }
    ~Rig()
    {
        // The call object goes first, while the proxy and channel beneath it still exist. The
        // server must then be back at its initial count of 1.
        call.Release();
        proxy->Disconnect();
        proxy->Release();
        stub->Release();
        EXPECT_EQ(server.m_refs, 1u);
    }
};

TEST(AsyncCall, BeginAndFinishThroughTheCallFactory)
{
    Rig<LoopChannel> rig;
    const BYTE blob[2] = {1, 0x42};
    ASSERT_EQ(rig.call->Begin_GetConfigInterface(IID_IUnknown, 2, blob), S_OK);
    IUnknown* config = nullptr;
    ASSERT_EQ(rig.call->Finish_GetConfigInterface(reinterpret_cast<void**>(&config)), S_OK);
    ASSERT_NE(config, nullptr);
    config->Release();
    // The first Finish used up the call, so a second one finds nothing to collect.
    EXPECT_EQ(rig.call->Finish_GetConfigInterface(reinterpret_cast<void**>(&config)), RPC_E_CALL_COMPLETE);

    ASSERT_EQ(rig.call->Begin_GetServerTexts(), S_OK);
    LPOLESTR a = nullptr, b = nullptr, c = nullptr;
    ASSERT_EQ(rig.call->Finish_GetServerTexts(&a, &b, &c), S_OK);
    EXPECT_EQ(std::u16string(a), u"one");
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(std::u16string(c), u"three");
    CoTaskMemFree(a);
    CoTaskMemFree(c);

    ASSERT_EQ(rig.call->Begin_GetConfigInterface(IID_IUnknown, 0, nullptr), S_OK);
    // The server's refusal surfaces in Finish; Begin still reported S_OK. The same call object is
    // reused after the earlier calls ended.
    EXPECT_EQ(rig.call->Finish_GetConfigInterface(reinterpret_cast<void**>(&config)), E_ACCESSDENIED);
    EXPECT_EQ(config, nullptr);
}

TEST(AsyncCall, PendingCallsRefuseASecondBeginAndCancel)
{
    Rig<AsyncLoop> rig;
    ComPtr<ICancelMethodCalls> cancel;
    ASSERT_EQ(rig.call->QueryInterface(&cancel), S_OK);
    ComPtr<ISynchronize> sync;
    ASSERT_EQ(rig.call->QueryInterface(&sync), S_OK);

    EXPECT_EQ(cancel->Cancel(0), RPC_E_CALL_COMPLETE);   // nothing pending
    ASSERT_EQ(rig.call->Begin_GetServerTexts(), S_OK);
    // The refused Begin must leave the pending call intact, because the Finish below still
    // collects its reply.
    EXPECT_EQ(rig.call->Begin_GetServerTexts(), E_UNEXPECTED);
    EXPECT_EQ(cancel->TestCancel(), RPC_S_CALLPENDING);
    EXPECT_EQ(sync->Wait(0, 0), RPC_S_CALLPENDING);
    LPOLESTR a = nullptr, b = nullptr, c = nullptr;
    ASSERT_EQ(rig.call->Finish_GetServerTexts(&a, &b, &c), S_OK);
    EXPECT_EQ(sync->Wait(0, 0), S_OK);
    CoTaskMemFree(a);
    CoTaskMemFree(c);

    ASSERT_EQ(rig.call->Begin_GetServerTexts(), S_OK);
    EXPECT_EQ(cancel->Cancel(0), S_OK);
    EXPECT_EQ(cancel->TestCancel(), RPC_E_CALL_CANCELED);
    EXPECT_EQ(rig.call->Finish_GetServerTexts(&a, &b, &c), RPC_E_CALL_CANCELED);
    // The pointer still held the address freed above, so null here shows that the cancelled Finish
    // clears its out values.
    EXPECT_EQ(a, nullptr);
    // Three Begin calls were made after the first Cancel, but the refused one did not reach Send.
    EXPECT_EQ(rig.channel->m_sends, 2);
}

}   // namespace qvrps_async
