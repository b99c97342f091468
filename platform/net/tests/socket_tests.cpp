#include "platform/net/socket.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <cerrno>
#include <chrono>

#include "platform/base/hresult.h"
#include "platform/net/tests/netpeers.h"
#include "platform/sync/event.h"
#include "testsupport/waitfor.h"

namespace {

sockaddr_in Loopback(std::uint16_t port)
{
    return MakeIPv4Address(*ParseIPv4("127.0.0.1"), port);
}

DWORD Connect(UniqueSocket& socket, std::uint16_t port, int timeoutMs, const Event* stop = nullptr)
{
    if (const DWORD error = OpenTcpSocket(AF_INET, socket); error != ERROR_SUCCESS)
        return error;
    const sockaddr_in address = Loopback(port);
    return ConnectWithStop(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address, timeoutMs, stop);
}

// A connected pair over 127.0.0.1: client and the server's accepted end.
struct TcpPair {
    UniqueSocket listener, client, server;
    TcpPair()
    {
        EXPECT_EQ(ListenTcp("127.0.0.1", 0, 4, listener), ERROR_SUCCESS);
        EXPECT_EQ(Connect(client, LocalPort(listener.Get()), 5000), ERROR_SUCCESS);
        EXPECT_EQ(AcceptConnection(listener.Get(), 5000, nullptr, server), ERROR_SUCCESS);
    }
};

}   // namespace

TEST(SocketErrors, ErrnoMapsToWinsockCodes)
{
    const struct { int err; DWORD code; } cases[] = {
        {0, ERROR_SUCCESS},
        {ECONNREFUSED, WSAECONNREFUSED},
        {ECONNRESET, WSAECONNRESET},
        {EPIPE, WSAECONNRESET},   // a send to a peer that has gone
        {EINPROGRESS, WSAEWOULDBLOCK},   // a non-blocking connect under way
        {EAGAIN, WSAEWOULDBLOCK},
        {ETIMEDOUT, WSAETIMEDOUT},
        {EADDRINUSE, WSAEADDRINUSE},
        {ENOTCONN, WSAENOTCONN},
        {EHOSTUNREACH, WSAEHOSTUNREACH},
        {ENETUNREACH, WSAENETUNREACH},
        {ENOENT, ERROR_FILE_NOT_FOUND},   // no socket meaning: the Win32 code
    };
    for (const auto& c : cases)
        EXPECT_EQ(WsaErrorFromErrno(c.err), c.code) << "errno " << c.err;
}

TEST(SocketHelpers, SendToAClosedPeerFailsWithoutSigpipe)
{
    TcpPair pair;
    pair.server.Reset();
    // The first send may still be taken; the peer's reset makes a later one fail. A
    // SIGPIPE would end this test process.
    const char data[1024] = {};
    ssize_t n = 0;
    int err = 0;
    const bool failed = WaitFor([&] {
        n = SendNoSignal(pair.client.Get(), data, sizeof data);
        err = errno;
        return n < 0;
    });
    ASSERT_TRUE(failed);
    EXPECT_TRUE(err == EPIPE || err == ECONNRESET) << "errno " << err;
    EXPECT_EQ(WsaErrorFromErrno(err), WSAECONNRESET);
    EXPECT_EQ(SendAll(pair.client.Get(), "more", 1000, nullptr), WSAECONNRESET);
}

TEST(SocketHelpers, SendAllAndReceiveSomeCarryData)
{
    TcpPair pair;
    ASSERT_EQ(SendAll(pair.client.Get(), "hello", 1000, nullptr), ERROR_SUCCESS);
    char buffer[16];
    std::string got;
    while (got.size() < 5) {
        std::size_t received = 0;
        ASSERT_EQ(ReceiveSome(pair.server.Get(), buffer, sizeof buffer, 1000, nullptr, received), ERROR_SUCCESS);
        ASSERT_GT(received, 0u);
        got.append(buffer, received);
    }
    EXPECT_EQ(got, "hello");

    // Nothing more comes: the wait ends at its time-out, or at once on a stop.
    std::size_t received = 0;
    EXPECT_EQ(ReceiveSome(pair.server.Get(), buffer, sizeof buffer, 20, nullptr, received), WSAETIMEDOUT);
    Event stop(true, true);
    EXPECT_EQ(ReceiveSome(pair.server.Get(), buffer, sizeof buffer, -1, &stop, received), ERROR_OPERATION_ABORTED);
    EXPECT_TRUE(stop.IsSet()) << "the stop event must not be consumed";

    // The peer's close reads as end of stream.
    pair.client.Reset();
    EXPECT_EQ(ReceiveSome(pair.server.Get(), buffer, sizeof buffer, 1000, nullptr, received), ERROR_SUCCESS);
    EXPECT_EQ(received, 0u);
}

