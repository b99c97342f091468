/*
 * Exercises the channel manager and the objects around it, from classifying socket errors to
 * opening connections and dispatching what arrives on them. The loopback tests run a server and a
 * client manager in one process, and a recording receiver on the client's end collects what the
 * server sends back. The scripted tests register their own class under the protocol's class id, so
 * the outcome of OpenConnection is chosen through a static before the call. That static connection
 * and the log hooks are process-wide, so the fixture clears them in TearDown.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "trace/tests/recording_engine.h"
#include "platform/base/clock.h"
#include "platform/com/activation.h"
#include "platform/com/classfactory.h"
#include "platform/sync/event.h"
#include "transport/protocol/tests/mhptestkit.h"
#include "transport/qvdc/channelmanager.h"

namespace qvdc_channel_tests {

using namespace qvdc;

constexpr GUID kClsid = MakeGuid("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");

TEST(ConnectionErrors, SocketLossCodesAreConnectionErrors)
{
    // The whole HRESULT decides, not just its low word: 0x8007274D is a loss, while 0x0007274D (no
    // failure bit) and 0x8008274D (another facility) share the low word 0x274D and are not.
    const struct {
        HRESULT hr;
        bool loss;
    } cases[] = {
        {HR(0x80010006), true},  {HR(0x80072741), true},  {HR(0x80072746), true}, {HR(0x8007274C), true},
        {HR(0x8007274D), true},  {HR(0x80072750), true},  {HR(0x80072751), true}, {HR(0x80072747), false},
        {HR(0x80072748), false}, {HR(0x8007274E), false}, {E_FAIL, false},        {HR(0x0007274D), false},
        {HR(0x8008274D), false}, {S_OK, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.loss, IsConnectionError(c.hr)) << std::hex << static_cast<DWORD>(c.hr);
}

// Answers every creation request with a fixed object reference, on the delivering thread.
class CAnsweringServer : public IIncomingRequestServer {
public:
    HRESULT ServeRequest(const SDecodedRequest& request, IConnectionEx* connection) override
    {
        // Counted before the kind check, so a request refused here still shows up in the count.
        served++;
        if (request.kind != MessageKind::CreateRemoteObject)
            return E_INVALIDARG;
        lastClsid = request.guid;
        CTransportMessage answer;
        // The caller's receiveRef goes back in the answer, which ties the answer to its request.
        HRESULT hr = BuildCreateAnswer(request.receiveRef, S_OK, 0x51, &answer);
        return SUCCEEDED(hr) ? SendTransportMessage(connection, answer, true) : hr;
    }
    // Atomic because the delivering thread counts while the test thread may read. lastClsid is
    // plain and is read only once the answer has arrived.
    std::atomic<int> served{0};
    GUID lastClsid{};
};

class ChannelManagerLoopback : public ::testing::Test, public MhpTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CreateComObject(&m_server));
        // Set before the reverse interfaces start, so that no request can arrive while the server
        // has nothing to serve it with.
        m_server->SetRequestServer(m_requests);
        ASSERT_EQ(S_OK, m_server->InitReverseInterfaces());
        ASSERT_EQ(S_OK, CreateComObject(&m_client));
        CComBSTR address;
        // The client connects to whatever address the server reports for itself, so the test needs
        // no fixed one.
        ASSERT_EQ(S_OK, m_server->GetLocalMoniker(&address));
        ASSERT_EQ(S_OK, m_client->GetConnection(address, &m_connection));
        m_receiver = NewObject<RecordingReceiver>();
        ASSERT_NE(nullptr, m_receiver);
        ASSERT_EQ(S_OK, m_connection->SetReceiver(m_receiver));
    }
    void TearDown() override
    {
        // Members are checked because a fatal assertion in SetUp leaves the later ones null, and
        // GoogleTest still runs TearDown then. The connection is closed and dropped before the
        // server is stopped.
        if (m_connection)
            (void)m_connection->Close();
        m_connection = nullptr;
        if (m_server) {
            (void)m_server->StopReverseInterfaces();
            m_server->Release();
        }
        if (m_client)
            m_client->Release();
        if (m_receiver)
            m_receiver->Release();
    }
    // A failed assertion in here returns only from Send; the calling test carries on.
    void Send(const CTransportMessage& m) { ASSERT_EQ(S_OK, SendTransportMessage(m_connection.Get(), m, false)); }

    std::shared_ptr<CAnsweringServer> m_requests = std::make_shared<CAnsweringServer>();
    // The raw object pointers in this fixture each own one reference, which TearDown gives back
    // without nulling the pointer.
    ComObject<CChannelManager>* m_server = nullptr;
    ComObject<CChannelManager>* m_client = nullptr;
    ComPtr<IConnectionEx> m_connection;
    ComObject<RecordingReceiver>* m_receiver = nullptr;
};

TEST_F(ChannelManagerLoopback, CreationIsServedAndAnsweredOnTheSameConnection)
{
    // 77 and kClsid are followed through the round trip: the class id must reach ServeRequest and
    // the 77 must come back in the answer.
    CTransportMessage create;
    ASSERT_EQ(S_OK, BuildCreateRemoteObject(77, kClsid, &create));
    Send(create);
    // The answer arrives on another thread, and element 0 exists only once this wait has
    // succeeded, hence a fatal assertion.
    ASSERT_TRUE(m_receiver->WaitForMessages(1));
    const std::string bytes = m_receiver->Messages()[0];
    SDecodedAnswer answer;
    ASSERT_EQ(S_OK, DecodeAnswer(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), &answer));
    EXPECT_EQ(MessageKind::CreateRemoteObject, answer.kind);
    EXPECT_EQ(77u, answer.receiveRef);
    EXPECT_EQ(0x51u, answer.objectRef);
    EXPECT_EQ(kClsid, m_requests->lastClsid);
    // A null delivery signals that the connection has gone; serving a request must leave it open.
    EXPECT_EQ(0, m_receiver->NullDeliveries());
}

TEST_F(ChannelManagerLoopback, RequestsTheHandlerDoesNotServeCloseTheConnection)
{
    // Kinds 3, 4, 5 before any stub, the refused marshal kinds, and a malformed block.
    CTransportMessage query, close, call, marshal, marshalClsid, bad;
    ASSERT_EQ(S_OK, BuildQueryRemoteInterface(1, kClsid, &query));
    ASSERT_EQ(S_OK, BuildCloseRemoteObject(1, &close));
    ASSERT_EQ(S_OK, BuildCallObject(1, kClsid, 3, 0, 0, nullptr, 0, &call));
    ASSERT_EQ(S_OK, BuildMarshalRemoteObject(1, 5, kClsid, &marshal));
    ASSERT_EQ(S_OK, BuildMarshalRemoteObjectCLSID(1, kClsid, kClsid, &marshalClsid));
    ASSERT_EQ(S_OK, BuildConnectRemoteObject(1, 5, &bad));
    // Overwrites the first word of a well-formed message, so that it can still be sent but names
    // no request kind.
    StoreLE32(bad.Fixed(), MakeMessageWord0(MessageKind::None, 12));  // kind 0
    CTransportMessage* messages[] = {&query, &close, &call, &marshal, &marshalClsid, &bad};
    for (CTransportMessage* m : messages) {
        SCOPED_TRACE(static_cast<int>(m->Kind()));
        // Each message needs a fresh pair of managers, since the one before it ended with the
        // connection closed. The pointers are nulled by hand because TearDown leaves them
        // dangling: if SetUp then stopped halfway, the final TearDown would release them a second
        // time.
        TearDown();
        m_server = nullptr;
        m_client = nullptr;
        m_receiver = nullptr;
        SetUp();
        Send(*m);
        // The server's close reaches the client as a null delivery, with no answer sent ahead of
        // it.
        EXPECT_TRUE(m_receiver->WaitForNull());
        EXPECT_TRUE(m_receiver->Messages().empty());
    }
    // m_requests is created once per test and kept across the rounds, so this zero covers all six
    // messages: none of them got as far as ServeRequest.
    EXPECT_EQ(0, m_requests->served.load());
}

TEST(ConnectionHandler, NullDeliveryClosesAndFails)
{
    class CCountingConnection : public ComObjectRoot, public IConnectionEx {
    public:
        BEGIN_COM_MAP(CCountingConnection)
            COM_INTERFACE_ENTRY(IConnectionEx)
        END_COM_MAP()
        STDMETHODIMP SetReceiver(IConnectionExReceiver* r) override
        {
            receiver = r;
            return S_OK;
        }
        STDMETHODIMP Send(const SConnectionPiece*, DWORD) override { return S_OK; }
        STDMETHODIMP Close() override
        {
            closes++;
            return S_OK;
        }
        ComPtr<IConnectionExReceiver> receiver;
        int closes = 0;
    };
    ComObject<CCountingConnection>* connection = NewObject<CCountingConnection>();
    ComObject<CConnectionHandler>* handler = NewObject<CConnectionHandler>();
    ASSERT_TRUE(connection && handler);
    // Init makes the handler the connection's receiver, which the next check confirms.
    ASSERT_EQ(S_OK, handler->Init(nullptr, connection));
    EXPECT_EQ(connection->receiver.Get(), static_cast<IConnectionExReceiver*>(handler));
    // Starts as TRUE so that the FALSE below proves the handler wrote it.
    BOOL taken = TRUE;
    EXPECT_EQ(E_FAIL, handler->DataReady(nullptr, &taken));
    EXPECT_FALSE(taken);
    EXPECT_EQ(1, connection->closes);
    EXPECT_EQ(E_POINTER, handler->DataReady(nullptr, nullptr));
    handler->Release();
    // The connection still holds a reference to the handler. Dropping it first means the two
    // cannot keep each other alive.
    connection->receiver = nullptr;
    connection->Release();
}

TEST(ConnectionExReceiver, WithoutTargetAnswersSFalseAndTakesNothing)
{
    class CTarget : public IConnectionTarget {
    public:
        // Takes a block by freeing it and setting taken; a null message is counted but not taken.
        HRESULT OnConnectionMessage(HGLOBAL message, BOOL* taken) override
        {
            seen++;
            *taken = message != nullptr;
            if (message)
                GlobalFree(message);
            return S_OK;
        }
        int seen = 0;
    } target;
    ComObject<CConnectionExReceiver>* receiver = NewObject<CConnectionExReceiver>();
    ASSERT_NE(nullptr, receiver);
    HGLOBAL block = GlobalAlloc(GPTR, 16);
    StoreLE32(static_cast<BYTE*>(block), MakeMessageWord0(MessageKind::CallObject, 16));
    BOOL taken = TRUE;
    // Refused without a target, the block still belongs to the test, which delivers the same one
    // again further down.
    EXPECT_EQ(S_FALSE, receiver->DataReady(block, &taken));
    EXPECT_FALSE(taken);

    receiver->SetTarget(&target);
    // A block whose size field disagrees with its length never reaches the target.
    HGLOBAL bad = GlobalAlloc(GPTR, 12);
    // The header claims 16 bytes while the block has only 12.
    StoreLE32(static_cast<BYTE*>(bad), MakeMessageWord0(MessageKind::CallObject, 16));
    EXPECT_EQ(S_FALSE, receiver->DataReady(bad, &taken));
    EXPECT_FALSE(taken);
    GlobalFree(bad);
    EXPECT_EQ(0, target.seen);

    // This time the target frees the block, so the test must not.
    EXPECT_EQ(S_OK, receiver->DataReady(block, &taken));
    EXPECT_TRUE(taken);
    EXPECT_EQ(S_OK, receiver->DataReady(nullptr, &taken));  // connection gone reaches it too
    // The accepted block and the null delivery make two; the mismatched block was not counted.
    EXPECT_EQ(2, target.seen);
    // The target lives on this stack frame, so the receiver is detached from it before the test
    // ends.
    receiver->SetTarget(nullptr);
    receiver->Release();
}

TEST(ChannelManagerDeferred, DestroyingTheManagerWaitsForTheRunningCall)
{
    MhpTest registry;
    ComObject<CChannelManager>* manager = nullptr;
    ASSERT_EQ(S_OK, CreateComObject(&manager));
    Event started, release;
    std::atomic<bool> finished{false};
    // The posted call blocks until release is set, so the manager's reference can be dropped at a
    // moment when the call is known to be running. Its 5000 ms limit keeps a failing test from
    // hanging.
    ASSERT_EQ(S_OK, manager->Deferred().Post([&] {
        started.Set();
        release.Wait(5000);
        finished = true;
        return S_OK;
    }));
    ASSERT_TRUE(started.Wait(5000));
    // Runs on its own thread because this Release is expected to block. On the test thread,
    // release.Set() would not be reached until the posted call's wait had timed out.
    std::future<void> destroyed = std::async(std::launch::async, [&] { manager->Release(); });
    EXPECT_EQ(std::future_status::timeout, destroyed.wait_for(std::chrono::milliseconds(20)));
    release.Set();
    destroyed.get();
    // The call writes this flag as its last step, so it must be true once the manager's release
    // has returned.
    EXPECT_TRUE(finished);
}

// A protocol component whose OpenConnection answers `openResult` (with a connection for a
// success). Registered in place of the real one for the manager to create.
class CScriptedProtocol : public ComObjectRoot, public IProtocol {
public:
    BEGIN_COM_MAP(CScriptedProtocol)
        COM_INTERFACE_ENTRY(IProtocol)
    END_COM_MAP()
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP RegisterConnectionSink(DWORD, IConnectionSink*) override { return S_OK; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP OpenConnection(BSTR, IConnectionEx** connection) override
    {
        *connection = nullptr;
        // S_FALSE passes this check too, so it also comes with a connection. The AddRef is the
        // caller's reference; on failure the caller gets null.
        if (SUCCEEDED(s_openResult)) {
            *connection = s_connection;
            s_connection->AddRef();
        }
        return s_openResult;
    }
    // Static because the manager creates the component through the class factory, leaving the test
    // no instance to configure. s_connection is borrowed from the fixture, which owns the
    // reference.
    static inline HRESULT s_openResult = S_OK;
    static inline IConnectionEx* s_connection = nullptr;
};

class CIdleConnection : public ComObjectRoot, public IConnectionEx {
public:
    BEGIN_COM_MAP(CIdleConnection)
        COM_INTERFACE_ENTRY(IConnectionEx)
    END_COM_MAP()
    STDMETHODIMP SetReceiver(IConnectionExReceiver*) override { return S_OK; }
    STDMETHODIMP Send(const SConnectionPiece*, DWORD) override { return S_OK; }
    STDMETHODIMP Close() override { return S_OK; }
};

class ScriptedProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLogEngineForTesting();
        SetLogEngineClockForTesting(&m_clock);
        // Set before Entry is installed, since Entry returns whatever this holds.
        s_engine = &m_engine;
        SetLogEngineEntryForTesting(&Entry);
        ComObject<ComClassFactory<CScriptedProtocol>>* factory = nullptr;
        ASSERT_EQ(S_OK, CreateComObject(&factory));
        // The registration keeps its own reference to the factory, so the local one can be
        // released straight after.
        ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_MarnholtProtocol, factory->GetUnknown(), CLSCTX_INPROC_SERVER,
                                              REGCLS_MULTIPLEUSE, &m_cookie));
        factory->Release();
        m_connection = NewObject<CIdleConnection>();
        CScriptedProtocol::s_connection = m_connection;
        ASSERT_EQ(S_OK, CreateComObject(&m_manager));
    }
    void TearDown() override
    {
        // The manager goes first, while the class registration and the scripted connection it may
        // use are still there.
        if (m_manager)
            m_manager->Release();
        CoRevokeClassObject(m_cookie);
        CScriptedProtocol::s_connection = nullptr;
        if (m_connection)
            m_connection->Release();
        // The engine and the clock are members of this fixture, so the process-wide hooks must let
        // go of them before it is destroyed.
        ResetLogEngineForTesting();
        SetLogEngineEntryForTesting(nullptr);
        SetLogEngineClockForTesting(nullptr);
        s_engine = nullptr;
    }
    static ILogEngine* Entry() { return s_engine; }
    // Counts the writes of one category only. The recording is not cleared between calls, so tests
    // compare the count before and after a step.
    std::size_t FailureTraces() const
    {
        std::size_t n = 0;
        for (const auto& w : m_engine.Writes())
            n += w.category == "TRASSDO";
        return n;
    }

    static inline ILogEngine* s_engine = nullptr;
    ManualClock m_clock;
    RecordingEngine m_engine;
    DWORD m_cookie = 0;
    ComObject<CIdleConnection>* m_connection = nullptr;
    ComObject<CChannelManager>* m_manager = nullptr;
};

TEST_F(ScriptedProtocolTest, ConnectionLossIsReturnedUntracedOtherFailuresTraced)
{
    // Nothing is dialled: CScriptedProtocol ignores the address it is given.
    CComBSTR address(u"{MHOLT|host=127.0.0.1:1}");
    // Each row gives the protocol's result and what GetConnection makes of it. For example, E_FAIL
    // is passed on and traced once, 0x8007274D is passed on untraced, and S_FALSE becomes S_OK
    // with a connection.
    const struct {
        HRESULT protocol;
        HRESULT result;
        bool connection;
        std::size_t traces;
    } cases[] = {
        {HR(0x8007274D), HR(0x8007274D), false, 0},  // connection refused
        {RPC_E_CONNECTION_TERMINATED, RPC_E_CONNECTION_TERMINATED, false, 0},
        {E_FAIL, E_FAIL, false, 1},
        {S_FALSE, S_OK, true, 0},
        {S_OK, S_OK, true, 0},
    };
    for (const auto& c : cases) {
        const std::size_t before = FailureTraces();
        CScriptedProtocol::s_openResult = c.protocol;
        ComPtr<IConnectionEx> opened;
        EXPECT_EQ(c.result, m_manager->GetConnection(address, &opened)) << std::hex << DWORD(c.protocol);
        EXPECT_EQ(c.connection, opened != nullptr);
        EXPECT_EQ(c.traces, FailureTraces() - before) << std::hex << DWORD(c.protocol);
    }
    // Back to success, so that the E_POINTER below can come only from the null argument.
    CScriptedProtocol::s_openResult = S_OK;
    EXPECT_EQ(E_POINTER, m_manager->GetConnection(address, nullptr));
}

// Calls back with the class it is given.
class CClassSink : public ComObjectRoot, public IProtocolClassSink {
public:
    BEGIN_COM_MAP(CClassSink)
        COM_INTERFACE_ENTRY(IProtocolClassSink)
    END_COM_MAP()
    STDMETHODIMP OnProtocolClass(REFCLSID clsid) override
    {
        seen = clsid;
        return S_OK;
    }
    CLSID seen{};
};

TEST_F(ScriptedProtocolTest, ChannelManagerInterfaceSlots)
{
    ComPtr<IChannelManager> itf;
    ASSERT_EQ(S_OK, m_manager->QueryInterface(IIDOf<IChannelManager>(), reinterpret_cast<void**>(&itf)));
    ComObject<CClassSink>* sink = NewObject<CClassSink>();
    ASSERT_NE(nullptr, sink);
    // S_FALSE does not mean the sink was skipped: the next check shows it was called with the
    // protocol's class id.
    EXPECT_EQ(S_FALSE, itf->SetProtocolClass(sink));
    EXPECT_EQ(CLSID_MarnholtProtocol, sink->seen);
    sink->Release();
    EXPECT_EQ(S_FALSE, itf->Reserved4(0, nullptr));
    EXPECT_EQ(S_FALSE, itf->Reserved5(0));
    ComPtr<IConnectionSink> connectionSink;
    ASSERT_EQ(S_OK, itf->GetConnectionSink(&connectionSink));
    // The sink is the manager itself seen through another interface, not a separate object.
    EXPECT_EQ(static_cast<IConnectionSink*>(m_manager), connectionSink.Get());
    const std::size_t before = FailureTraces();
    EXPECT_EQ(E_POINTER, itf->GetConnectionSink(nullptr));
    // A null argument is not a connection loss, so it leaves exactly one trace.
    EXPECT_EQ(before + 1, FailureTraces());
    EXPECT_EQ(static_cast<CChannelManager*>(m_manager), itf->GetObject());
}

}  // namespace qvdc_channel_tests
