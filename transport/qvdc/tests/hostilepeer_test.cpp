// Hostile peers of the transport, each between this process and a peer program: a server
// whose replies nest references without end or name a proxy, a client that forges
// in-process references, takes exports and never connects, or holds connections silent,
// and an asynchronous reply cancelled while its references are being unmarshalled.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/textconv.h"
#include "platform/com/marshal.h"
#include "platform/com/rpcproxy.h"
#include "platform/com/taskmem.h"
#include "platform/com/streams.h"
#include "platform/net/socket.h"
#include "platform/registry/registry.h"
#include "transport/protocol/messageframing.h"
#include "transport/protocol/tests/childprocess.h"
#include "transport/protocol/tests/mhptestkit.h"
#include "transport/qvdc/callobject.h"
#include "transport/qvdc/qvdcommanager.h"
#include "transport/qvdc/receiveobjects.h"
#include "transport/qvdc/referencetable.h"
#include "transport/qvdc/tests/peer/transporttest.h"
#include "transport/qvdc/transportmessages.h"
#include "transport/qvdc/transportobjref.h"
#include "transport/qvdc/unboundwatch.h"

namespace qvdc_hostile_tests {

using namespace qvdc;

constexpr auto kGenerous = std::chrono::seconds(60);

template <class Condition>
bool PollFor(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A transport reference naming `handle` at `address`, as a peer writes it.
std::vector<BYTE> TransportReference(DWORD handle, const std::string& address, bool inProcess = false)
{
    const DWORD cbData = kIpDataHeaderSize + DWORD(address.size()) + 1;
    std::vector<BYTE> record(48 + cbData, 0);
    std::memcpy(record.data(), "MEOW", 4);
    StoreLE32(record.data() + 4, 4);
    StoreGuid(record.data() + 8, IIDOf<ITransportTest>());
    StoreGuid(record.data() + 24, CLSID_ProxyManager);
    StoreLE32(record.data() + 44, cbData);
    WriteIpData(record.data() + 48, inProcess, handle, BYTE(address.size() + 1), cbData);
    std::memcpy(record.data() + 64, address.data(), address.size());
    return record;
}

class HostilePeers : public ::testing::Test, public MhpTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, RegisterMhpComponent());
        ASSERT_EQ(S_OK, WriteTransportTestKeys());
        ASSERT_EQ(S_OK, RegisterTransportTestClasses(false));
        ASSERT_EQ(S_OK, CQVDCOMManager::CreateOrGet(nullptr, IIDOf<IQVDCOMManager>(),
                                                   reinterpret_cast<void**>(&m_manager)));
    }
    void TearDown() override
    {
        m_manager = nullptr;
        if (m_peer && m_peer->Running()) {
            EXPECT_TRUE(m_peer->CloseInputAndWait(20000));
            EXPECT_EQ(std::string::npos, m_peer->Output().find("ERROR")) << m_peer->Output();
        }
        m_peer.reset();
    }
    void StartPeer(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), QVDC_PEER_PATH);
        m_peer = std::make_unique<ChildProcess>(args, Dir().File("peer.out"));
        ASSERT_NE(0, m_peer->Pid());
        m_address = m_peer->WaitForLine("address=", 20000);
        ASSERT_FALSE(m_address.empty()) << m_peer->Output();
    }
    HRESULT Create(ComPtr<ITransportTest>& object)
    {
        CComBSTR address{std::string_view(m_address)};
        return m_manager->CreateInstance(address, CLSID_TransportTest, IIDOf<ITransportTest>(), 0,
                                         reinterpret_cast<void**>(&object));
    }
    // The entries of the peer's reference table.
    long PeerReferences()
    {
        const std::string tag = "q" + std::to_string(++m_queries);
        if (!m_peer->WriteInput("count " + tag + "\n"))
            return -1;
        const std::string n = m_peer->WaitForLine("references " + tag + "=", 20000);
        return n.empty() ? -1 : std::stol(n);
    }
    std::uint16_t PeerPort() const
    {
        const std::size_t colon = m_address.rfind(':');
        return std::uint16_t(std::stoul(m_address.substr(colon + 1)));
    }

    std::unique_ptr<ChildProcess> m_peer;
    std::string m_address;
    ComPtr<IQVDCOMManager> m_manager;
    int m_queries = 0;
};