TEST(SocketHelpers, ConnectFailuresAreDistinct)
{
    RefusingPort refusing;
    UniqueSocket socket;
    EXPECT_EQ(Connect(socket, refusing.Port(), 2000), WSAECONNREFUSED);

    UnansweredPort unanswered;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Connect(socket, unanswered.Port(), 200), WSAETIMEDOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));

    Event stop(true, true);
    EXPECT_EQ(Connect(socket, unanswered.Port(), 5000, &stop), ERROR_OPERATION_ABORTED);
}

TEST(SocketHelpers, ListenerPortIsFreeAgainRightAfterAClose)
{
    UniqueSocket listener;
    ASSERT_EQ(ListenTcp("127.0.0.1", 0, 4, listener), ERROR_SUCCESS);
    const std::uint16_t port = LocalPort(listener.Get());
    {
        UniqueSocket client, server;
        ASSERT_EQ(Connect(client, port, 5000), ERROR_SUCCESS);
        ASSERT_EQ(AcceptConnection(listener.Get(), 5000, nullptr, server), ERROR_SUCCESS);
        server.Reset();   // the server closes first, so its side of the port lingers in TIME_WAIT
        char byte;
        std::size_t received = 1;
        ASSERT_EQ(ReceiveSome(client.Get(), &byte, 1, 1000, nullptr, received), ERROR_SUCCESS);
        EXPECT_EQ(received, 0u);
    }
    listener.Reset();
    UniqueSocket again;
    EXPECT_EQ(ListenTcp("127.0.0.1", port, 4, again), ERROR_SUCCESS) << "SO_REUSEADDR missing";
}

TEST(SocketHelpers, AcceptWaitsAreBounded)
{
    UniqueSocket listener, accepted;
    ASSERT_EQ(ListenTcp("127.0.0.1", 0, 4, listener), ERROR_SUCCESS);
    EXPECT_EQ(AcceptConnection(listener.Get(), 20, nullptr, accepted), WSAETIMEDOUT);
    Event stop(true, true);
    EXPECT_EQ(AcceptConnection(listener.Get(), -1, &stop, accepted), ERROR_OPERATION_ABORTED);
    EXPECT_FALSE(accepted.Valid());

    UniqueSocket client;
    ASSERT_EQ(Connect(client, LocalPort(listener.Get()), 5000), ERROR_SUCCESS);
    sockaddr_in peer{};
    ASSERT_EQ(AcceptConnection(listener.Get(), 5000, nullptr, accepted, &peer), ERROR_SUCCESS);
    EXPECT_EQ(FormatIPv4(peer.sin_addr), "127.0.0.1");
    EXPECT_EQ(ListenTcp("not an address", 0, 4, listener), WSAEINVAL);
}

TEST(SocketHelpers, ParseIPv4AcceptsOnlyDottedQuads)
{
    const struct { const char* text; bool ok; } cases[] = {
        {"192.168.0.10", true}, {"0.0.0.0", true}, {"255.255.255.255", true},
        {"", false}, {"1.2.3", false}, {"1.2.3.4.5", false}, {"256.1.1.1", false},
        {"camera.local", false}, {"10.0.0.1:80", false}, {" 10.0.0.1", false}, {"0x7f.0.0.1", false},
    };
    for (const auto& c : cases) {
        const auto address = ParseIPv4(c.text);
        EXPECT_EQ(address.has_value(), c.ok) << '"' << c.text << '"';
        if (address && c.ok) {
            EXPECT_EQ(FormatIPv4(*address), c.text);
        }
    }
}

TEST(SocketHelpers, OptionsTakeEffect)
{
    TcpPair pair;
    const int fd = pair.client.Get();
    ASSERT_TRUE(SetNonBlocking(fd, false));
    ASSERT_TRUE(SetReceiveTimeout(fd, 30));
    char byte;
    // Blocking now, so the receive time-out is what ends this read.
    errno = 0;
    EXPECT_LT(::recv(fd, &byte, 1, 0), 0);
    EXPECT_EQ(LastSocketError(), WSAEWOULDBLOCK);
    EXPECT_TRUE(SetNoDelay(fd));
    EXPECT_EQ(PendingSocketError(fd), ERROR_SUCCESS);
    EXPECT_EQ(WaitSocket(-1, POLLIN, 0, nullptr), SocketWait::Failed);
}
