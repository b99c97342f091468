// The message side of the built component: two real processes over loopback, the listener
// and its limits, the HTTP side of the shared port, connection strings and unloading.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/base/textconv.h"
#include "platform/net/socket.h"
#include "testsupport/waitfor.h"
#include "transport/protocol/connectionstring.h"
#include "transport/protocol/incomingtable.h"
#include "transport/protocol/messageframing.h"
#include "transport/protocol/tests/childprocess.h"
#include "transport/protocol/tests/mhptestkit.h"

namespace {

std::string Pattern(std::size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = char((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return s;
}

class MhpTwoProcesses : public ::testing::Test, public MhpTest {
protected:
    void StartPeer(const char* mode = "echo")
    {
        m_peer = std::make_unique<ChildProcess>(
            std::vector<std::string>{MHP_PEER_PATH, MHP_COMPONENT_PATH, mode}, Dir().File("peer.log"));
        m_peerAddress = m_peer->WaitForLine("ADDRESS ", 10000);
        ASSERT_FALSE(m_peerAddress.empty()) << m_peer->Output();
    }

    // A connection to the peer with a recording receiver.
    void Connect()
    {
        m_protocol = CreateProtocol();
        ASSERT_TRUE(m_protocol);
        ASSERT_EQ(m_protocol->OpenConnection(CComBSTR(m_peerAddress), &m_connection), S_OK);
        m_receiver = NewObject<RecordingReceiver>();
        ASSERT_EQ(m_connection->SetReceiver(m_receiver), S_OK);
    }

    void TearDown() override
    {
        if (m_connection)
            m_connection->Close();
        m_connection = nullptr;
        if (m_receiver)
            m_receiver->Release();
        if (m_peer) {
            EXPECT_TRUE(m_peer->CloseInputAndWait(10000) || !m_peer->Running());
        }
    }

    std::unique_ptr<ChildProcess> m_peer;
    std::string m_peerAddress;
    ComPtr<IProtocol> m_protocol;
    ComPtr<IConnectionEx> m_connection;
    ComObject<RecordingReceiver>* m_receiver = nullptr;
};

TEST_F(MhpTwoProcesses, MessagesOfEverySizeComeBackWholeAndInOrder)
{
    StartPeer();
    Connect();
    const std::size_t sizes[] = {0, 1, 4, 64, 65535, 65536, 1 << 20, 8 << 20};
    std::vector<std::string> sent;
    for (unsigned i = 0; i < std::size(sizes); ++i) {
        sent.push_back(Pattern(sizes[i], i));
        ASSERT_EQ(SendText(m_connection, sent.back()), S_OK) << sizes[i];
    }
    // Many small ones in a row keep their order.
    for (unsigned i = 0; i < 300; ++i) {
        sent.push_back("message " + std::to_string(i));
        ASSERT_EQ(SendText(m_connection, sent.back()), S_OK);
    }
    // Two pieces travel as one message.
    const std::string head = "head:", tail = Pattern(70000, 9);
    const SConnectionPiece pieces[] = {{head.data(), DWORD(head.size())}, {tail.data(), DWORD(tail.size())}};
    ASSERT_EQ(m_connection->Send(pieces, 2), S_OK);
    sent.push_back(head + tail);

    ASSERT_TRUE(m_receiver->WaitForMessages(sent.size(), 30000));
    const auto got = m_receiver->Messages();
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        ASSERT_TRUE(got[i] == sent[i]) << "message " << i << " of " << sent[i].size() << " bytes came back as "
                                       << got[i].size() << " bytes";
    EXPECT_EQ(m_receiver->NullDeliveries(), 0);
}

TEST_F(MhpTwoProcesses, BlocksTheReceiverTakesAreItsOwn)
{
    StartPeer();
    Connect();
    m_receiver->takeBlocks = true;
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(SendText(m_connection, Pattern(1000 + i, i)), S_OK);
    ASSERT_TRUE(m_receiver->WaitForMessages(20));
    // The leak checker at the end of the run sees any block freed by neither side.
}

TEST_F(MhpTwoProcesses, ThePeersExitGivesOneNullDelivery)
{
    StartPeer();
    Connect();
    ASSERT_EQ(SendText(m_connection, "#mhp-peer:exit"), S_OK);
    ASSERT_TRUE(m_receiver->WaitForNull());
    EXPECT_TRUE(WaitFor([&] { return !m_peer->Running(); }));
    const HRESULT hr = SendText(m_connection, "anyone?");
    EXPECT_EQ(HRESULT_FACILITY(hr), FACILITY_WIN32) << std::hex << hr;
    EXPECT_TRUE(hr == HRESULT_FROM_WIN32(WSAECONNRESET) || hr == HRESULT_FROM_WIN32(WSAECONNABORTED)) << std::hex << hr;
    EXPECT_EQ(m_receiver->NullDeliveries(), 1);
    // A receiver set after the loss learns of it at once.
    auto* late = NewObject<RecordingReceiver>();
    EXPECT_TRUE(FAILED(m_connection->SetReceiver(late)));
    late->Release();
}

TEST_F(MhpTwoProcesses, Slot7AddressesConnectBackToTheirSide)
{
    StartPeer();
    Connect();
    // The peer's slot 7 on the connection it accepted names its own listener.
    ASSERT_EQ(SendText(m_connection, "#mhp-peer:addr"), S_OK);
    ASSERT_TRUE(m_receiver->WaitForMessages(1));
    EXPECT_EQ(m_receiver->Messages()[0], m_peerAddress);

    // Ours, once our listener runs, brings the peer back to us.
    ComPtr<IConnectionInfo> info;
    ASSERT_EQ(m_connection.QueryInterface(&info), S_OK);
    CComBSTR none;
    EXPECT_EQ(info->GetAddress(&none), HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE));

    auto* sink = NewObject<RecordingSink>();
    ASSERT_EQ(m_protocol->RegisterConnectionSink(0, sink), S_OK);
    CComBSTR ours;
    ASSERT_EQ(info->GetAddress(&ours), S_OK);
    EXPECT_EQ(ours.Utf8().rfind("{MHOLT|host{http://127.0.0.1:", 0), 0u) << ours.Utf8();
    ComPtr<IProtocolInfo> protocolInfo;
    ASSERT_EQ(m_protocol.QueryInterface(&protocolInfo), S_OK);
    CComBSTR local;
    ASSERT_EQ(protocolInfo->GetLocalAddress(&local), S_OK);
    EXPECT_EQ(local.Str(), ours.Str());

    ASSERT_EQ(SendText(m_connection, "#mhp-peer:dial " + ours.Utf8()), S_OK);
    ASSERT_TRUE(m_receiver->WaitForMessages(2));
    EXPECT_EQ(m_receiver->Messages()[1], "dialed");
    ASSERT_TRUE(sink->WaitForConnections(1));
    ASSERT_TRUE(sink->Receiver(0)->WaitForMessages(1));
    EXPECT_EQ(sink->Receiver(0)->Messages()[0], "hello from peer");

    EXPECT_EQ(m_protocol->RegisterConnectionSink(0, nullptr), S_OK);
    sink->CloseAll();
    sink->Release();
}

class MhpListener : public ::testing::Test, public MhpTest {
protected:
    // A raw client of the listener; sends `hello` at once.
    UniqueSocket Dial(std::uint16_t port, std::string_view hello, const char* from = nullptr)
    {
        UniqueSocket s;
        EXPECT_EQ(OpenTcpSocket(AF_INET, s), 0u);
        if (from) {
            const sockaddr_in local = MakeIPv4Address(*ParseIPv4(from), 0);
            EXPECT_EQ(bind(s.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)), 0);
        }
        const sockaddr_in a = MakeIPv4Address(*ParseIPv4("127.0.0.1"), port);
        EXPECT_EQ(ConnectWithStop(s.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof(a), 5000, nullptr), 0u);
        if (!hello.empty()) {
            EXPECT_EQ(SendAll(s.Get(), hello, 5000, nullptr), 0u);
        }
        return s;
    }

    // What the peer sends until it closes or timeoutMs passes.
    static std::string ReadAll(int fd, int timeoutMs)
    {
        std::string all;
        char buffer[4096];
        for (;;) {
            std::size_t got = 0;
            if (ReceiveSome(fd, buffer, sizeof(buffer), timeoutMs, nullptr, got) != 0 || got == 0)
                return all;
            all.append(buffer, got);
        }
    }

    std::uint16_t StartListening(IProtocol* protocol, IConnectionSink* sink)
    {
        EXPECT_EQ(protocol->RegisterConnectionSink(0, sink), S_OK);
        ComPtr<IProtocolInfo> info;
        CComBSTR address;
        EXPECT_EQ(ComPtr<IProtocol>(protocol).QueryInterface(&info), S_OK);
        EXPECT_EQ(info->GetLocalAddress(&address), S_OK);
        const std::string text = address.Utf8();
        return std::uint16_t(std::stoi(text.substr(text.rfind(':') + 1)));
    }
};

TEST_F(MhpListener, AFrameOverTheLimitEndsTheConnectionWithANullDelivery)
{
    SetDword(u"MhpMaxMessage", 1024);
    ComPtr<IProtocol> protocol = CreateProtocol();
    auto* sink = NewObject<RecordingSink>();
    const std::uint16_t port = StartListening(protocol, sink);

    UniqueSocket client = Dial(port, kMessagePreamble);
    BYTE header[4];
    EncodeFrameHeader(1024, header);
    const std::string fits = std::string(reinterpret_cast<char*>(header), 4) + std::string(1024, 'a');
    EncodeFrameHeader(1025, header);
    const std::string tooBig = std::string(reinterpret_cast<char*>(header), 4) + std::string(1025, 'b');
    ASSERT_EQ(SendAll(client.Get(), fits + tooBig, 5000, nullptr), 0u);

    ASSERT_TRUE(sink->WaitForConnections(1));
    ASSERT_TRUE(sink->Receiver(0)->WaitForNull());
    EXPECT_EQ(sink->Receiver(0)->Messages(), std::vector<std::string>{std::string(1024, 'a')});
    EXPECT_EQ(ReadAll(client.Get(), 5000), kMessagePreamble);   // then the connection ends

    // Our own sends respect the same limit.
    const std::string big(1025, 'c');
    EXPECT_EQ(SendText(sink->Connection(0), big), HRESULT_FROM_WIN32(WSAEMSGSIZE));
    (void)protocol->RegisterConnectionSink(0, nullptr);
    sink->Release();
}

// At the limit a new connection closes the oldest one the host has not marked bound (which
// hears of it as a loss); only when every connection is bound is the new one refused.
TEST_F(MhpListener, AtTheLimitANewConnectionClosesTheOldestUnboundOne)
{
    SetDword(u"MhpMaxConnections", 3);
    ComPtr<IProtocol> protocol = CreateProtocol();
    auto* sink = NewObject<RecordingSink>();
    const std::uint16_t port = StartListening(protocol, sink);
    const auto markBound = [&](std::size_t i) {
        ComPtr<IConnectionPeer> peer;
        EXPECT_EQ(sink->Connection(i).QueryInterface(&peer), S_OK);
        return peer ? peer->MarkBound() : E_NOINTERFACE;
    };

    std::vector<UniqueSocket> clients;
    for (std::size_t i = 0; i < 3; ++i) {
        clients.push_back(Dial(port, kMessagePreamble));
        ASSERT_TRUE(sink->WaitForConnections(i + 1));
    }
    EXPECT_EQ(markBound(0), S_OK);
    clients.push_back(Dial(port, kMessagePreamble));   // closes the second, the oldest unbound
    ASSERT_TRUE(sink->WaitForConnections(4));
    EXPECT_TRUE(sink->Receiver(1)->WaitForNull());
    EXPECT_EQ(ReadAll(clients[1].Get(), 5000), kMessagePreamble);   // then the connection ends
    EXPECT_EQ(sink->Receiver(0)->NullDeliveries(), 0);
    EXPECT_EQ(sink->Receiver(2)->NullDeliveries(), 0);
    EXPECT_NE(markBound(1), S_OK);   // closed: it cannot be bound any more

    EXPECT_EQ(markBound(2), S_OK);
    EXPECT_EQ(markBound(3), S_OK);
    UniqueSocket refused = Dial(port, kMessagePreamble);
    EXPECT_EQ(ReadAll(refused.Get(), 5000), "");   // every place is bound: closed without an answer
    for (std::size_t i : {0u, 2u, 3u})
        EXPECT_EQ(sink->Receiver(i)->NullDeliveries(), 0) << i;

    // Once one ends, a new one is served again.
    clients[0].Reset();
    sink->Connection(0)->Close();
    UniqueSocket d;
    ASSERT_TRUE(WaitFor([&] {
        d = Dial(port, kMessagePreamble);
        std::string got;
        char buffer[64];
        std::size_t n = 0;
        if (ReceiveSome(d.Get(), buffer, sizeof(buffer), 2000, nullptr, n) == 0 && n > 0)
            got.assign(buffer, n);
        return got == kMessagePreamble;
    }));
    (void)protocol->RegisterConnectionSink(0, nullptr);
    sink->Release();
}

// One address holds at most kMaxUnboundPerAddress connections not bound: its next silent one
// is refused (it waits without a thread and is closed when its time is up), and none of its
// others is closed for it; another address's connection is served; and one of the address
// that comes with its first message whole gets in, in place of the address's oldest silent
// one. Connections name their peer.
TEST_F(MhpListener, OneAddressHoldsABoundedNumberOfUnboundConnections)
{
    ComPtr<IProtocol> protocol = CreateProtocol();
    auto* sink = NewObject<RecordingSink>();
    const std::uint16_t port = StartListening(protocol, sink);
    std::vector<UniqueSocket> clients;
    for (std::size_t i = 0; i < kMaxUnboundPerAddress; ++i) {
        clients.push_back(Dial(port, kMessagePreamble, "127.0.0.2"));
        ASSERT_TRUE(sink->WaitForConnections(i + 1));
    }
    ComPtr<IConnectionPeer> peer;
    ASSERT_EQ(sink->Connection(0).QueryInterface(&peer), S_OK);
    CComBSTR address;
    ASSERT_EQ(peer->GetPeerAddress(&address), S_OK);
    EXPECT_EQ(address.Utf8(), "127.0.0.2");
    UniqueSocket refused = Dial(port, kMessagePreamble, "127.0.0.2");
    EXPECT_EQ(ReadAll(refused.Get(), 10000), "");   // closed, never answered
    clients.push_back(Dial(port, kMessagePreamble, "127.0.0.1"));
    ASSERT_TRUE(sink->WaitForConnections(kMaxUnboundPerAddress + 1));
    for (std::size_t i = 0; i < kMaxUnboundPerAddress + 1; ++i)
        EXPECT_EQ(sink->Receiver(i)->NullDeliveries(), 0) << i;

    // The preamble and a whole message at once: it gets in, and the oldest silent one goes.
    BYTE header[4];
    EncodeFrameHeader(4, header);
    const std::string speaking = std::string(kMessagePreamble) + std::string(reinterpret_cast<char*>(header), 4) + "ping";
    clients.push_back(Dial(port, speaking, "127.0.0.2"));
    ASSERT_TRUE(sink->WaitForConnections(kMaxUnboundPerAddress + 2));
    EXPECT_TRUE(sink->Receiver(0)->WaitForNull());
    EXPECT_TRUE(sink->Receiver(kMaxUnboundPerAddress + 1)->WaitForMessages(1));
    for (std::size_t i = 1; i < kMaxUnboundPerAddress + 2; ++i)
        EXPECT_EQ(sink->Receiver(i)->NullDeliveries(), 0) << i;
    (void)protocol->RegisterConnectionSink(0, nullptr);
    sink->Release();
}

class EchoHttpSide : public ComObjectRoot, public IStreamConnectionSink {
public:
    BEGIN_COM_MAP(EchoHttpSide)
        COM_INTERFACE_ENTRY(IStreamConnectionSink)
    END_COM_MAP()

