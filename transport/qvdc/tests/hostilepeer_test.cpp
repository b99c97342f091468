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

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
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
#include "platform/sync/event.h"
#include "transport/protocol/messageframing.h"
#include "transport/protocol/tests/childprocess.h"
#include "transport/protocol/tests/mhptestkit.h"
#include "transport/qvdc/callobject.h"
#include "transport/qvdc/exportquota.h"
#include "transport/qvdc/qvdcommanager.h"
#include "transport/qvdc/receiveobjects.h"
#include "transport/qvdc/referencetable.h"
#include "transport/qvdc/stub.h"
#include "transport/qvdc/tests/peer/transporttest.h"
#include "transport/qvdc/tests/peerfixture.h"
#include "transport/qvdc/tests/rawpeers.h"
#include "transport/qvdc/tests/replyingowner.h"
#include "transport/qvdc/transportmessages.h"
#include "transport/qvdc/transportobjref.h"
#include "transport/qvdc/unboundwatch.h"

namespace qvdc_hostile_tests {

using namespace qvdc;
using namespace qvdc_test_kit;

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

class HostilePeers : public PeerProcessTest {
protected:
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

    std::vector<HRESULT> TakeExports(int connections, int calls, std::vector<ComPtr<IConnectionEx>>& open,
                                     std::vector<ComObject<RecordingReceiver>*>& receivers);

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
    ComPtr<IConnectionEx> connection;
    ComObject<RecordingReceiver>* receiver = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenConnection(connection, receiver));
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

// MakeObject `calls` times on each of `connections` connections of this process (one peer
// address), after a create on each, and nobody ever connects to what the answers name. The
// answers' results in order of the connections.
std::vector<HRESULT> HostilePeers::TakeExports(int connections, int calls,
                                 std::vector<ComPtr<IConnectionEx>>& open,
                                 std::vector<ComObject<RecordingReceiver>*>& receivers)
{
    CTransportMessage m;
    for (int c = 0; c < connections; ++c) {
        ComPtr<IConnectionEx> connection;
        ComObject<RecordingReceiver>* receiver = nullptr;
        OpenConnection(connection, receiver);
        if (!connection || !receiver)
            return {};
        EXPECT_EQ(S_OK, BuildCreateRemoteObject(1, CLSID_TransportTest, &m));
        EXPECT_EQ(S_OK, SendTransportMessage(connection.Get(), m, false));
        open.push_back(connection);
        receivers.push_back(receiver);
    }
    constexpr WORD kMethodMakeObject = 9;
    for (int i = 0; i < calls; ++i) {
        for (int c = 0; c < connections; ++c) {
            EXPECT_EQ(S_OK, BuildCallObject(DWORD(2 + i), IIDOf<ITransportTest>(), kMethodMakeObject, 0, 0, nullptr, 0, &m));
            EXPECT_EQ(S_OK, SendTransportMessage(open[std::size_t(c)].Get(), m, false));
        }
    }
    std::vector<HRESULT> results;
    for (int c = 0; c < connections; ++c) {
        EXPECT_TRUE(receivers[std::size_t(c)]->WaitForMessages(std::size_t(1 + calls), 120000)) << c;
        for (const std::string& a : receivers[std::size_t(c)]->Messages()) {
            SDecodedAnswer answer;
            EXPECT_EQ(S_OK, DecodeAnswer(reinterpret_cast<const BYTE*>(a.data()), a.size(), &answer));
            if (answer.kind == MessageKind::CallObject)
                results.push_back(answer.result);
            else
                EXPECT_EQ(S_OK, answer.result);
        }
    }
    return results;
}

// A peer that takes exports and never connects may hold only so many: on one connection
// past kMaxUnconnectedPerConnection, and spread over 30 connections of one address past
// kMaxUnconnectedPerAddress, each further MakeObject fails with kExportQuotaExceeded. The
// attacker's connections stay open and answer, and another client still creates.
TEST_F(HostilePeers, ExportsNobodyConnectsToAreBoundedPerConnectionAndPerAddress)
{
    const struct {
        int connections;
        int calls;
        std::size_t allowed;
    } cases[] = {
        {1, int(kMaxUnconnectedPerConnection) + 2, kMaxUnconnectedPerConnection},
        {30, int(kMaxUnconnectedPerAddress / 30) + 2, kMaxUnconnectedPerAddress},
    };
    StartPeer();
    for (const auto& c : cases) {
        std::vector<ComPtr<IConnectionEx>> open;
        std::vector<ComObject<RecordingReceiver>*> receivers;
        const std::vector<HRESULT> results = TakeExports(c.connections, c.calls, open, receivers);
        ASSERT_EQ(results.size(), std::size_t(c.connections) * std::size_t(c.calls));
        const std::size_t succeeded = std::size_t(std::count(results.begin(), results.end(), S_OK));
        EXPECT_EQ(succeeded, c.allowed) << c.connections;
        EXPECT_EQ(results.size() - succeeded,
                  std::size_t(std::count(results.begin(), results.end(), kExportQuotaExceeded)));
        EXPECT_EQ(long(1 + c.allowed) + c.connections - 1, PeerReferences());  // the stubs and the exports

        ComPtr<ITransportTest> object;
        ASSERT_EQ(S_OK, Create(object)) << c.connections;
        LONG sum = 0;
        EXPECT_EQ(S_OK, object->Add(2, 3, &sum));
        // The attacker's first connection is still served.
        constexpr WORD kMethodAdd = 3;
        BYTE args[8];
        StoreLE32(args, 4);
        StoreLE32(args + 4, 5);
        CTransportMessage m;
        ASSERT_EQ(S_OK, BuildCallObject(99999, IIDOf<ITransportTest>(), kMethodAdd, 0, 0, args, sizeof args, &m));
        ASSERT_EQ(S_OK, SendTransportMessage(open[0].Get(), m, false));
        EXPECT_TRUE(receivers[0]->WaitForMessages(std::size_t(2 + c.calls), 20000));

        object = nullptr;
        for (std::size_t i = 0; i < open.size(); ++i) {
            (void)open[i]->Close();
            receivers[i]->Release();
        }
        EXPECT_TRUE(PollFor([&] { return PeerReferences() == 0; })) << m_peer->Output();
    }
}


// A peer holds more silent connections than the server serves at once and reopens each one
// the server closes. A real client still creates, whether the attacker comes from another
// address or from the client's own, long before any bind limit (here ten minutes) could
// close a silent connection.
TEST_F(HostilePeers, ReopenedSilentConnectionsDoNotKeepARealClientFromCreating)
{
    CRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Marnholt"));
    ASSERT_EQ(ERROR_SUCCESS, key.SetDWORDValue(kBindTimeoutValue, 600000));
    StartPeer();
    for (const char* from : {"127.0.0.2", "127.0.0.1"}) {
        ReopeningSilentPeer attacker(from, PeerPort(), 300);
        ASSERT_TRUE(PollFor([&] { return attacker.Reopened() > 0; })) << from;
        ComPtr<ITransportTest> object;
        EXPECT_TRUE(PollFor([&] { return SUCCEEDED(Create(object)); })) << from << "\n" << m_peer->Output();
        ASSERT_TRUE(object);
        LONG sum = 0;
        EXPECT_EQ(S_OK, object->Add(2, 3, &sum)) << from;
        EXPECT_EQ(5, sum);
    }
}


// With a short bind limit, no connection that has not bound outlives it, whatever it sends:
// the preamble alone, or creates and connects that fail, one after the other, so that the
// limit often passes while one is being served. (One that sends nothing never reaches the
// transport; the protocol's own preamble time-out ends it.)
TEST_F(HostilePeers, NoUnboundConnectionOutlivesTheBindLimit)
{
    CRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Marnholt"));
    ASSERT_EQ(ERROR_SUCCESS, key.SetDWORDValue(kBindTimeoutValue, 500));
    StartPeer();
    enum class Sends { Preamble, FailingCreates, FailingConnects };
    struct SClient {
        Sends sends;
        RawTransportClient client;
        bool closed = false;
    };
    std::vector<std::unique_ptr<SClient>> clients;
    for (Sends sends : {Sends::Preamble, Sends::FailingCreates, Sends::FailingCreates,
                        Sends::FailingCreates, Sends::FailingConnects, Sends::FailingConnects, Sends::FailingConnects}) {
        auto c = std::make_unique<SClient>();
        c->sends = sends;
        ASSERT_TRUE(c->client.Connect(PeerPort()));
        clients.push_back(std::move(c));
    }
    const CLSID notCreatable = MakeGuid("{6F1C2D3E-4B5A-4978-8E1F-0A2B3C4D5E6F}");
    DWORD ref = 1;
    const bool allClosed = PollFor([&] {
        bool all = true;
        for (auto& c : clients) {
            if (c->closed)
                continue;
            CTransportMessage m;
            if (c->sends == Sends::FailingCreates)
                (void)BuildCreateRemoteObject(ref++, notCreatable, &m);
            else if (c->sends == Sends::FailingConnects)
                (void)BuildConnectRemoteObject(ref++, 0, &m);
            if (c->sends == Sends::FailingCreates || c->sends == Sends::FailingConnects) {
                // Many at once: the connection is being served most of the time.
                const std::vector<BYTE> frame = RawTransportClient::Frame(m);
                std::vector<BYTE> burst;
                for (int i = 0; i < 64; ++i)
                    burst.insert(burst.end(), frame.begin(), frame.end());
                (void)c->client.SendSome(burst.data(), burst.size());
            }
            while (c->client.ReadSome() && !c->client.TakeMessage().empty()) {
            }
            c->closed = !c->client.ReadSome();
            all = all && c->closed;
        }
        return all;
    });
    EXPECT_TRUE(allClosed) << m_peer->Output();
    (void)key.DeleteValue(kBindTimeoutValue);
}

// A client sends calls as fast as the socket takes them and reads no answer: once the
// answers fill the way back, the server's calls wait to send, and past kMaxQueuedRequests
// the server stops reading, so the requests stay in the client's socket. Reading the
// answers then lets every call through.
TEST_F(HostilePeers, AClientThatSendsCallsAndReadsNoAnswerIsHeldBackAtTheBound)
{
    StartPeer();
    RawTransportClient client;
    ASSERT_TRUE(client.Connect(PeerPort()));
    CTransportMessage m;
    ASSERT_EQ(S_OK, BuildCreateRemoteObject(1, CLSID_TransportTest, &m));
    std::vector<BYTE> frame = RawTransportClient::Frame(m);
    ASSERT_TRUE(client.SendAll(frame.data(), frame.size()));
    std::vector<BYTE> message;
    ASSERT_TRUE(client.WaitForMessage(&message)) << m_peer->Output();
    SDecodedAnswer answer;
    ASSERT_EQ(S_OK, DecodeAnswer(message.data(), message.size(), &answer));
    ASSERT_EQ(S_OK, answer.result);

    // Reverse(cb, data): the count, the array's referent and count, then the bytes.
    constexpr DWORD kData = 32 * 1024;
    std::vector<BYTE> args(12 + kData);
    StoreLE32(args.data(), kData);
    StoreLE32(args.data() + 4, 1);
    StoreLE32(args.data() + 8, kData);
    for (DWORD i = 0; i < kData; ++i)
        args[12 + i] = BYTE(i);
    constexpr WORD kMethodReverse = 4;
    auto callFrame = [&](DWORD ref) {
        CTransportMessage call;
        EXPECT_EQ(S_OK, BuildCallObject(ref, IIDOf<ITransportTest>(), kMethodReverse, 0, 0, args.data(), DWORD(args.size()), &call));
        return RawTransportClient::Frame(call);
    };
    // One call answered in full gives the size of an answer.
    frame = callFrame(2);
    ASSERT_TRUE(client.SendAll(frame.data(), frame.size()));
    ASSERT_TRUE(client.WaitForMessage(&message)) << m_peer->Output();
    ASSERT_EQ(S_OK, DecodeAnswer(message.data(), message.size(), &answer));
    ASSERT_EQ(S_OK, answer.result);
    const std::size_t requestSize = frame.size();
    const std::size_t answerSize = 4 + message.size();

    // Far more than the kernel's buffers both ways hold.
    constexpr DWORD kCalls = 1200;
    std::vector<BYTE> flood;
    flood.reserve(std::size_t(kCalls) * requestSize);
    for (DWORD i = 0; i < kCalls; ++i) {
        frame = callFrame(3 + i);
        flood.insert(flood.end(), frame.begin(), frame.end());
    }
    // Sends until the socket takes no more and nothing moves between two looks.
    const int fd = client.Fd();
    std::size_t sent = 0;
    auto previous = client.Queues();
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (sent < flood.size() && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 50) > 0) {
            sent += client.SendSome(flood.data() + sent, flood.size() - sent);
            continue;
        }
        const auto now = client.Queues();
        if (now == previous && now[3] > 0)
            break;
        previous = now;
    }
    // Requests the server has read and not answered in full: what left this side, less what
    // waits unread at the server, less the answers on their way back.
    const auto q = client.Queues();
    const std::size_t read = (sent - q[0] - q[3]) / requestSize;
    const std::size_t answered = (q[1] + q[2]) / answerSize;
    ASSERT_GE(read, answered);
    // The bound, the one delivery held back at it, and what the reader holds in its buffer.
    const std::size_t bound = std::size_t(kMaxQueuedRequests) + 2 + 64 * 1024 / requestSize;
    EXPECT_LE(read - answered, bound) << "sent " << sent / requestSize << " of " << kCalls;
    EXPECT_LT(sent, flood.size());

    // Reading lets the rest through: every call is answered, each with its data reversed.
    std::vector<bool> seen(kCalls, false);
    DWORD answers = 0;
    while (answers < kCalls && std::chrono::steady_clock::now() < deadline + kGenerous) {
        pollfd p{fd, short(POLLIN | (sent < flood.size() ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 1000) <= 0)
            continue;
        if (p.revents & POLLOUT)
            sent += client.SendSome(flood.data() + sent, flood.size() - sent);
        if ((p.revents & ~POLLOUT) && !client.ReadSome())
            break;
        for (std::vector<BYTE> a = client.TakeMessage(); !a.empty(); a = client.TakeMessage()) {
            SDecodedAnswer d;
            ASSERT_EQ(S_OK, DecodeAnswer(a.data(), a.size(), &d));
            EXPECT_EQ(S_OK, d.result);
            const DWORD index = d.receiveRef - 3;
            ASSERT_LT(index, kCalls);
            if (!seen[index]) {
                seen[index] = true;
                ++answers;
            }
            // The reply: cbOut, the array's referent and count, the bytes, the method's result.
            ASSERT_GE(d.payload.size(), 12u + kData);
            EXPECT_EQ(BYTE(kData - 1), d.payload[12]);
        }
    }
    EXPECT_EQ(kCalls, answers) << m_peer->Output();
}