TEST_F(HostilePeers, AReplyOfEndlesslyNestedReferencesFailsTheCallAndTheProcessLivesOn)
{
    StartPeer({"hostile", "{MHOLT|host{http://127.0.0.1:9}}"});
    ComPtr<ITransportTest> object;
    ASSERT_EQ(S_OK, Create(object));
    // The peer answers Add with 100,000 records, each inside the one before (4.8 MB).
    for (int i = 0; i < 2; ++i) {
        LONG sum = -1;
        EXPECT_EQ(RPC_X_BAD_STUB_DATA, object->Add(1, 2, &sum));
    }
    EXPECT_TRUE(m_peer->Running());
}

TEST_F(HostilePeers, AProxyAddressFromTheWireIsRefusedWithoutConnecting)
{
    // A listener of this test stands for the host and the proxy the reference names.
    UniqueSocket listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ASSERT_TRUE(listener);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(listener.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at));
    ASSERT_EQ(0, listen(listener.Get(), 8));
    socklen_t length = sizeof at;
    ASSERT_EQ(0, getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&at), &length));
    const std::string port = std::to_string(ntohs(at.sin_port));
    StartPeer({"hostile", "{MHOLT|host{http://127.0.0.1:" + port + "} proxy{socks://127.0.0.1:" + port + "}}"});

    ComPtr<ITransportTest> object;
    ASSERT_EQ(S_OK, Create(object));
    ComPtr<ITransportTest> made;
    EXPECT_EQ(E_INVALIDARG, object->MakeObject(&made));
    EXPECT_FALSE(made);
    // The unmarshal connects within the call: nothing came.
    pollfd p{listener.Get(), POLLIN, 0};
    EXPECT_EQ(0, poll(&p, 1, 0));
}

TEST_F(HostilePeers, AForgedInProcessReferenceInARequestIsRefusedWithoutACall)
{
    StartPeer();
    ComPtr<ITransportTest> object;
    ASSERT_EQ(S_OK, Create(object));
    // In-process marks are this process's own; the rewrite leaves a transport reference as it
    // is, so the forged record reaches the peer inside the call data.
    std::vector<BYTE> data = {'a', 'b'};
    const std::vector<BYTE> forged = TransportReference(0x1234, m_address, true);
    data.insert(data.end(), forged.begin(), forged.end());
    LONG cb = 0;
    BYTE* out = nullptr;
    EXPECT_EQ(RPC_X_BAD_STUB_DATA, object->Reverse(LONG(data.size()), data.data(), &cb, &out));
    EXPECT_EQ(nullptr, out);
    // The same bytes without the mark are plain data to the served object, which answers.
    data[2 + 48] = 0;
    ASSERT_EQ(S_OK, object->Reverse(LONG(data.size()), data.data(), &cb, &out));
    EXPECT_EQ(LONG(data.size()), cb);
    EXPECT_EQ('a', out[cb - 1]);
    CoTaskMemFree(out);
}

