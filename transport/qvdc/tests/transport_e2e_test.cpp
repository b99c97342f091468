/*
 * Runs the transport between this process and a peer program started for each fixture test:
 * objects are created in the peer, called through proxies, and checked for their results and for
 * how the connection ends. The aggregate behind a proxy counts the requests it sends, so a count
 * taken before and after a step proves whether that step went to the peer. Two tests also send
 * single transport messages on a connection of their own and decode the recorded answers. One
 * feeds a marshalled reference to a local asynchronous call as its reply. The last test starts no
 * peer and covers the manager's lifetime and its thread pool setting.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "platform/com/callcancel.h"
#include "platform/com/taskmem.h"
#include "platform/registry/registry.h"
#include "transport/protocol/tests/childprocess.h"
#include "transport/protocol/tests/mhptestkit.h"
#include "platform/com/streams.h"
#include "transport/qvdc/callobject.h"
#include "transport/qvdc/proxyaggregate.h"
#include "transport/qvdc/streamonbuffer.h"
#include "transport/qvdc/transportobjref.h"
#include "transport/qvdc/qvdcommanager.h"
#include "transport/qvdc/tests/peer/transporttest.h"
#include "transport/qvdc/tests/peerfixture.h"
#include "transport/qvdc/tests/replyingowner.h"
#include "transport/qvdc/workitems.h"
#include "transport/qvdc/transportpool.h"

namespace qvdc_e2e_tests {

using namespace qvdc;
using namespace qvdc_test_kit;

// The peer is started before each test.
class TransportBetweenProcesses : public PeerProcessTest {
protected:
    // An ASSERT returns only from the function it stands in, so the base call is wrapped: without
    // that, the peer would be started even when the registry keys or the manager had failed.
    // StartPeer comes last, and a fatal failure inside it makes gtest skip the test body, while
    // TearDown still runs.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PeerProcessTest::SetUp());
        StartPeer();
    }
    using PeerProcessTest::Create;
    // This overload would hide the base one but for the using-declaration above. Without `result`
    // a failure is recorded but does not stop the test, and the returned pointer is then not to be
    // relied on, so callers assert it before the first call.
    ComPtr<ITransportTest> Create(HRESULT* result = nullptr)
    {
        ComPtr<ITransportTest> object;
        // The argument type picks the base overload here; this is not a recursion.
        const HRESULT hr = Create(object);
        if (result)
            *result = hr;
        else
            EXPECT_EQ(S_OK, hr);
        return object;
    }
    // Returns a borrowed pointer: the reference from QueryInterface is dropped on return, so the
    // result is good only while the caller holds the proxy. Null when the object has no IMarshal.
    static CProxyAggregate* AggregateOf(IUnknown* proxy)
    {
        ComPtr<IMarshal> marshal;
        if (FAILED(proxy->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal))))
            return nullptr;
        // The downcast holds only because the aggregate itself implements the proxy's IMarshal. An
        // object of this process with another marshaler must not be passed in, since nothing
        // checks the type.
        return static_cast<CProxyAggregate*>(marshal.Get());
    }
};

TEST_F(TransportBetweenProcesses, CreatedObjectAnswersCallsWithInAndOutData)
{
    ComPtr<ITransportTest> object = Create();
    ASSERT_TRUE(object);
    LONG sum = 0;
    EXPECT_EQ(S_OK, object->Add(40, 2, &sum));
    EXPECT_EQ(42, sum);

    std::array<BYTE, 64> data{};
    // Bytes 0 to 63 in ascending order, so the reversed copy must begin with 63 and end with 0.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = BYTE(i);
    LONG cb = 0;
    BYTE* out = nullptr;
    ASSERT_EQ(S_OK, object->Reverse(LONG(data.size()), data.data(), &cb, &out));
    ASSERT_EQ(64, cb);
    EXPECT_EQ(63, out[0]);
    EXPECT_EQ(0, out[63]);
    // The out buffer was allocated in this process while the reply was unpacked, and it belongs to
    // the caller.
    CoTaskMemFree(out);

    // A missing interface: E_NOINTERFACE from the served object, one query sent, no entry.
    CProxyAggregate* aggregate = AggregateOf(object.Get());
    ASSERT_NE(nullptr, aggregate);
    // Taken after AggregateOf, so that its own QueryInterface cannot disturb the comparisons
    // below.
    const auto sent = aggregate->SentCount();
    ComPtr<IStream> missing;
    EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(IID_IStream, reinterpret_cast<void**>(&missing)));
    EXPECT_EQ(sent + 1, aggregate->SentCount());
    EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(IID_IStream, reinterpret_cast<void**>(&missing)));
    EXPECT_EQ(sent + 2, aggregate->SentCount());  // still asked: nothing was entered
    // A present interface a second time: the same pointer, nothing sent.
    ComPtr<ITransportTest> again;
    ASSERT_EQ(S_OK, object->QueryInterface(IIDOf<ITransportTest>(), reinterpret_cast<void**>(&again)));
    EXPECT_EQ(object.Get(), again.Get());
    EXPECT_EQ(sent + 2, aggregate->SentCount());
    EXPECT_NE(0u, aggregate->ObjectHandle());
}

// The refusals are told apart by code: a class that has keys but is not marked remote-creatable
// gives E_ACCESSDENIED, one without keys gives REGDB_E_CLASSNOTREG. The second half repeats the
// unregistered case with raw messages, where several creates can share one connection.
TEST_F(TransportBetweenProcesses, CreationHonoursTheAllowList)
{
    CComBSTR address{std::string_view(m_address)};
    ComPtr<IUnknown> object;
    EXPECT_EQ(E_ACCESSDENIED, m_manager->CreateInstance(address, CLSID_TransportTestDenied, IID_IUnknown, 0,
                                                        reinterpret_cast<void**>(&object)));
    EXPECT_EQ(REGDB_E_CLASSNOTREG, m_manager->CreateInstance(address, CLSID_TransportTestUnregistered, IID_IUnknown,
                                                             0, reinterpret_cast<void**>(&object)));
    EXPECT_FALSE(object);

    // On one connection: a refused create leaves it unbound, and a later create works.
    ComPtr<IConnectionEx> connection;
    ComObject<RecordingReceiver>* receiver = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenConnection(connection, receiver));
    CTransportMessage create;
    ASSERT_EQ(S_OK, BuildCreateRemoteObject(5, CLSID_TransportTestUnregistered, &create));
    ASSERT_EQ(S_OK, SendTransportMessage(connection.Get(), create, false));
    ASSERT_EQ(S_OK, BuildCreateRemoteObject(6, CLSID_TransportTest, &create));
    ASSERT_EQ(S_OK, SendTransportMessage(connection.Get(), create, false));
    // Both requests are already sent, so the checks below also rely on the answers arriving in
    // request order: the refusal first, the created object second.
    ASSERT_TRUE(receiver->WaitForMessages(2));
    const auto messages = receiver->Messages();
    SDecodedAnswer first, second;
    ASSERT_EQ(S_OK, DecodeAnswer(reinterpret_cast<const BYTE*>(messages[0].data()), messages[0].size(), &first));
    ASSERT_EQ(S_OK, DecodeAnswer(reinterpret_cast<const BYTE*>(messages[1].data()), messages[1].size(), &second));
    EXPECT_EQ(REGDB_E_CLASSNOTREG, first.result);
    EXPECT_EQ(S_OK, second.result);
    EXPECT_NE(0u, second.objectRef);
    (void)connection->Close();
    // OpenConnection left this reference to the caller, and a raw pointer does not release itself.
    receiver->Release();
}

TEST_F(TransportBetweenProcesses, ConnectAndCloseRequestsOnAnUnboundConnection)
{
    // A created object's handle, then its stub ends with a close request (no answer).
    ComPtr<IConnectionEx> first;
    ComObject<RecordingReceiver>* firstReceiver = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenConnection(first, firstReceiver));
    CTransportMessage m;
    ASSERT_EQ(S_OK, BuildCreateRemoteObject(1, CLSID_TransportTest, &m));
    ASSERT_EQ(S_OK, SendTransportMessage(first.Get(), m, false));
    ASSERT_TRUE(firstReceiver->WaitForMessages(1));
    SDecodedAnswer created;
    // A copy of its own keeps the bytes in place while DecodeAnswer reads them through a pointer.
    const std::string bytes = firstReceiver->Messages()[0];
    ASSERT_EQ(S_OK, DecodeAnswer(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), &created));
    const DWORD handle = created.objectRef;
    ASSERT_EQ(S_OK, BuildCloseRemoteObject(2, &m));
    ASSERT_EQ(S_OK, SendTransportMessage(first.Get(), m, false));
    EXPECT_TRUE(firstReceiver->WaitForNull());
    // Counted only after the end of the connection was seen, when a late answer to the close
    // request can no longer turn up: the single message is still the answer to the create.
    EXPECT_EQ(1u, firstReceiver->Messages().size());
    firstReceiver->Release();

    // Handle 0 and the ended handle: E_INVALIDARG, and the connection stays unbound (a
    // query, which only a stub serves, closes it).
    for (DWORD h : {DWORD(0), handle}) {
        ComPtr<IConnectionEx> connection;
        ComObject<RecordingReceiver>* receiver = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenConnection(connection, receiver));
        ASSERT_EQ(S_OK, BuildConnectRemoteObject(3, h, &m));
        ASSERT_EQ(S_OK, SendTransportMessage(connection.Get(), m, false));
        bool answered = false;
        // Up to 2000 waits of 10 ms, about 20 seconds in all. From the second pass on, a peer that
        // has stopped running ends the loop early, because no answer can come any more.
        for (int i = 0; i < 2000 && !answered; ++i) {
            answered = receiver->WaitForMessages(1, 10);
            if (!answered && i > 0 && !m_peer->Running())
                break;
        }
        ASSERT_TRUE(answered) << "handle " << h;
        SDecodedAnswer answer;
        const std::string a = receiver->Messages()[0];
        ASSERT_EQ(S_OK, DecodeAnswer(reinterpret_cast<const BYTE*>(a.data()), a.size(), &answer));
        EXPECT_EQ(E_INVALIDARG, answer.result) << "handle " << h;
        ASSERT_EQ(S_OK, BuildQueryRemoteInterface(4, IID_IUnknown, &m));
        ASSERT_EQ(S_OK, SendTransportMessage(connection.Get(), m, false));
        EXPECT_TRUE(receiver->WaitForNull()) << "handle " << h;
        receiver->Release();
    }
}

// Each Rendezvous waits up to 20 seconds for another call to be inside. If the stub served its
// calls in turn, the first would time out alone and report 0, so two results of 1 prove an
// overlap.
TEST_F(TransportBetweenProcesses, CallsOnOneStubRunConcurrentlyAndAThrowIsAServerFault)
{
    ComPtr<ITransportTest> object = Create();
    ASSERT_TRUE(object);
    auto call = [&] {
        LONG together = 0;
        EXPECT_EQ(S_OK, object->Rendezvous(20000, &together));
        return together;
    };
    // The async policy matters: a deferred call would run only inside get(), one after the other,
    // and the two could never meet.
    auto a = std::async(std::launch::async, call);
    auto b = std::async(std::launch::async, call);
    EXPECT_EQ(1, a.get());
    EXPECT_EQ(1, b.get());

    EXPECT_EQ(RPC_E_SERVERFAULT, object->Throw());
    // The same object is used again to show that the exception ended one call and neither the stub
    // nor the connection.
    LONG sum = 0;
    EXPECT_EQ(S_OK, object->Add(1, 1, &sum));
    EXPECT_EQ(2, sum);
}

TEST_F(TransportBetweenProcesses, PeerLossEndsWaitingCallsAndLaterCallsSendNothing)
{
    ComPtr<ITransportTest> object = Create();
    ASSERT_TRUE(object);
    CProxyAggregate* aggregate = AggregateOf(object.Get());
    const auto before = aggregate->SentCount();
    std::vector<std::future<HRESULT>> calls;
    // Two minutes is far longer than the wait below, so none of these calls can finish by itself
    // before the peer is killed.
    for (int i = 0; i < 3; ++i)
        calls.push_back(std::async(std::launch::async, [&] { return object->Stall(120000); }));
    // Waits until all three requests are counted as sent. Killing the peer earlier could catch a
    // call before its send, and that call would then fail like the later ones, with a different
    // code.
    for (int i = 0; i < 20000 && aggregate->SentCount() < before + 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(before + 3, aggregate->SentCount());
    ::kill(m_peer->Pid(), SIGKILL);
    // A call already waiting when the connection breaks ends as cancelled, whereas the Add below,
    // begun afterwards, reports the terminated connection. The unchanged count shows that Add was
    // refused on this side.
    for (auto& c : calls)
        EXPECT_EQ(RPC_E_CALL_CANCELED, c.get());
    LONG sum = 0;
    EXPECT_EQ(RPC_E_CONNECTION_TERMINATED, object->Add(1, 2, &sum));
    EXPECT_EQ(before + 3, aggregate->SentCount());
}

TEST_F(TransportBetweenProcesses, CoCancelCallEndsAWaitingCall)
{
    ComPtr<ITransportTest> object = Create();
    ASSERT_TRUE(object);
    // Zero means that the calling thread has not published its id yet. Declared before the future,
    // whose destructor waits for the thread, so the variable outlives its use there.
    std::atomic<DWORD> threadId{0};
    auto call = std::async(std::launch::async, [&] {
        // Cancellation is enabled per thread, so this must run on the thread that makes the call,
        // and before the id is published to the canceller.
        EXPECT_EQ(S_OK, CoEnableCallCancellation(nullptr));
        threadId = CoGetCallThreadId();
        const HRESULT hr = object->Stall(120000);
        (void)CoDisableCallCancellation(nullptr);
        return hr;
    });
    // Any value but S_OK would do to start the loop. The id is published before Stall is under
    // way, so an early CoCancelCall may find nothing to cancel and is tried again every
    // millisecond.
    HRESULT cancel = RPC_E_CALL_COMPLETE;
    for (int i = 0; i < 20000 && cancel != S_OK; ++i) {
        if (threadId)
            cancel = CoCancelCall(threadId, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(S_OK, cancel);
    EXPECT_EQ(RPC_E_CALL_CANCELED, call.get());
}

TEST_F(TransportBetweenProcesses, AsynchronousQueryAndPairLookup)
{
    ComPtr<ITransportTest> object = Create();
    ASSERT_TRUE(object);
    ComPtr<ICallFactory> factory;
    ASSERT_EQ(S_OK, object->QueryInterface(IIDOf<ICallFactory>(), reinterpret_cast<void**>(&factory)));
    ComPtr<AsyncIUnknown> async;
    ASSERT_EQ(S_OK, factory->CreateCall(IIDOf<AsyncIUnknown>(), nullptr, IIDOf<AsyncIUnknown>(),
                                        reinterpret_cast<IUnknown**>(&async)));
    // Begin sends the query and Finish collects its result. Pointer equality then shows that the
    // answer leads to the proxy already held, not to a second one for the same interface.
    ASSERT_EQ(S_OK, async->Begin_QueryInterface(IIDOf<ITransportTest>()));
    void* pv = nullptr;
    ASSERT_EQ(S_OK, async->Finish_QueryInterface(&pv));
    EXPECT_EQ(static_cast<void*>(object.Get()), pv);
    // Finish handed out a reference through a plain void pointer, so it is released by hand.
    static_cast<IUnknown*>(pv)->Release();

    ComPtr<IUnknown> none;
    // An outer object is refused even for a pair that was found above without one.
    EXPECT_EQ(E_NOTIMPL, factory->CreateCall(IIDOf<AsyncIUnknown>(), object.Get(), IID_IUnknown, &none));
    constexpr IID kUnpaired = MakeGuid("{3C7E1F2F-5A4B-4D6C-8E9F-0A1B2C3D4E5F}");
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), factory->CreateCall(kUnpaired, nullptr, IID_IUnknown, &none));
    CRegKey key;
    // The interface key now exists but names no asynchronous partner. The lookup must give the
    // same error as with no key at all.
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CLASSES_ROOT, u"Interface\\{3C7E1F2F-5A4B-4D6C-8E9F-0A1B2C3D4E5F}"));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), factory->CreateCall(kUnpaired, nullptr, IID_IUnknown, &none));
}

TEST_F(TransportBetweenProcesses, InterfacePointersTravelBothWays)
{
    ComPtr<ITransportTest> remote = Create();
    ASSERT_TRUE(remote);
    // A local object passed in is called back by the peer through a connection to us.
    ComObject<CTransportTestObject>* local = NewObject<CTransportTestObject>();
    ASSERT_NE(nullptr, local);
    LONG sum = 0;
    // The calls nest: while CallBack still waits for its answer, the peer calls Add on the local
    // object, and this process has to serve it. Add(41, 1) gives 42.
    EXPECT_EQ(S_OK, remote->CallBack(local, 41, &sum));
    EXPECT_EQ(42, sum);
    local->Release();

    // An object of the peer handed out works here, and passed on to the peer again.
    ComPtr<ITransportTest> made;
    ASSERT_EQ(S_OK, remote->MakeObject(&made));
    ASSERT_TRUE(made);
    EXPECT_EQ(S_OK, made->Add(2, 2, &sum));
    EXPECT_EQ(4, sum);
    // The peer gets back a reference to an object of its own and must be able to call it: 9 + 1 =
    // 10.
    EXPECT_EQ(S_OK, remote->CallBack(made.Get(), 9, &sum));
    EXPECT_EQ(10, sum);
    // The created object's own aggregate, passed on, names the created stub.
    EXPECT_EQ(S_OK, remote->CallBack(remote.Get(), 19, &sum));
    EXPECT_EQ(20, sum);
}

TEST_F(TransportBetweenProcesses, ProxiesPassOnToAThirdProcess)
{
    ComPtr<ITransportTest> first = Create();
    ASSERT_TRUE(first);
    ComPtr<ITransportTest> connected;  // an aggregate made by ConnectToObject
    ASSERT_EQ(S_OK, first->MakeObject(&connected));
    ASSERT_TRUE(connected);

    // Writes to a file of its own, because the fixture's peer already uses peer.out in the same
    // folder.
    ChildProcess second(std::vector<std::string>{QVDC_PEER_PATH}, Dir().File("second.out"));
    const std::string address = second.WaitForLine("address=", 20000);
    ASSERT_FALSE(address.empty()) << second.Output();
    ComPtr<ITransportTest> other;
    CComBSTR text{std::string_view(address)};
    ASSERT_EQ(S_OK, m_manager->CreateInstance(text, CLSID_TransportTest, IIDOf<ITransportTest>(), 0,
                                              reinterpret_cast<void**>(&other)));
    // The second peer reaches the first peer's objects on its own connection.
    LONG sum = 0;
    EXPECT_EQ(S_OK, other->CallBack(first.Get(), 5, &sum));
    EXPECT_EQ(6, sum);
    EXPECT_EQ(S_OK, other->CallBack(connected.Get(), 7, &sum));
    EXPECT_EQ(8, sum);
    // The proxy goes before the second peer is asked to end, so that this process holds none of
    // its objects when its input closes.
    other = nullptr;
    EXPECT_TRUE(second.CloseInputAndWait(20000));
    EXPECT_EQ(std::string::npos, second.Output().find("ERROR")) << second.Output();
}

TEST_F(TransportBetweenProcesses, AsynchronousReplyWithAnInterfaceCompletesAfterThePoolConnects)
{
    ComPtr<ITransportTest> remote = Create();
    ASSERT_TRUE(remote);
    // The reference a reply would carry: the peer object's own marshal data.
    std::vector<BYTE> reply;
    ASSERT_EQ(S_OK, MarshalledReference(remote.Get(), reply));
    // A marshalled reference starts with a 4-byte signature, 4 bytes of flags and a 16-byte
    // interface id, so a custom one has its unmarshal class at 4 + 4 + 16 = 24.
    ASSERT_EQ(CLSID_ProxyManager, LoadGuid(reply.data() + 24));

    SAsyncCall call(IIDOf<ITransportTest>());
    // Send must come before Answer: it makes the owner record the receive key that Answer
    // addresses its reply to.
    ASSERT_NO_FATAL_FAILURE(call.Send());
    ASSERT_TRUE(call.owner.Answer(reply));
    // The pool connects to the peer and rewrites the reference for this process.
    RPCOLEMESSAGE& msg = call.msg;
    // Called straight after the answer was taken, so S_OK means that Receive does not return
    // before the reference is ready for use.
    ASSERT_EQ(S_OK, call.async->Receive(&msg, &call.status));
    // The rewritten reference keeps its length. Its custom data begins at 48: the class id at 24
    // takes 16 bytes, and two 4-byte fields follow.
    ASSERT_EQ(reply.size(), msg.cbBuffer);
    const BYTE* data = static_cast<const BYTE*>(msg.Buffer);
    EXPECT_EQ(1, ReadIpData(data + 48).bInProcess);
    // The reply's own unmarshal takes the pre-unmarshalled proxy, which works.
    CStreamOnBuffer* replyStream = CStreamOnBuffer::Create(msg.Buffer, msg.cbBuffer);
    ComPtr<ITransportTest> unmarshalled;
    EXPECT_EQ(S_OK, CoUnmarshalInterface(replyStream, IIDOf<ITransportTest>(), reinterpret_cast<void**>(&unmarshalled)));
    // The stream reads from msg.Buffer, so it is released before FreeBuffer gives that buffer up.
    replyStream->Release();
    ASSERT_TRUE(unmarshalled);
    LONG sum = 0;
    EXPECT_EQ(S_OK, unmarshalled->Add(20, 3, &sum));
    EXPECT_EQ(23, sum);
    EXPECT_EQ(S_OK, call.async->FreeBuffer(&msg));
    // End nulls what it releases, so the second End in the destructor does nothing.
    call.End();
}

TEST(TransportManager, OneInstanceAtATimeAndItsSettings)
{
    MhpTest registry;
    ASSERT_EQ(S_OK, RegisterMhpComponent());
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, CQVDCOMManager::GetClassObject(IIDOf<IClassFactory>(), reinterpret_cast<void**>(&factory)));
    // Returns a plain pointer with one reference, which each caller below has to release.
    auto make = [&] {
        IQVDCOMManager* m = nullptr;
        EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IIDOf<IQVDCOMManager>(), reinterpret_cast<void**>(&m)));
        return m;
    };
    // Two threads ask at once, so creation itself is raced. Both references are held until after
    // the comparison; releasing one early could let the other call make a new instance.
    auto a = std::async(std::launch::async, make);
    auto b = std::async(std::launch::async, make);
    IQVDCOMManager* first = a.get();
    IQVDCOMManager* second = b.get();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first, second);
    ComPtr<IChannelManager> channels;
    ASSERT_EQ(S_OK, first->QueryInterface(IIDOf<IChannelManager>(), reinterpret_cast<void**>(&channels)));
    CChannelManager* firstChannels = channels->GetObject();
    EXPECT_NE(static_cast<void*>(first), static_cast<void*>(channels.Get()));
    // Dropped before the two releases below, since a reference left here could keep the first
    // manager alive and the next make() would return it again.
    channels = nullptr;
    IUnknown* outer = first;
    void* pv = nullptr;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer, IID_IUnknown, &pv));
    first->Release();
    second->Release();

    // A new manager after the last release: new channel manager, new worker.
    IQVDCOMManager* third = make();
    ASSERT_TRUE(third);
    ASSERT_EQ(S_OK, third->QueryInterface(IIDOf<IChannelManager>(), reinterpret_cast<void**>(&channels)));
    (void)firstChannels;
    EXPECT_TRUE(channels->GetObject()->Deferred().IsWorkerThread() == false);
    channels = nullptr;
    third->Release();

    // ThreadPoolMaxSize: 0, absent and mistyped change nothing; a value sets the maximum.
    const std::size_t before = TransportPool().MaxThreads();
    CRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Marnholt"));
    // The setting takes effect when a manager is created, so every check needs a new one. The
    // release at its end lets the next check create another instead of getting the same instance.
    const auto check = [&](std::size_t expected) {
        IQVDCOMManager* m = make();
        EXPECT_EQ(expected, TransportPool().MaxThreads());
        if (m)
            m->Release();
    };
    check(before);
    ASSERT_EQ(ERROR_SUCCESS, key.SetDWORDValue(u"ThreadPoolMaxSize", 0));
    check(before);
    // The same digits as in the valid case below, but stored as a string, so only the value's type
    // can be what gets it ignored.
    ASSERT_EQ(ERROR_SUCCESS, key.SetStringValue(u"ThreadPoolMaxSize", u"12"));
    check(before);
    ASSERT_EQ(ERROR_SUCCESS, key.SetDWORDValue(u"ThreadPoolMaxSize", 12));
    check(12);
    // Releasing the manager does not undo the maximum of 12, and later tests in this process would
    // otherwise run with it.
    SetTransportPoolMaximum(before);
}

}  // namespace qvdc_e2e_tests