TEST_F(HostilePeers, ACancelledAsynchronousReplyLeavesTheReferenceTableAsItWas)
{
    StartPeer();
    ComPtr<ITransportTest> remote;
    ASSERT_EQ(S_OK, Create(remote));
    // First reference: the peer's object, which the pool connects to and enters.
    std::vector<BYTE> reply;
    ASSERT_EQ(S_OK, MarshalledReference(remote.Get(), reply));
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
    SAsyncCall call(IIDOf<ITransportTest>());
    ASSERT_NO_FATAL_FAILURE(call.Send());
    ASSERT_TRUE(call.owner.Answer(reply));
    // The first reference is entered; the pool waits for the second's connect answer.
    ASSERT_TRUE(sink->WaitForConnections(1, 20000));
    ASSERT_TRUE(sink->Receiver(0)->WaitForMessages(1, 20000));
    EXPECT_EQ(before + 1, table.Count());

    // The cancel takes the reply out of the call at once and frees it when the pool lets go.
    ICancelMethodCalls* cancel = call.call;
    auto cancelled = std::async(std::launch::async, [&] { return cancel->Cancel(0); });
    ASSERT_TRUE(PollFor([&] { return cancel->TestCancel() == RPC_E_CALL_CANCELED; }));
    sink->CloseAll();  // the pending connect fails, and the pool's pass ends
    EXPECT_EQ(S_OK, cancelled.get());
    EXPECT_TRUE(PollFor([&] { return table.Count() == before; })) << table.Count() - before;
    EXPECT_EQ(E_POINTER, call.async->Receive(&call.msg, &call.status));

    call.End();
    (void)silent->RegisterConnectionSink(0, nullptr);
    sink->Release();
    EXPECT_EQ(before, table.Count());
}