TEST_F(HostilePeers, ExportsTakenByAPeerThatNeverConnectsGoWithItsConnection)
{
    StartPeer();
    ASSERT_EQ(0, PeerReferences());
    ComPtr<IChannelManager> channels;
    ASSERT_EQ(S_OK, m_manager->QueryInterface(IIDOf<IChannelManager>(), reinterpret_cast<void**>(&channels)));
    CComBSTR address{std::string_view(m_address)};
    ComPtr<IConnectionEx> connection;
    ASSERT_EQ(S_OK, channels->GetObject()->GetConnection(address, &connection));
    ComObject<RecordingReceiver>* receiver = NewObject<RecordingReceiver>();
    ASSERT_EQ(S_OK, connection->SetReceiver(receiver));
    CTransportMessage m;
    ASSERT_EQ(S_OK, BuildCreateRemoteObject(1, CLSID_TransportTest, &m));
    ASSERT_EQ(S_OK, SendTransportMessage(connection.Get(), m, false));
    // MakeObject five times: each answer carries a reference that nobody connects to.
    constexpr int kCalls = 5;
    for (int i = 0; i < kCalls; ++i) {
        ASSERT_EQ(S_OK, BuildCallObject(DWORD(2 + i), IIDOf<ITransportTest>(), 9, 0, 0, nullptr, 0, &m));
        ASSERT_EQ(S_OK, SendTransportMessage(connection.Get(), m, false));
    }
    ASSERT_TRUE(receiver->WaitForMessages(1 + kCalls, 20000));
    for (const std::string& a : receiver->Messages()) {
        SDecodedAnswer answer;
        ASSERT_EQ(S_OK, DecodeAnswer(reinterpret_cast<const BYTE*>(a.data()), a.size(), &answer));
        EXPECT_EQ(S_OK, answer.result);
    }
    EXPECT_EQ(1 + kCalls, PeerReferences());  // the created stub and the five exports

    (void)connection->Close();
    receiver->Release();
    EXPECT_TRUE(PollFor([&] { return PeerReferences() == 0; })) << m_peer->Output();
}

TEST_F(HostilePeers, SilentConnectionsDoNotKeepARealClientFromCreating)
{
    CRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Marnholt"));
    ASSERT_EQ(ERROR_SUCCESS, key.SetDWORDValue(kBindTimeoutValue, 300));
    StartPeer();
    // More silent connections than the peer serves at once (MhpMaxConnections, 256): each
    // speaks the preamble and then nothing.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(PeerPort());
    std::vector<UniqueSocket> silent;
    for (int i = 0; i < 300; ++i) {
        UniqueSocket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(s);
        ASSERT_EQ(0, connect(s.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at)) << i;
        ASSERT_EQ(ssize_t(kMessagePreamble.size()),
                  send(s.Get(), kMessagePreamble.data(), kMessagePreamble.size(), MSG_NOSIGNAL));
        silent.push_back(std::move(s));
    }
    ComPtr<ITransportTest> object;
    EXPECT_TRUE(PollFor([&] { return SUCCEEDED(Create(object)); })) << m_peer->Output();
    ASSERT_TRUE(object);
    LONG sum = 0;
    EXPECT_EQ(S_OK, object->Add(2, 3, &sum));
    EXPECT_EQ(5, sum);
}

// The aggregate's side of an asynchronous call, answering with given reply data.
class CReplyingOwner : public ISendReceive {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    HRESULT Begin_Call(REFIID, RPCOLEMESSAGE*, DWORD receiveRef) override
    {
        lastRef = receiveRef;
        return S_OK;
    }
    DWORD RegisterReceiveObject(std::shared_ptr<CReceiveObject> object) override { return table.Register(object); }
    void UnregisterReceiveObject(DWORD key) override { table.Unregister(key); }
    std::recursive_mutex& RegistrationLock() override { return table.Lock(); }
    bool Answer(const std::vector<BYTE>& reply)
    {
        CTransportMessage m;
        EXPECT_EQ(S_OK, BuildCallAnswer(lastRef, S_OK, 0, reply.data(), DWORD(reply.size()), &m));
        HGLOBAL block = GlobalAlloc(GPTR, m.FixedSize() + reply.size());
        std::memcpy(block, m.Fixed(), m.FixedSize());
        std::memcpy(static_cast<BYTE*>(block) + m.FixedSize(), reply.data(), reply.size());
        BOOL taken = FALSE;
        table.Deliver(block, &taken);
        if (!taken)
            GlobalFree(block);
        return taken;
    }
    DWORD lastRef = 0;
    CReceiveTable table;
};

