/*
 * Drives the client side of remote calls with no network: a fake owner records what each call
 * sends, and the test plays the peer by delivering an answer under the recorded receive reference.
 * Requests go from a channel or call object into Begin_Call; replies come back through the receive
 * table, on the test's thread or a helper thread. Replies that carry transport references also
 * pass through the pool, where hooks replace the unmarshal and the handle table so that a test can
 * hold the rewrite midway. The hooks reach their state through one global pointer, so they work
 * only while a HookedTest fixture is set up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <map>
#include <vector>

#include "platform/com/callcancel.h"
#include "platform/com/marshal.h"
#include "platform/sync/event.h"
#include "transport/qvdc/transportpool.h"
#include "transport/qvdc/callobject.h"
#include "transport/qvdc/customchannel.h"
#include "transport/qvdc/tests/replyingowner.h"
#include "transport/qvdc/transportmessages.h"
#include "transport/qvdc/workitems.h"

namespace qvdc_callobjectex_tests {

using namespace qvdc;

// CFakeOwner refuses this interface unless a test sets queryable to it, so it also serves as the
// unsupported interface in the query test.
constexpr GUID kIid = MakeGuid("{5A4B3C2D-1E0F-4A5B-8C7D-6E5F4A3B2C1D}");

// The aggregate's side of a call. Knobs: sendResult (what Begin_Call answers). Records every
// call sent (IID, method, payload, receive reference) and answers on request.
class CFakeOwner : public ISendReceive {
public:
    // Both accepted identifiers yield the same IUnknown pointer, which lets the query test compare
    // the result with the owner's address.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == queryable) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The count never deletes anything because the owner lives on the test's stack. It starts at 1
    // and is kept only so that a test can compare it before and after a call.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    // The call is recorded even when sendResult is a failure, so SentCount counts attempts. Tests
    // that wait for a certain number of sends must include the failed ones.
    HRESULT Begin_Call(REFIID riid, RPCOLEMESSAGE* msg, DWORD receiveRef) override
    {
        std::lock_guard guard(lock);
        SSent s{riid, msg->iMethod, receiveRef, {}};
        // The payload is copied because the request buffer goes back at the send, while the tests
        // look at the bytes after the call has ended. A null buffer leaves the payload empty.
        const auto* p = static_cast<const BYTE*>(msg->Buffer);
        if (p)
            s.payload.assign(p, p + msg->cbBuffer);
        sent.push_back(s);
        return sendResult;
    }
    DWORD RegisterReceiveObject(std::shared_ptr<CReceiveObject> object) override
    {
        // The returned key is what later arrives in Begin_Call as receiveRef, and it is the key an
        // answer must be delivered under.
        return table.Register(std::move(object));
    }
    void UnregisterReceiveObject(DWORD key) override { table.Unregister(key); }
    // Hands out the table's own lock, so code that holds it across several steps excludes delivery
    // and removal in the same table.
    std::recursive_mutex& RegistrationLock() override { return table.Lock(); }

    // Delivers a call answer for the last request, as the connection's thread would.
    bool Answer(HRESULT result, const std::vector<BYTE>& reply, DWORD key = 0)
    {
        // Key 0 selects the latest request, so at least one call must have been sent. An explicit
        // key lets a test answer an older call, such as one already cancelled.
        if (!key) {
            std::lock_guard guard(lock);
            key = sent.back().receiveRef;
        }
        // Runs after the guard's scope has ended, so delivery never holds the owner's lock. The 7
        // comes out as rpcFlags in the caller's message, and the result is false when no call
        // waits under the key.
        return qvdc_test_kit::DeliverCallAnswer(table, key, result, 7, reply);
    }
    std::size_t SentCount()
    {
        std::lock_guard guard(lock);
        return sent.size();
    }

    struct SSent {
        IID iid;
        ULONG method;
        DWORD receiveRef;
        std::vector<BYTE> payload;
    };
    // Atomic because the query test has the pool call QueryInterface while the test's own thread
    // reads the count.
    std::atomic<ULONG> refs{1};
    std::mutex lock;
    std::vector<SSent> sent;
    // Returned by the following Begin_Call calls until a test changes it; set it before sending,
    // since it is read without further synchronisation with the test.
    HRESULT sendResult = S_OK;
    IID queryable = IID_NULL;
    CReceiveTable table;
};

// The returned pointer takes over the creation reference through Attach. The checks are EXPECT
// because ASSERT can only be used in functions returning void. The owner must outlive the channel,
// or the channel must be detached first.
ComPtr<CCustomDCOMChannel> MakeChannel(CFakeOwner& owner)
{
    ComObject<CCustomDCOMChannel>* channel = nullptr;
    EXPECT_EQ(S_OK, CreateComObject(&channel));
    EXPECT_EQ(S_OK, channel->Init(kIid, &owner, nullptr));
    ComPtr<CCustomDCOMChannel> result;
    result.Attach(channel);
    return result;
}

// The raw object pointer is valid only as long as keep holds its reference. Members are destroyed
// in reverse order, so channel is released before keep.
struct SCall {
    ComPtr<ICancelMethodCalls> keep;
    CCallObjectEx* object = nullptr;
    ComPtr<IAsyncRpcChannelBuffer> channel;
};

SCall MakeCall(CFakeOwner& owner, CCustomDCOMChannel* channel)
{
    ComObject<CCallObjectEx>* call = nullptr;
    EXPECT_EQ(S_OK, CreateComObject(&call));
    EXPECT_EQ(S_OK, call->Init(channel, &owner, nullptr));
    SCall result;
    result.keep.Attach(static_cast<ICancelMethodCalls*>(call));
    result.object = call;
    EXPECT_EQ(S_OK, call->GetChannel(&result.channel));
    return result;
}

// Builds a request whose buffer belongs to the channel: a send gives it back, otherwise the caller
// must call FreeBuffer. The text goes without its terminating zero, so "ping" makes a 4-byte
// payload.
RPCOLEMESSAGE Request(IRpcChannelBuffer* channel, const char* text)
{
    RPCOLEMESSAGE msg{};
    msg.iMethod = 4;
    // The size must be set before GetBuffer, which allocates by it; a size of 0 yields a null
    // buffer.
    msg.cbBuffer = ULONG(std::strlen(text));
    EXPECT_EQ(S_OK, channel->GetBuffer(&msg, kIid));
    std::memcpy(msg.Buffer, text, msg.cbBuffer);
    return msg;
}

// A custom reference of the transport's class: 48-byte header, then 16 bytes of data whose
// byte 0 says "pre-unmarshalled" and bytes 4-7 carry a token or handle.
std::vector<BYTE> ProxyManagerRecord(DWORD token)
{
    // The zero fill matters: byte 48, the first data byte, stays 0 and so marks the record as not
    // yet unmarshalled. Tests set it to 1 to forge a reference.
    std::vector<BYTE> r(48 + 16, 0);
    std::memcpy(r.data(), "MEOW", 4);
    StoreLE32(r.data() + 4, OBJREF_CUSTOM);
    StoreGuid(r.data() + 8, kIid);
    StoreGuid(r.data() + 24, CLSID_ProxyManager);
    // Offset 44 holds the length of the data after the header, here 16, for a record of 64 bytes.
    // The token then lands at 48 + 4 = 52.
    StoreLE32(r.data() + 44, 16);
    StoreLE32(r.data() + 48 + 4, token);
    return r;
}

// Stand-ins for the ProxyManager unmarshal and the reference table. The unmarshal blocks
// until `release` is set, so a test can look at the call while the pool works.
struct SHookState {
    Event entered;
    Event release;
    std::atomic<int> unmarshals{0};
    std::mutex lock;
    // Keeps a reference to each entered object until the fixture is destroyed.
    std::map<DWORD, ComPtr<IUnknown>> entries;
};
// The hooks are plain functions without a context argument, so they find the running test's state
// here. It is null outside a HookedTest.
SHookState* g_hooks = nullptr;

class CUnmarshalled : public ComObjectRoot, public IPersist {
public:
    BEGIN_COM_MAP(CUnmarshalled)
        COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = IID_NULL;
        return S_OK;
    }
};

HRESULT StandInUnmarshal(IStream* stream, REFIID, void** ppv)
{
    g_hooks->unmarshals++;
    g_hooks->entered.Set();
    // The wait is bounded, so a test that fails before setting release does not block the pool, or
    // a Cancel waiting for it, for ever.
    g_hooks->release.Wait(10000);
    BYTE head[8] = {};
    ULONG read = 0;
    // Expects the stream to stand at the record's data, past the 48-byte header: from the record's
    // start the first byte would be 'M', not 0, and the unmarshal would fail.
    if (FAILED(stream->Read(head, 8, &read)) || read != 8 || head[0] != 0)
        return E_INVALIDARG;
    ComObject<CUnmarshalled>* object = nullptr;
    HRESULT hr = CreateComObject(&object);
    if (SUCCEEDED(hr))
        *ppv = static_cast<IPersist*>(object);
    return hr;
}

// Handles count up from 0x4000 and stay unique because entries are not removed: the first object
// gets 0x4000, the second 0x4001. The lock covers both choosing and storing the number.
HRESULT StandInEnter(IUnknown* itf, REFIID, DWORD* handle)
{
    std::lock_guard guard(g_hooks->lock);
    *handle = 0x4000 + DWORD(g_hooks->entries.size());
    g_hooks->entries[*handle] = itf;
    return S_OK;
}

class HookedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The state pointer is set before the hooks are installed, and TearDown undoes the two in
        // reverse, so an installed hook does not meet a null pointer.
        g_hooks = &m_state;
        SetProxyManagerHooks({&StandInUnmarshal, &StandInEnter});
    }
    void TearDown() override
    {
        SetProxyManagerHooks({});
        g_hooks = nullptr;
    }
    // GoogleTest builds a new fixture for each test, so events, counter and entries start fresh.
    SHookState m_state;
};

// Records the flag byte of every ProxyManager record a scan meets.
class CFlagRecorder : public IMEOWSink {
public:
    HRESULT On_OBJREF(BYTE* record, DWORD size) override
    {
        // 56 is the 48-byte header plus the 8 data bytes for flag and token; shorter records are
        // passed over without reading byte 48.
        if (size >= 56)
            flags.push_back(record[48]);
        return S_OK;
    }
    std::vector<BYTE> flags;
};

TEST(CustomChannel, SynchronousCallSendsTheBufferAndReadsTheReplyInPlace)
{
    CFakeOwner owner;
    auto channel = MakeChannel(owner);
    RPCOLEMESSAGE msg = Request(channel.Get(), "ping");
    ASSERT_EQ(1u, channel->Buffers().Count());
    // SendReceive blocks the test's thread, so the answer must come from another one. It waits
    // until the send is recorded, since Answer needs a receive reference to deliver to.
    auto answered = std::async(std::launch::async, [&] {
        while (owner.SentCount() == 0)
            std::this_thread::yield();
        return owner.Answer(S_FALSE, {'p', 'o', 'n', 'g', '!'});
    });
    ULONG status = 1;
    // The peer's result becomes the return value, here the success code S_FALSE, while status
    // stays 0 because the transport itself did not fail.
    EXPECT_EQ(S_FALSE, channel->SendReceive(&msg, &status));
    EXPECT_TRUE(answered.get());
    EXPECT_EQ(0u, status);
    // The sent list can be read without the lock here, because the answering thread has finished
    // once answered.get() returned.
    ASSERT_EQ(1u, owner.sent.size());
    EXPECT_EQ(kIid, owner.sent[0].iid);
    EXPECT_EQ(4u, owner.sent[0].method);
    EXPECT_EQ(std::string("ping"), std::string(owner.sent[0].payload.begin(), owner.sent[0].payload.end()));
    ASSERT_NE(nullptr, msg.Buffer);
    EXPECT_EQ(5u, msg.cbBuffer);
    EXPECT_EQ(7u, msg.rpcFlags);
    EXPECT_EQ(0, std::memcmp(msg.Buffer, "pong!", 5));
    // The request went back at the send; the reply is the only buffer left.
    EXPECT_EQ(1u, channel->Buffers().Count());
    EXPECT_EQ(S_OK, channel->FreeBuffer(&msg));
    EXPECT_EQ(nullptr, msg.Buffer);
    EXPECT_EQ(0u, channel->Buffers().Count());
    EXPECT_EQ(0u, owner.table.Count());
}

TEST(CustomChannel, FailuresFreeTheRequestAndEndTheWait)
{
    CFakeOwner owner;
    auto channel = MakeChannel(owner);

    // A send that fails: the request goes back, the status carries the failure.
    owner.sendResult = RPC_E_CONNECTION_TERMINATED;
    RPCOLEMESSAGE msg = Request(channel.Get(), "x");
    ULONG status = 0;
    EXPECT_EQ(RPC_E_CONNECTION_TERMINATED, channel->SendReceive(&msg, &status));
    EXPECT_EQ(ULONG(RPC_E_CONNECTION_TERMINATED), status);
    EXPECT_EQ(nullptr, msg.Buffer);
    EXPECT_EQ(0u, channel->Buffers().Count());

    // The connection is lost during the wait: no answer, RPC_E_CALL_CANCELED.
    owner.sendResult = S_OK;
    msg = Request(channel.Get(), "y");
    auto lost = std::async(std::launch::async, [&] {
        // The failed send above was recorded as number 1, so the call now waiting is number 2. Its
        // receive object was registered before the send, as its key travels with the call, so
        // AbortAll finds it even if the wait has not begun.
        while (owner.SentCount() < 2)
            std::this_thread::yield();
        owner.table.AbortAll();
    });
    EXPECT_EQ(RPC_E_CALL_CANCELED, channel->SendReceive(&msg, &status));
    lost.get();
    EXPECT_EQ(0u, channel->Buffers().Count());

    // A request holding a record of unknown flags is refused before sending.
    const BYTE unknownFlags[] = {'M', 'E', 'O', 'W', 0, 0, 0, 0, 1, 2};
    msg = RPCOLEMESSAGE{};
    msg.cbBuffer = ULONG(sizeof unknownFlags);
    ASSERT_EQ(S_OK, channel->GetBuffer(&msg, kIid));
    std::memcpy(msg.Buffer, unknownFlags, sizeof unknownFlags);
    EXPECT_EQ(E_UNEXPECTED, channel->SendReceive(&msg, &status));
    // Still 2, which shows that the scan refused the request before it reached the owner.
    EXPECT_EQ(2u, owner.SentCount());
    EXPECT_EQ(0u, channel->Buffers().Count());

    // A reply holding a transport reference marked in-process is forged: the call fails.
    msg = Request(channel.Get(), "w");
    auto forged = std::async(std::launch::async, [&] {
        while (owner.SentCount() < 3)
            std::this_thread::yield();
        auto record = ProxyManagerRecord(0x1234);
        // Byte 48 is the record's first data byte; 1 claims that the reference was already
        // unmarshalled in this process, which a reply from the peer may not claim.
        record[48] = 1;
        return owner.Answer(S_OK, record);
    });
    EXPECT_EQ(E_INVALIDARG, channel->SendReceive(&msg, &status));
    EXPECT_TRUE(forged.get());
    EXPECT_EQ(nullptr, msg.Buffer);
    EXPECT_EQ(0u, channel->Buffers().Count());

    // Without its aggregate nothing is sent.
    channel->Detach();
    // A detached channel still hands out buffers; only the send fails, and the count of 3 sends
    // below confirms that the owner was not called.
    msg = Request(channel.Get(), "z");
    EXPECT_EQ(RPC_E_CONNECTION_TERMINATED, channel->SendReceive(&msg, &status));
    EXPECT_EQ(3u, owner.SentCount());

    RPCOLEMESSAGE empty{};
    EXPECT_EQ(S_OK, channel->GetBuffer(&empty, kIid));
    EXPECT_EQ(nullptr, empty.Buffer);
    EXPECT_EQ(S_OK, channel->FreeBuffer(&empty));
    EXPECT_EQ(E_NOTIMPL, channel->IsConnected());
    DWORD context = 0;
    // Starts as a non-null pointer so that the check below proves GetDestCtx clears it.
    void* pv = &context;
    EXPECT_EQ(S_OK, channel->GetDestCtx(&context, &pv));
    EXPECT_EQ(DWORD(MSHCTX_DIFFERENTMACHINE), context);
    EXPECT_EQ(nullptr, pv);
}

TEST(CustomChannel, CancellationEndsASynchronousWait)
{
    CFakeOwner owner;
    auto channel = MakeChannel(owner);
    std::atomic<DWORD> threadId{0};
    auto caller = std::async(std::launch::async, [&] {
        // Cancellation is enabled per thread, so this must run on the thread that makes the call,
        // and before it.
        EXPECT_EQ(S_OK, CoEnableCallCancellation(nullptr));
        threadId = CoGetCallThreadId();
        RPCOLEMESSAGE msg = Request(channel.Get(), "slow");
        ULONG status = 0;
        const HRESULT hr = channel->SendReceive(&msg, &status);
        (void)CoDisableCallCancellation(nullptr);
        return hr;
    });
    // The thread identifier is stored before the call is made, so once a send is recorded threadId
    // is known to be set.
    while (owner.SentCount() == 0)
        std::this_thread::yield();
    HRESULT cancel = RPC_E_CALL_COMPLETE;
    // The send is recorded before the caller is sure to have reached its cancellable wait, so an
    // early cancel may be refused; it is retried, with a limit, until accepted.
    for (int i = 0; i < 10000 && cancel != S_OK; ++i) {
        cancel = CoCancelCall(threadId, 0);
        std::this_thread::yield();
    }
    EXPECT_EQ(S_OK, cancel);
    EXPECT_EQ(RPC_E_CALL_CANCELED, caller.get());
    // A late answer finds nobody waiting and is left to the component.
    EXPECT_FALSE(owner.Answer(S_OK, {}));
    EXPECT_EQ(0u, channel->Buffers().Count());
}

TEST(CallObject, StatesFollowSendReceiveAndCancel)
{
    CFakeOwner owner;
    auto channel = MakeChannel(owner);
    SCall call = MakeCall(owner, channel.Get());
    ULONG status = 0;

    // Receive with nothing pending.
    RPCOLEMESSAGE msg{};
    EXPECT_EQ(RPC_E_CALL_COMPLETE, call.channel->Receive(&msg, &status));
    EXPECT_EQ(CCallObjectEx::esFinished, call.object->TestCancel());
    EXPECT_EQ(RPC_E_CALL_COMPLETE, call.object->Cancel(0));

    // Send, then a second Send while pending.
    msg = Request(call.channel.Get(), "one");
    EXPECT_EQ(S_OK, call.channel->Send(&msg, nullptr, &status));
    EXPECT_EQ(nullptr, msg.Buffer);
    // A pending call answers both TestCancel and a zero-length Wait with RPC_S_CALLPENDING, so
    // Wait(0, 0) serves as a poll that does not block.
    EXPECT_EQ(RPC_S_CALLPENDING, call.object->TestCancel());
    EXPECT_EQ(RPC_S_CALLPENDING, call.object->Wait(0, 0));
    RPCOLEMESSAGE second = Request(call.channel.Get(), "two");
    // A refused second Send leaves the buffer with the caller, who frees it below. This differs
    // from a send that was attempted and failed, which gives the buffer back itself.
    EXPECT_EQ(E_UNEXPECTED, call.channel->Send(&second, nullptr, &status));
    EXPECT_EQ(ULONG(E_UNEXPECTED), status);
    EXPECT_EQ(S_OK, call.channel->FreeBuffer(&second));

    // The answer completes it on the delivering thread; Receive hands the reply over.
    EXPECT_TRUE(owner.Answer(S_OK, {'a', 'b'}));
    EXPECT_EQ(S_OK, call.object->Wait(0, 0));
    EXPECT_EQ(S_OK, call.channel->Receive(&msg, &status));
    ASSERT_NE(nullptr, msg.Buffer);
    EXPECT_EQ(2u, msg.cbBuffer);
    EXPECT_EQ(CCallObjectEx::esFinished, call.object->TestCancel());
    EXPECT_EQ(S_OK, call.channel->FreeBuffer(&msg));
    // The reply is handed over only once: after a successful Receive the call is finished, and
    // another Receive finds nothing pending.
    EXPECT_EQ(RPC_E_CALL_COMPLETE, call.channel->Receive(&msg, &status));

    // Cancel(0) of a pending call: S_OK at once, again 1818, Receive E_POINTER, and a late
    // answer is not taken.
    msg = Request(call.channel.Get(), "three");
    ASSERT_EQ(S_OK, call.channel->Send(&msg, nullptr, &status));
    const DWORD lateKey = owner.sent.back().receiveRef;
    EXPECT_EQ(S_OK, call.object->Cancel(0));
    EXPECT_EQ(RPC_E_CALL_CANCELED, call.object->TestCancel());
    EXPECT_EQ(HRESULT(RPC_S_CALL_CANCELLED), call.object->Cancel(0));
    EXPECT_EQ(E_POINTER, call.channel->Receive(&msg, &status));
    EXPECT_FALSE(owner.Answer(S_OK, {'x'}, lateKey));

    // Usable again after a cancelled call; a lost connection ends the next with E_POINTER.
    msg = Request(call.channel.Get(), "four");
    ASSERT_EQ(S_OK, call.channel->Send(&msg, nullptr, &status));
    // To the call object a lost connection looks like a cancellation: Receive gives E_POINTER and
    // TestCancel reports RPC_E_CALL_CANCELED.
    owner.table.AbortAll();
    EXPECT_EQ(E_POINTER, call.channel->Receive(&msg, &status));
    EXPECT_EQ(RPC_E_CALL_CANCELED, call.object->TestCancel());

    // A failed send ends the call: nothing is pending afterwards.
    owner.sendResult = E_FAIL;
    msg = Request(call.channel.Get(), "five");
    EXPECT_EQ(E_FAIL, call.channel->Send(&msg, nullptr, &status));
    EXPECT_EQ(CCallObjectEx::esFinished, call.object->TestCancel());
    // The failed send must also remove its registration, or an answer could later be delivered to
    // a call that has ended.
    EXPECT_EQ(0u, owner.table.Count());
    EXPECT_EQ(0u, channel->Buffers().Count());

    IAsyncRpcChannelBuffer** none = nullptr;
    EXPECT_EQ(E_INVALIDARG, call.object->GetChannel(none));
}

TEST(CallObject, CancelWaitsOutsideTheLockSoAnAnswerCanStillArrive)
{
    CFakeOwner owner;
    auto channel = MakeChannel(owner);
    SCall call = MakeCall(owner, channel.Get());
    ULONG status = 0;
    RPCOLEMESSAGE msg = Request(call.channel.Get(), "q");
    ASSERT_EQ(S_OK, call.channel->Send(&msg, nullptr, &status));
    // The two threads are not ordered, so the answer may come before or during the 30-second wait.
    // Cancel must report RPC_E_CALL_COMPLETE either way, and the reply must stay available to
    // Receive.
    auto cancel = std::async(std::launch::async, [&] { return call.object->Cancel(30); });
    // Delivery takes the registration lock; a Cancel holding it would stall this answer.
    EXPECT_TRUE(owner.Answer(S_OK, {'r'}));
    EXPECT_EQ(RPC_E_CALL_COMPLETE, cancel.get());
    EXPECT_EQ(S_OK, call.channel->Receive(&msg, &status));
    EXPECT_EQ(S_OK, call.channel->FreeBuffer(&msg));
}

TEST_F(HookedTest, ReplyWithTransportReferenceCompletesAfterThePoolRewrite)
{
    CFakeOwner owner;
    auto channel = MakeChannel(owner);
    SCall call = MakeCall(owner, channel.Get());
    ULONG status = 0;

    // A reply without the transport's references completes at delivery, with no pool work.
    RPCOLEMESSAGE msg = Request(call.channel.Get(), "plain");
    ASSERT_EQ(S_OK, call.channel->Send(&msg, nullptr, &status));
    EXPECT_TRUE(owner.Answer(S_OK, {'n', 'o', 'n', 'e'}));
    EXPECT_EQ(S_OK, call.object->Wait(0, 0));
    // A count of 0 shows that the reply was completed without the unmarshal hook; release is not
    // set yet, so using the hook would have left the call pending.
    EXPECT_EQ(0, m_state.unmarshals.load());
    ASSERT_EQ(S_OK, call.channel->Receive(&msg, &status));
    ASSERT_EQ(S_OK, call.channel->FreeBuffer(&msg));

    // Three leading bytes put the record at offset 3, so the scan has to find a signature that is
    // not aligned.
    std::vector<BYTE> reply = {1, 2, 3};
    const auto record = ProxyManagerRecord(0x77);
    reply.insert(reply.end(), record.begin(), record.end());
    msg = Request(call.channel.Get(), "refs");
    ASSERT_EQ(S_OK, call.channel->Send(&msg, nullptr, &status));
    EXPECT_TRUE(owner.Answer(S_OK, reply));
    ASSERT_TRUE(m_state.entered.Wait(10000));
    // Delivered, but not complete while the pool is unmarshalling.
    EXPECT_EQ(RPC_S_CALLPENDING, call.object->Wait(0, 0));
    m_state.release.Set();
    EXPECT_EQ(S_OK, call.object->Wait(0, 10000));
    ASSERT_EQ(S_OK, call.channel->Receive(&msg, &status));
    // The rewrite keeps the length: 3 + 64 = 67 bytes before and after.
    ASSERT_EQ(reply.size(), msg.cbBuffer);
    CFlagRecorder second;
    EXPECT_EQ(S_OK, ForEachOBJREF(static_cast<BYTE*>(msg.Buffer), msg.cbBuffer, &second));
    EXPECT_EQ(std::vector<BYTE>{1}, second.flags);
    // The token sits at 3 + 48 + 4 = 55. The rewrite replaced 0x77 with 0x4000, the first handle
    // StandInEnter gives out, and set the flag byte to 1.
    EXPECT_EQ(0x4000u, LoadLE32(static_cast<BYTE*>(msg.Buffer) + 3 + 48 + 4));
    EXPECT_EQ(1u, m_state.entries.size());
    EXPECT_EQ(S_OK, call.channel->FreeBuffer(&msg));
}

TEST_F(HookedTest, CancelDuringThePoolRewriteFreesTheReplyAfterIt)
{
    CFakeOwner owner;
    auto channel = MakeChannel(owner);
    SCall call = MakeCall(owner, channel.Get());
    ULONG status = 0;
    RPCOLEMESSAGE msg = Request(call.channel.Get(), "refs");
    ASSERT_EQ(S_OK, call.channel->Send(&msg, nullptr, &status));
    EXPECT_TRUE(owner.Answer(S_OK, ProxyManagerRecord(1)));
    ASSERT_TRUE(m_state.entered.Wait(10000));
    // Cancel runs on its own thread because it does not return while the pool is still working on
    // the reply buffer.
    auto cancel = std::async(std::launch::async, [&] { return call.object->Cancel(0); });
    // Cancelled, but its free waits for the rewrite; the leak and use-after-free checkers
    // see the rest.
    for (int i = 0; i < 20000 && call.object->TestCancel() != RPC_E_CALL_CANCELED; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(RPC_E_CALL_CANCELED, call.object->TestCancel());
    // The short timeout shows that Cancel is still blocked although the call already reports
    // itself cancelled; setting release lets it return.
    EXPECT_EQ(std::future_status::timeout, cancel.wait_for(std::chrono::milliseconds(20)));
    m_state.release.Set();
    EXPECT_EQ(S_OK, cancel.get());
    EXPECT_EQ(E_POINTER, call.channel->Receive(&msg, &status));
    EXPECT_EQ(0u, channel->Buffers().Count());
}

TEST_F(HookedTest, ReplyFailsWhenItsReferencesCannotBeUnmarshalledOrAreNotCustom)
{
    CFakeOwner owner;
    auto channel = MakeChannel(owner);
    SCall call = MakeCall(owner, channel.Get());
    ULONG status = 0;
    // Set in advance so that the unmarshal hook would not block if one of these replies reached
    // the pool.
    m_state.release.Set();

    // A record marked pre-unmarshalled from the wire is refused at delivery.
    auto record = ProxyManagerRecord(1);
    record[48] = 1;
    RPCOLEMESSAGE msg = Request(call.channel.Get(), "a");
    ASSERT_EQ(S_OK, call.channel->Send(&msg, nullptr, &status));
    // Answer returns true because a waiting call took the delivery; the refusal of its content
    // shows up only in Receive.
    EXPECT_TRUE(owner.Answer(S_OK, record));
    EXPECT_EQ(E_INVALIDARG, call.channel->Receive(&msg, &status));
    EXPECT_EQ(ULONG(E_INVALIDARG), status);
    EXPECT_EQ(S_OK, call.channel->FreeBuffer(&msg));

    // "MEOW" with flags 0 in reply data fails the call at delivery.
    std::vector<BYTE> flagsZero = {'M', 'E', 'O', 'W', 0, 0, 0, 0, 9, 9};
    msg = Request(call.channel.Get(), "b");
    ASSERT_EQ(S_OK, call.channel->Send(&msg, nullptr, &status));
    EXPECT_TRUE(owner.Answer(S_OK, flagsZero));
    EXPECT_EQ(E_UNEXPECTED, call.channel->Receive(&msg, &status));
    EXPECT_EQ(S_OK, call.channel->FreeBuffer(&msg));
}

TEST(CallObjectForUnknown, QueryRunsOnThePoolAndFinishHandsItOver)
{
    CFakeOwner owner;
    owner.queryable = IIDOf<IPersist>();
    ComObject<CCallObjectForUnknown>* created = nullptr;
    ASSERT_EQ(S_OK, CreateComObject(&created));
    ComPtr<ICancelMethodCalls> keep;
    keep.Attach(static_cast<ICancelMethodCalls*>(created));
    CCallObjectForUnknown* call = created;
    ASSERT_EQ(S_OK, call->Init(nullptr, &owner, nullptr));
    // Taken after Init, so any reference Init keeps is already counted and the final comparison
    // covers only the queries.
    const ULONG before = owner.refs;

    void* pv = nullptr;
    EXPECT_EQ(RPC_E_CALL_COMPLETE, call->Finish_QueryInterface(&pv));
    ASSERT_EQ(S_OK, call->Begin_QueryInterface(IIDOf<IPersist>()));
    // A query stays in progress until Finish_QueryInterface, even if the pool has already run it,
    // so this holds whichever thread is faster.
    EXPECT_EQ(HRESULT_ERROR_INVALID_STATE, call->Begin_QueryInterface(IIDOf<IPersist>()));
    EXPECT_EQ(S_OK, call->Finish_QueryInterface(&pv));
    EXPECT_EQ(static_cast<void*>(static_cast<IUnknown*>(&owner)), pv);
    // Gives back the reference that the owner's QueryInterface added; without it the final count
    // would be one too high.
    static_cast<IUnknown*>(pv)->Release();

    // The same call object can begin again after Finish. This query fails, must clear the earlier
    // pointer in pv and must leave no reference behind.
    ASSERT_EQ(S_OK, call->Begin_QueryInterface(kIid));
    EXPECT_EQ(E_NOINTERFACE, call->Finish_QueryInterface(&pv));
    EXPECT_EQ(nullptr, pv);
    EXPECT_EQ(E_NOTIMPL, call->Begin_AddRef());
    EXPECT_EQ(0xFFFFFFFFu, call->Finish_Release());
    EXPECT_EQ(before, owner.refs.load());
}

TEST(TransportPool, OneProcessWidePoolWithASettableMaximum)
{
    EXPECT_EQ(&TransportPool(), &TransportPool());
    // The pool is shared by the whole process, so the old maximum is saved here and restored at
    // the end to keep other tests unaffected.
    const std::size_t before = TransportPool().MaxThreads();
    SetTransportPoolMaximum(0);  // "no setting" changes nothing
    EXPECT_EQ(before, TransportPool().MaxThreads());
    SetTransportPoolMaximum(3);
    EXPECT_EQ(3u, TransportPool().MaxThreads());
    Event ran;
    EXPECT_EQ(S_OK, QueueLongWork([&] { ran.Set(); }));
    // The work item refers to an event on this stack frame, so the test has to wait for it before
    // leaving. EXPECT rather than ASSERT lets the test go on to restore the maximum.
    EXPECT_TRUE(ran.Wait(10000));
    EXPECT_EQ(E_INVALIDARG, QueueLongWork(nullptr));
    SetTransportPoolMaximum(before);
}

}  // namespace qvdc_callobjectex_tests