// A class whose object takes as long to make as the test likes: its constructor (the class
// object's CreateInstance) reports that it runs and waits for `release`, then fails.
class HangingClassObject final : public IClassFactory {
public:
    Event started{true, false};
    Event release{true, false};

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // The activation on the manager's worker may let go of it after the test has.
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, void** out) override
    {
        *out = nullptr;
        started.Set();
        (void)release.Wait(120000);
        return E_OUTOFMEMORY;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    std::atomic<ULONG> m_refs{1};
};

// One connection's create hangs in its class's constructor on the manager's worker. Another
// connection's connect is served meanwhile, and stopping the manager ends the hanging
// create's wait (it is answered CO_E_SERVER_STOPPING) while the constructor still runs.
TEST_F(HostilePeers, ASlowCreateHoldsNoOtherConnectionAndEndsWhenTheManagerStops)
{
    const CLSID hanging = MakeGuid("{3C0D8E51-7A24-4B1F-9E63-52D0A7C4B918}");
    ComPtr<HangingClassObject> held;
    held.Attach(new HangingClassObject);
    HangingClassObject& classObject = *held.Get();
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, CoRegisterClassObject(hanging, held.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
    CRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CLASSES_ROOT, u"CLSID\\{3C0D8E51-7A24-4B1F-9E63-52D0A7C4B918}"));
    ASSERT_EQ(ERROR_SUCCESS, key.SetDWORDValue(kRemoteCreatable, 1));
    CComBSTR address;
    ASSERT_EQ(S_OK, m_manager->GetLocalMoniker(&address));
    const std::string text = Utf16ToUtf8(std::u16string_view(address));
    const auto port = std::uint16_t(std::stoul(text.substr(text.rfind(':') + 1)));

    RawTransportClient creating;
    ASSERT_TRUE(creating.Connect(port));
    CTransportMessage m;
    ASSERT_EQ(S_OK, BuildCreateRemoteObject(1, hanging, &m));
    std::vector<BYTE> frame = RawTransportClient::Frame(m);
    ASSERT_TRUE(creating.SendAll(frame.data(), frame.size()));
    ASSERT_TRUE(classObject.started.Wait(60000));

    // An object this process exported, and a connect to it on a second connection.
    ComObject<RecordingReceiver>* object = NewObject<RecordingReceiver>();
    DWORD handle = 0;
    ASSERT_EQ(S_OK, CReferenceTable::Instance().Enter(ReferenceKind::Exported, object, &handle));
    object->Release();   // the entry holds it
    RawTransportClient connecting;
    ASSERT_TRUE(connecting.Connect(port));
    ASSERT_EQ(S_OK, BuildConnectRemoteObject(1, handle, &m));
    frame = RawTransportClient::Frame(m);
    ASSERT_TRUE(connecting.SendAll(frame.data(), frame.size()));
    std::vector<BYTE> message;
    ASSERT_TRUE(connecting.WaitForMessage(&message));
    SDecodedAnswer answer;
    ASSERT_EQ(S_OK, DecodeAnswer(message.data(), message.size(), &answer));
    EXPECT_EQ(S_OK, answer.result);

    // The manager's stop waits for its worker, which is still in the constructor: it runs
    // on a thread of its own until the constructor is let go.
    auto stopping = std::async(std::launch::async, [&] { m_manager = nullptr; });
    ASSERT_TRUE(creating.WaitForMessage(&message));
    ASSERT_EQ(S_OK, DecodeAnswer(message.data(), message.size(), &answer));
    EXPECT_EQ(CO_E_SERVER_STOPPING, answer.result);
    classObject.release.Set();
    stopping.get();
    (void)CoRevokeClassObject(cookie);
}

}  // namespace qvdc_hostile_tests