TEST_F(HostilePeers, ACancelledAsynchronousReplyLeavesTheReferenceTableAsItWas)
{
    StartPeer();
    ComPtr<ITransportTest> remote;
    ASSERT_EQ(S_OK, Create(remote));
    // First reference: the peer's object, which the pool connects to and enters.
    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, CreateMemoryStream(&stream));
    ASSERT_EQ(S_OK, CoMarshalInterface(stream.Get(), IIDOf<ITransportTest>(), remote.Get(), MSHCTX_DIFFERENTMACHINE,
                                       nullptr, MSHLFLAGS_NORMAL));
    std::vector<BYTE> reply;
    ASSERT_EQ(S_OK, ReadAllFromStream(stream.Get(), reply));
    // Second reference: a listener of this test that takes the connect and never answers,
    // so the pool is still at work on the reply when it is cancelled.
    ComPtr<IProtocol> silent = CreateProtocol();
    ASSERT_TRUE(silent);
    ComObject<RecordingSink>* sink = NewObject<RecordingSink>();
    ASSERT_EQ(S_OK, silent->RegisterConnectionSink(0, sink));
    ComPtr<IProtocolInfo> info;
    ASSERT_EQ(S_OK, silent.QueryInterface(&info));
    CComBSTR silentAddress;
    ASSERT_EQ(S_OK, info->GetLocalAddress(&silentAddress));
    const std::vector<BYTE> second = TransportReference(0x99, Utf16ToUtf8(std::u16string_view(silentAddress)));
    reply.insert(reply.end(), second.begin(), second.end());

    CReferenceTable& table = CReferenceTable::Instance();
    const std::size_t before = table.Count();
    CReplyingOwner owner;
    ComObject<CCustomDCOMChannel>* channel = nullptr;
    ASSERT_EQ(S_OK, CreateComObject(&channel));
    ASSERT_EQ(S_OK, channel->Init(IIDOf<ITransportTest>(), &owner, nullptr));
    ComObject<CCallObjectEx>* call = nullptr;
    ASSERT_EQ(S_OK, CreateComObject(&call));
    ASSERT_EQ(S_OK, call->Init(channel, &owner, nullptr));
    ComPtr<IAsyncRpcChannelBuffer> async;
    ASSERT_EQ(S_OK, call->GetChannel(&async));
    RPCOLEMESSAGE msg{};
    ULONG status = 0;
    ASSERT_EQ(S_OK, async->Send(&msg, nullptr, &status));
    ASSERT_TRUE(owner.Answer(reply));
    // The first reference is entered; the pool waits for the second's connect answer.
    ASSERT_TRUE(sink->WaitForConnections(1, 20000));
    ASSERT_TRUE(sink->Receiver(0)->WaitForMessages(1, 20000));
    EXPECT_EQ(before + 1, table.Count());

    // The cancel takes the reply out of the call at once and frees it when the pool lets go.
    ICancelMethodCalls* cancel = call;
    auto cancelled = std::async(std::launch::async, [&] { return cancel->Cancel(0); });
    ASSERT_TRUE(PollFor([&] { return cancel->TestCancel() == RPC_E_CALL_CANCELED; }));
    sink->CloseAll();  // the pending connect fails, and the pool's pass ends
    EXPECT_EQ(S_OK, cancelled.get());
    EXPECT_TRUE(PollFor([&] { return table.Count() == before; })) << table.Count() - before;
    EXPECT_EQ(E_POINTER, async->Receive(&msg, &status));

    async = nullptr;
    static_cast<ICancelMethodCalls*>(call)->Release();
    channel->Release();
    (void)silent->RegisterConnectionSink(0, nullptr);
    sink->Release();
    EXPECT_EQ(before, table.Count());
}

}  // namespace qvdc_hostile_tests