    // Answers the request line it read with a tiny HTTP reply.
    STDMETHODIMP OnStreamConnection(ISocketStream* stream) override
    {
        std::string request;
        BYTE buffer[7];   // small reads: the bytes the listener already took come first
        while (request.find("\r\n\r\n") == std::string::npos) {
            DWORD n = 0;
            if (FAILED(stream->Read(buffer, sizeof(buffer), &n)))
                return S_OK;
            request.append(reinterpret_cast<char*>(buffer), n);
        }
        const std::string line = request.substr(0, request.find("\r\n"));
        const std::string reply = "HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(line.size()) + "\r\n\r\n" + line;
        (void)stream->Write(reinterpret_cast<const BYTE*>(reply.data()), DWORD(reply.size()), nullptr);
        return stream->Close();
    }
};

TEST_F(MhpListener, OnePortServesMessagesAndTheHostsHttpSide)
{
    ComPtr<IProtocol> protocol = CreateProtocol();
    auto* sink = NewObject<RecordingSink>();
    const std::uint16_t port = StartListening(protocol, sink);

    // Without an HTTP side such a connection is closed.
    UniqueSocket early = Dial(port, "GET /enum/all HTTP/1.1\r\n\r\n");
    EXPECT_EQ(ReadAll(early.Get(), 5000), "");

    ComPtr<IProtocolStreamSide> side;
    ASSERT_EQ(protocol.QueryInterface(&side), S_OK);
    auto* http = NewObject<EchoHttpSide>();
    ASSERT_EQ(side->RegisterStreamSink(http), S_OK);
    UniqueSocket client = Dial(port, "GET /enum/all HTTP/1.1\r\nQV-Auth: \r\n\r\n");
    EXPECT_EQ(ReadAll(client.Get(), 5000), "HTTP/1.1 200 OK\r\ncontent-length: 22\r\n\r\nGET /enum/all HTTP/1.1");

    // Messages still work on the same port.
    ComPtr<IConnectionEx> connection;
    ASSERT_EQ(protocol->OpenConnection(CComBSTR(u"{mholt|host{http://127.0.0.1:" + Utf8ToUtf16(std::to_string(port)) + u"}}"),
                                       &connection),
              S_OK);
    ASSERT_EQ(SendText(connection, "over the same port"), S_OK);
    ASSERT_TRUE(sink->WaitForConnections(1));
    ASSERT_TRUE(sink->Receiver(0)->WaitForMessages(1));
    EXPECT_EQ(sink->Receiver(0)->Messages()[0], "over the same port");

    connection->Close();
    (void)side->RegisterStreamSink(nullptr);
    (void)protocol->RegisterConnectionSink(0, nullptr);
    sink->Release();
    http->Release();
}

TEST_F(MhpListener, ConnectionStringsNameOurProtocolOnly)
{
    ComPtr<IProtocol> protocol = CreateProtocol();
    const std::uint16_t refused = FreeLoopbackPort();
    const struct {
        std::u16string text;
        HRESULT hr;
    } cases[] = {
        {u"{DCOM|host{http://127.0.0.1:1}}", MHP_E_UNKNOWN_PROTOCOL},
        {u"MHOLT|host{http://127.0.0.1:1}", E_INVALIDARG},
        {u"{MHOLT host{http://127.0.0.1:1}}", E_INVALIDARG},
        {u"{MHOLT|}", E_INVALIDARG},
        {u"{MHOLT|host{127.0.0.1}}", E_INVALIDARG},
        {u"", E_INVALIDARG},
        {u"{Mholt|host{http://127.0.0.1:" + Utf8ToUtf16(std::to_string(refused)) + u"}}",
         HRESULT_FROM_WIN32(WSAECONNREFUSED)},   // a connection-loss code
    };
    for (const auto& c : cases) {
        ComPtr<IConnectionEx> connection;
        EXPECT_EQ(protocol->OpenConnection(CComBSTR(c.text), &connection), c.hr) << Utf16ToUtf8(c.text);
        EXPECT_FALSE(connection);
    }
}

TEST_F(MhpListener, TheModuleStaysLoadedWhileAConnectionOrTheListenerRuns)
{
    ComPtr<IProtocol> protocol = CreateProtocol();
    auto* sink = NewObject<RecordingSink>();
    const std::uint16_t port = StartListening(protocol, sink);
    ComPtr<IConnectionEx> connection;
    ASSERT_EQ(protocol->OpenConnection(CComBSTR(u"{MHOLT|host{http://127.0.0.1:" + Utf8ToUtf16(std::to_string(port)) + u"}}"),
                                       &connection),
              S_OK);
    ASSERT_TRUE(sink->WaitForConnections(1));
    EXPECT_EQ(MhpCanUnloadNow(), S_FALSE);

    connection->Close();
    connection = nullptr;
    sink->CloseAll();
    EXPECT_EQ(protocol->RegisterConnectionSink(0, nullptr), S_OK);
    protocol = nullptr;
    sink->Release();
    // The threads leave promptly once everything is closed.
    EXPECT_TRUE(WaitFor([] { return MhpCanUnloadNow() == S_OK; }, 5000));
}

// Serves "serve" at length after handing the reading off, and holds that delivery until a
// later message has come in meanwhile; records every delivery.
class HandingOffReceiver : public ComObjectRoot, public IConnectionExReceiver {
public:
    BEGIN_COM_MAP(HandingOffReceiver)
        COM_INTERFACE_ENTRY(IConnectionExReceiver)
    END_COM_MAP()

    ComPtr<IConnectionReaderHandOff> handOff;
    HRESULT first = E_FAIL, second = E_FAIL;
    bool handedOff = false, sawLaterWhileServing = false, served = false;
    std::vector<std::string> log;
    int nulls = 0;
    std::mutex lock;
    std::condition_variable changed;

    STDMETHODIMP DataReady(HGLOBAL message, BOOL* taken) override
    {
        *taken = FALSE;
        std::unique_lock guard(lock);
        if (!message) {
            ++nulls;
            changed.notify_all();
            return S_OK;
        }
        log.emplace_back(static_cast<const char*>(message), GlobalSize(message));
        changed.notify_all();
        if (log.back() != "serve")
            return S_OK;
        guard.unlock();
        const HRESULT a = handOff->HandOffReading();
        const HRESULT b = handOff->HandOffReading();   // once per delivery
        guard.lock();
        first = a;
        second = b;
        handedOff = true;
        changed.notify_all();
        sawLaterWhileServing = changed.wait_for(guard, std::chrono::seconds(10), [&] { return log.size() >= 2; });
        served = true;
        changed.notify_all();
        return S_OK;
    }

    template <class Pred>
    bool WaitUntil(Pred pred)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), pred);
    }
};

TEST_F(MhpListener, AReceiverHandsReadingOffAndLaterMessagesComeWhileItServes)
{
    ComPtr<IProtocol> protocol = CreateProtocol();
    auto* sink = NewObject<RecordingSink>();
    const std::uint16_t port = StartListening(protocol, sink);
    ComPtr<IConnectionEx> connection;
    ASSERT_EQ(protocol->OpenConnection(CComBSTR(u"{MHOLT|host{http://127.0.0.1:" + Utf8ToUtf16(std::to_string(port)) + u"}}"),
                                       &connection),
              S_OK);
    ASSERT_TRUE(sink->WaitForConnections(1));
    auto* receiver = NewObject<HandingOffReceiver>();
    ASSERT_EQ(connection.QueryInterface(&receiver->handOff), S_OK);
    EXPECT_EQ(receiver->handOff->HandOffReading(), S_FALSE);   // not inside a delivery
    ASSERT_EQ(connection->SetReceiver(receiver), S_OK);

    ASSERT_EQ(SendText(sink->Connection(0), "serve"), S_OK);
    ASSERT_TRUE(receiver->WaitUntil([&] { return receiver->handedOff; }));
    EXPECT_EQ(receiver->first, S_OK);
    EXPECT_EQ(receiver->second, S_FALSE);
    ASSERT_EQ(SendText(sink->Connection(0), "next"), S_OK);
    ASSERT_TRUE(receiver->WaitUntil([&] { return receiver->served; }));
    EXPECT_TRUE(receiver->sawLaterWhileServing);

    // The reading goes on in order, and the loss still comes once. The second "serve" is
    // waited for until its own hand-off calls are over: the receiver's pointer is cleared
    // below, and the serving thread may still be between its two calls otherwise.
    {
        std::lock_guard guard(receiver->lock);
        receiver->handedOff = false;
    }
    ASSERT_EQ(SendText(sink->Connection(0), "serve"), S_OK);
    ASSERT_TRUE(receiver->WaitUntil([&] { return receiver->log.size() == 3 && receiver->handedOff; }));
    ASSERT_EQ(SendText(sink->Connection(0), "last"), S_OK);
    ASSERT_TRUE(receiver->WaitUntil([&] { return receiver->log.size() == 4; }));
    sink->CloseAll();
    ASSERT_TRUE(receiver->WaitUntil([&] { return receiver->nulls == 1; }));
    {
        std::lock_guard guard(receiver->lock);
        EXPECT_EQ(receiver->log, (std::vector<std::string>{"serve", "next", "serve", "last"}));
    }

    connection = nullptr;
    receiver->handOff = nullptr;
    receiver->Release();
    EXPECT_EQ(protocol->RegisterConnectionSink(0, nullptr), S_OK);
    protocol = nullptr;
    sink->Release();
    // Parked readers leave with the connection.
    EXPECT_TRUE(WaitFor([] { return MhpCanUnloadNow() == S_OK; }, 5000));
}

}   // namespace
