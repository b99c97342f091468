/*
 * Runs CClientSockets against real loopback sockets and checks which owner calls and which bytes
 * come out. A stream test fills SNetworkSettings, calls CreateSockets, starts the connecting with
 * a Timer2Step, and then plays the server or proxy itself on the accepted connection. Client and
 * peer share one thread, so the peer sockets are non-blocking and waits go through Pump, which
 * turns the Qt event loop the client depends on. Owner records the calls that come back, and the
 * tests wait on its counters. Where the timing of steps matters, a CTimerSet on a ManualClock
 * makes them, so real time cannot add one.
 */
#include "client/net/clientsocket.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/net/socket.h"
#include "platform/ui/qt/timerset.h"
#include "platform/sync/event.h"
#include "platform/ui/qt/dispatcher.h"

namespace clientsockettest {

using namespace std::chrono_literals;

// QCoreApplication refers to argc and argv for as long as it lives, so they are static. The object
// itself is created on first use and never deleted, which lets later tests share it.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "client_net_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs the event loop until pred holds or the (generous) deadline passes.
template <typename P>
bool Pump(P pred, std::chrono::milliseconds limit = 5000ms) {
    // The predicate is tested before the clock, so a condition that already holds returns without
    // running an event. With a predicate that is false throughout, the call becomes a fixed wait
    // that serves events, and its false result is ignored.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Returns as soon as no event is pending and stops taking new ones after about 20 ms, so
        // neither an idle nor a busy loop keeps pred from being looked at again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Keeps a copy of what the client reports. The arguments are string views, so they are turned into
// strings before the call returns.
class Owner final : public IClientSocketOwner {
public:
    void TouchServerDevices(const sockaddr_in&) override { ++touches; }
    void MergeDeviceList(CClientSocket*, const sockaddr_in&, std::string_view identity, std::string_view computer,
                         const std::vector<Qvn2Device>& list) override {
        // Grows by one per merge, so its size tells how many lists were delivered, while
        // lastComputer and devices hold just the latest one.
        identities.emplace_back(identity);
        lastComputer = std::string(computer);
        // Without this, two short lists could add up to the count a test waits for.
        devices.clear();
        for (const Qvn2Device& device : list)
            devices.emplace_back(device.name);
    }
    void OnServerQuit(CClientSocket*, const sockaddr_in&) override { ++quits; }
    void OnPasswordRequest(CClientSocket*, const sockaddr_in&, std::string_view computer,
                           std::string_view device) override {
        // Recorded before the callback runs, so a callback finds its own request already counted:
        // size() is 1 during the first one.
        passwordRequests.push_back(std::string(computer) + "/" + std::string(device));
        if (onPasswordRequest)
            onPasswordRequest();
    }
    void OnDeviceBusy(CClientSocket*, const sockaddr_in&, std::string_view, std::string_view) override {}
    void OnDomePosition(std::string_view, float, float, float, int) override {}
    void OnSocketClosed(CClientSocket*) override { ++closes; }

    int touches = 0;
    int quits = 0;
    int closes = 0;
    std::vector<std::string> identities;
    std::string lastComputer;
    std::vector<std::string> devices;
    std::vector<std::string> passwordRequests;
    // The dialog the main window opens for a password request.
    std::function<void()> onPasswordRequest;
};

sockaddr_in Loopback(std::uint16_t port) {
    return MakeIPv4Address(*ParseIPv4("127.0.0.1"), port);
}

// Port 0 lets the kernel pick a free port. The socket is non-blocking because Datagrams reads it
// until recv fails, which on a blocking socket would stop the event loop.
UniqueSocket UdpPeer() {
    UniqueSocket peer(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const sockaddr_in local = Loopback(0);
    EXPECT_EQ(::bind(peer.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    return peer;
}

// Every datagram that reaches fd within the time the event loop needs to answer.
std::vector<std::string> Datagrams(int fd, std::size_t atLeast) {
    std::vector<std::string> got;
    // The result is not checked: if too few datagrams come within two seconds, the short vector
    // makes the caller's comparison fail.
    Pump([&] {
        char buffer[2048];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // A negative result means the queue is empty for now. A datagram of zero length gives
            // 0 and is still counted.
            if (n < 0)
                break;
            got.emplace_back(buffer, static_cast<std::size_t>(n));
        }
        return got.size() >= atLeast;
    }, 2000ms);
    // Anything more that was on its way.
    Pump([] { return false; }, 100ms);
    char buffer[2048];
    // The second drain picks up surplus answers, so a caller comparing the whole vector notices
    // one poll too many as well as one too few.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) >= 0;)
        got.emplace_back(buffer, static_cast<std::size_t>(n));
    return got;
}

// The application must exist before sockets are served by its event loop. Owner is a fixture
// member, so it outlives the CClientSockets a test body declares.
class ClientSocketTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    Owner owner;
};

TEST_F(ClientSocketTest, BindingAnswersHelloAtThePeersAddress) {
    SNetworkSettings settings;
    settings.bindings = {"127.0.0.1:0", "127.0.0.1:70000", "192.0.2.1"};
    CClientSockets sockets(owner, settings);
    sockets.CreateSockets();
    ASSERT_EQ(sockets.Datagrams().size(), 1u);   // out-of-range port and foreign address skipped
    // The setting asked for port 0, so the port actually bound has to be read back from the
    // descriptor.
    const sockaddr_in binding = Loopback(LocalPort(sockets.Datagrams()[0]->Descriptor()));

    UniqueSocket peer = UdpPeer();
    const auto send = [&](std::string_view text) {
        ::sendto(peer.Get(), text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&binding), sizeof binding);
    };
    const std::string poll(kQvn2PollFrame);

    send("qvn2\nh\r");
    EXPECT_EQ(Datagrams(peer.Get(), 1), std::vector<std::string>{poll});
    // Two frames in one datagram are answered by two polls, each in a datagram of its own.
    send("qvn2\nh\rqvn2\nh\r");
    EXPECT_EQ(Datagrams(peer.Get(), 2), (std::vector<std::string>{poll, poll}));
    // A frame with another prefix stands between two hellos, and just one poll comes back instead
    // of two.
    send("qvn2\nh\rqvn3\nh\rqvn2\nh\r");
    EXPECT_EQ(Datagrams(peer.Get(), 1), std::vector<std::string>{poll});

    // A send to a closed port leaves the binding receiving.
    UniqueSocket closed = UdpPeer();
    // The port is read before the socket is closed; afterwards it is a loopback port with no
    // receiver behind it.
    const sockaddr_in closedAddress = Loopback(LocalPort(closed.Get()));
    closed.Reset();
    EXPECT_TRUE(sockets.Datagrams()[0]->SendTo("qvn2\ng\r", closedAddress));
    // Gives an error caused by the missing receiver time to reach the binding before it is used
    // again.
    Pump([] { return false; }, 100ms);
    // The quit stands ahead of the hello in the same datagram, so once the poll arrives the quit
    // has been handled and can be checked without another wait.
    send("qvn2\nq\rqvn2\nh\r");
    EXPECT_EQ(Datagrams(peer.Get(), 1), std::vector<std::string>{poll});
    EXPECT_EQ(owner.quits, 1);
}

TEST_F(ClientSocketTest, BindingReadsALargeDatagramWhole) {
    SNetworkSettings settings;
    settings.bindings = {"127.0.0.1:0"};
    CClientSockets sockets(owner, settings);
    sockets.CreateSockets();
    ASSERT_EQ(sockets.Datagrams().size(), 1u);
    const sockaddr_in binding = Loopback(LocalPort(sockets.Datagrams()[0]->Descriptor()));
    // The frame comes to 6904 bytes: 13 for the head, 6890 for 500 name and capability pairs, and
    // the closing \r. A receive buffer smaller than that would lose the tail for good, because
    // recv discards what does not fit of a datagram.
    std::string reply = "qvn2\ni2\nid\nPC";
    for (int i = 0; i < 500; ++i)
        reply += "\ncamera" + std::to_string(i) + "\n259";
    reply += "\r";
    ASSERT_GT(reply.size(), 6000u);
    UniqueSocket peer = UdpPeer();
    ::sendto(peer.Get(), reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&binding), sizeof binding);
    ASSERT_TRUE(Pump([&] { return owner.devices.size() == 500; }));
}

// A listening socket on loopback standing for a server or a SOCKS4 proxy.
class Listener {
public:
    Listener() { EXPECT_EQ(ListenTcp("127.0.0.1", 0, 8, m_socket), 0u); }
    std::uint16_t Port() const { return LocalPort(m_socket.Get()); }
    int Descriptor() const { return m_socket.Get(); }
    // The client connects from the event loop of this same thread, so the wait has to pump. After
    // five seconds without a connection the returned socket is invalid, which callers check with
    // Valid().
    UniqueSocket Accept() {
        UniqueSocket accepted;
        Pump([&] {
            // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it
            // is asked for here; ReadBytes relies on it.
            accepted.Reset(::accept4(m_socket.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            return accepted.Valid();
        });
        return accepted;
    }

private:
    UniqueSocket m_socket;
};

// Reads from a non-blocking connection until `count` bytes came.
std::string ReadBytes(int fd, std::size_t count) {
    std::string got;
    Pump([&] {
        char buffer[4096];
        // Asks for no more than is still missing, so bytes behind `count` stay queued for the next
        // call. Two polls of 7 bytes sent together are thus read by two calls. If the peer closes
        // early, the loop runs to its deadline and a short string is returned.
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - got.size()), 0);
        if (n > 0)
            got.append(buffer, static_cast<std::size_t>(n));
        return got.size() >= count;
    });
    return got;
}

// A short write counts as a failure. ASSERT leaves this function only, so the calling test goes on
// after it.
void Write(int fd, std::string_view data) {
    ASSERT_EQ(SendNoSignal(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
}

// Builds a complete i2 frame with its \r. The capabilities start at 259 and rise by 256, repeating
// after 40 cameras: camera0 has 259, camera1 has 515, and camera40 has 259 again. With no cameras
// the frame ends after the computer name.
std::string I2Reply(std::string_view identity, int cameras) {
    std::string reply = "qvn2\ni2\n" + std::string(identity) + "\nPC";
    for (int i = 0; i < cameras; ++i)
        reply += "\ncamera" + std::to_string(i) + "\n" + std::to_string(259 + 256 * (i % 40));
    return reply + "\r";
}

TEST_F(ClientSocketTest, ServerConnectionPollsCutsFramesAndReconnects) {
    Listener server;
    SNetworkSettings settings;
    // The second entry has a port out of range. Unlike a bad binding it still takes a place in
    // Streams(), so positions match those in the settings.
    settings.servers = {"127.0.0.1:" + std::to_string(server.Port()), "127.0.0.1:70000"};
    CClientSockets sockets(owner, settings);
    sockets.CreateSockets();
    ASSERT_EQ(sockets.Streams().size(), 2u);
    // CreateSockets has set up the streams; this step makes the connection attempt that Accept
    // waits for.
    sockets.Timer2Step();
    UniqueSocket connection = server.Accept();
    ASSERT_TRUE(connection.Valid());
    // The client speaks first: the poll comes before the server has written anything.
    EXPECT_EQ(ReadBytes(connection.Get(), 7), kQvn2PollFrame);
    ASSERT_TRUE(Pump([&] { return sockets.Streams()[0]->IsReady(); }));

    // An i2 of 100 cameras written in small parts.
    const std::string reply = I2Reply("first", 100);
    ASSERT_GT(reply.size(), 1023u);
    // The reply is 1400 bytes long, so it goes out as four parts of 300 and one of 200. Pumping
    // between them lets the client read a part before the next is written, and the frame has to be
    // put together from several reads.
    for (std::size_t at = 0; at < reply.size(); at += 300) {
        Write(connection.Get(), std::string_view(reply).substr(at, 300));
        Pump([] { return false; }, 10ms);
    }
    ASSERT_TRUE(Pump([&] { return owner.devices.size() == 100; }));
    // Five writes, one merge: no part was taken for a list of its own.
    EXPECT_EQ(owner.identities, std::vector<std::string>{"first"});

    // h is answered with a poll; the step polls a ready connection.
    Write(connection.Get(), "qvn2\nh\r");
    EXPECT_EQ(ReadBytes(connection.Get(), 7), kQvn2PollFrame);
    sockets.Timer2Step();
    EXPECT_EQ(ReadBytes(connection.Get(), 7), kQvn2PollFrame);

    // The server goes away: the owner hears it and a new connection is made at once.
    connection.Reset();
    ASSERT_TRUE(Pump([&] { return owner.closes == 1; }));
    // No Timer2Step stands between the close and this Accept. The attempt comes from the close
    // itself, which the client allows because this connection had delivered a list.
    UniqueSocket again = server.Accept();
    ASSERT_TRUE(again.Valid());
    EXPECT_EQ(ReadBytes(again.Get(), 7), kQvn2PollFrame);
    Write(again.Get(), I2Reply("second", 1));
    ASSERT_TRUE(Pump([&] { return owner.identities.size() == 2; }));
    EXPECT_EQ(owner.identities.back(), "second");
}

TEST_F(ClientSocketTest, PeerThatAcceptsAndClosesIsTriedOncePerStepAWorkingOneAtOnce) {
    // Timer 2 on the manual clock, as the main window runs it.
    ManualClock clock;
    Listener server;
    SNetworkSettings settings;
    settings.servers = {"127.0.0.1:" + std::to_string(server.Port())};
    CClientSockets sockets(owner, settings);
    // The callback runs inside ProcessDue, so a step happens just when the test asks for it. The
    // timer id is ignored because only one timer is set.
    CTimerSet timers(clock, [&](UINT_PTR) { sockets.Timer2Step(); });
    sockets.CreateSockets();
    // The timer first falls due after 5000 ms, so the first attempt is made by hand.
    sockets.Timer2Step();
    timers.SetTimer(2, 5000);

    // A server at its connection limit: it accepts and closes at once, 100 times. Between
    // two steps the loop runs long enough for any number of immediate reconnections.
    int accepted = 0;
    for (int step = 0; step < 100; ++step) {
        UniqueSocket connection = server.Accept();
        ASSERT_TRUE(connection.Valid()) << "step " << step;
        ++accepted;
        connection.Reset();
        // The wait ends when the client has noticed the close; checking for an extra attempt
        // before that would prove nothing.
        ASSERT_TRUE(Pump([&] { return owner.closes == step + 1; })) << "step " << step;
        Pump([] { return false; }, 20ms);
        UniqueSocket extra;
        // Calls accept4 directly, since Listener::Accept would wait five seconds for a connection
        // that is not supposed to come.
        extra.Reset(::accept4(server.Descriptor(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        EXPECT_FALSE(extra.Valid()) << "an attempt before the step, at step " << step;
        // 4999 ms leave the timer one short of its period and the next one makes it due. A round
        // advances the clock by exactly 5000, so the following round starts at the same phase.
        clock.Advance(4999);
        EXPECT_EQ(timers.ProcessDue(), 0);
        clock.Advance(1);
        EXPECT_EQ(timers.ProcessDue(), 1);
    }
    EXPECT_EQ(accepted, 100);

    // A connection that carried a reply: its close is followed by an attempt at once.
    UniqueSocket working = server.Accept();
    ASSERT_TRUE(working.Valid());
    EXPECT_EQ(ReadBytes(working.Get(), 7), kQvn2PollFrame);
    Write(working.Get(), I2Reply("up", 1));
    // The list must have been handled before the close, or this connection would count as one that
    // never answered and would wait for a step.
    ASSERT_TRUE(Pump([&] { return owner.identities.size() == 1; }));
    working.Reset();
    UniqueSocket again = server.Accept();
    EXPECT_TRUE(again.Valid());
    // The clock has not moved since the last step, which confirms that the new connection came
    // from the close.
    EXPECT_EQ(timers.ProcessDue(), 0);   // no step has come
}

// Whatever a connection has received so far, without waiting.
std::string Pending(int fd) {
    std::string got;
    char buffer[256];
    // Stops both on an empty queue (-1) and on a closed connection (0), so an empty result says
    // only that no bytes were waiting.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    return got;
}

// Two servers share one CClientSockets, so the test can tell whether what happens to one position
// disturbs the other. The fake peer never delivers a usable answer; the real one sends a list.
TEST_F(ClientSocketTest, OnlyARealAnswerMakesAConnectionWorkAndItsCloseRetriesItAlone) {
    ManualClock clock;
    Listener fake;
    Listener real;
    SNetworkSettings settings;
    settings.servers = {"127.0.0.1:" + std::to_string(fake.Port()), "127.0.0.1:" + std::to_string(real.Port())};
    CClientSockets sockets(owner, settings);
    CTimerSet timers(clock, [&](UINT_PTR) { sockets.Timer2Step(); });
    sockets.CreateSockets();
    sockets.Timer2Step();
    timers.SetTimer(2, 5000);
    // Moves the clock by a whole period and checks that exactly one step ran.
    const auto step = [&] {
        clock.Advance(5000);
        EXPECT_EQ(timers.ProcessDue(), 1);
    };
    UniqueSocket server = real.Accept();
    ASSERT_TRUE(server.Valid());
    EXPECT_EQ(ReadBytes(server.Get(), 7), kQvn2PollFrame);
    Write(server.Get(), I2Reply("real", 1));
    ASSERT_TRUE(Pump([&] { return owner.identities.size() == 1; }));

    // A peer that writes frames beginning with "qvn2" that the client does not act on (an
    // empty one, an unknown verb, a list without identity, an `h`) and closes: tried once
    // per step, and the real server is polled by the steps alone.
    for (int round = 0; round < 5; ++round) {
        UniqueSocket connection = fake.Accept();
        ASSERT_TRUE(connection.Valid()) << "round " << round;
        EXPECT_EQ(ReadBytes(connection.Get(), 7), kQvn2PollFrame);
        // The `h` is normally answered with a poll, yet even that does not earn the connection an
        // immediate retry.
        Write(connection.Get(), "qvn2\rqvn2\nzz\rqvn2\ni2\n\nPC\n\rqvn2\nh\r");
        connection.Reset();
        ASSERT_TRUE(Pump([&] { return owner.closes == round + 1; })) << "round " << round;
        Pump([] { return false; }, 20ms);
        UniqueSocket extra;
        extra.Reset(::accept4(fake.Descriptor(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        EXPECT_FALSE(extra.Valid()) << "an attempt before the step, round " << round;
        // Retrying one position by running a whole step would also poll the ready real server, and
        // that poll would show up here.
        EXPECT_EQ(Pending(server.Get()), "") << "a poll for the peer's close, round " << round;
        step();
        EXPECT_EQ(ReadBytes(server.Get(), 7), kQvn2PollFrame);
    }

    // The real server closes: it is connected again at once, alone (the peer's position
    // waits for its step); closing again within that step, it waits for the next.
    UniqueSocket peer = fake.Accept();
    ASSERT_TRUE(peer.Valid());
    // Reading the poll leaves nothing queued for this peer, so whatever Pending finds later was
    // sent because of the real server's close.
    EXPECT_EQ(ReadBytes(peer.Get(), 7), kQvn2PollFrame);
    server.Reset();
    UniqueSocket again = real.Accept();
    ASSERT_TRUE(again.Valid());
    EXPECT_EQ(ReadBytes(again.Get(), 7), kQvn2PollFrame);
    Write(again.Get(), I2Reply("real2", 1));
    ASSERT_TRUE(Pump([&] { return owner.identities.size() == 2; }));
    EXPECT_EQ(Pending(peer.Get()), "") << "the neighbour was polled";
    const int closes = owner.closes;
    // This connection did deliver a list, but the immediate retry for this step was already spent
    // on the one before it.
    again.Reset();
    ASSERT_TRUE(Pump([&] { return owner.closes == closes + 1; }));
    Pump([] { return false; }, 20ms);
    UniqueSocket extra;
    extra.Reset(::accept4(real.Descriptor(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    EXPECT_FALSE(extra.Valid()) << "a second immediate attempt within one step";
    step();
    EXPECT_TRUE(real.Accept().Valid());
}

// A server's reply asks for a password and the owner asks the operator in a dialog, whose
// loop runs while the reply's handler waits under it. Whatever that loop meets (the server
// closes, the client closes its streams as its stop does, the server writes on), the socket
// is neither entered again nor deleted under the handler; what came meanwhile is read after.
TEST_F(ClientSocketTest, ADialogOpenedFromAReplyKeepsItsSocketWhateverItsLoopMeets) {
    enum class During { ServerCloses, StreamsClosed, ServerWritesOn };
    for (const During during : {During::ServerCloses, During::StreamsClosed, During::ServerWritesOn}) {
        const char* what = during == During::ServerCloses    ? "the server closes: "
                           : during == During::StreamsClosed ? "the streams are closed: "
                                                             : "the server writes on: ";
        // A fresh owner for each case starts the counters at zero, and being declared before the
        // sockets it outlives them.
        Owner asked;
        Listener server;
        SNetworkSettings settings;
        settings.servers = {"127.0.0.1:" + std::to_string(server.Port())};
        CClientSockets sockets(asked, settings);
        sockets.CreateSockets();
        sockets.Timer2Step();
        UniqueSocket connection = server.Accept();
        ASSERT_TRUE(connection.Valid()) << what;
        EXPECT_EQ(ReadBytes(connection.Get(), 7), kQvn2PollFrame) << what;
        ASSERT_TRUE(Pump([&] { return sockets.Streams()[0]->IsReady(); })) << what;

        // Counts the handlers now on the stack, and deepest keeps the maximum. A frame handled
        // from within the dialog's loop would raise it to 2.
        int depth = 0;
        int deepest = 0;
        asked.onPasswordRequest = [&] {
            deepest = std::max(deepest, ++depth);
            // Only the first request opens a dialog. The later ones just get recorded, so the
            // chosen event happens once per case.
            if (asked.passwordRequests.size() == 1) {
                switch (during) {
                case During::ServerCloses:
                    connection.Reset();
                    break;
                case During::StreamsClosed:
                    sockets.CloseStreams();
                    break;
                case During::ServerWritesOn:
                    Write(connection.Get(), "qvn2\na\nPC\nVault\r");
                    break;
                }
                // A nested loop serves socket events and timers as a modal dialog does, while the
                // first request's handler is still on the stack. The timer ends it after 300 ms.
                QEventLoop dialog;
                QTimer::singleShot(300, &dialog, &QEventLoop::quit);
                dialog.exec();
            }
            --depth;
        };
        // Two requests in one read: the second is handled after the dialog, by the same socket.
        Write(connection.Get(), "qvn2\na\nPC\nGate\rqvn2\na\nPC\nYard\r");
        // Waits for the first request alone, because the case that closes the streams never brings
        // a second. The fixed wait after it gives the other cases time to deliver theirs.
        ASSERT_TRUE(Pump([&] { return asked.passwordRequests.size() >= 1 && depth == 0; })) << what;
        Pump([] { return false; }, 200ms);
        EXPECT_EQ(deepest, 1) << what << "the socket was entered again";
        switch (during) {
        case During::ServerCloses:
            // Yard had been sent before the server closed, so it is still delivered, and the close
            // is reported once.
            EXPECT_EQ(asked.passwordRequests, (std::vector<std::string>{"PC/Gate", "PC/Yard"})) << what;
            EXPECT_EQ(asked.closes, 1) << what;
            break;
        case During::StreamsClosed:
            // The stop drops the connection: nothing more is read from it.
            EXPECT_EQ(asked.passwordRequests, std::vector<std::string>{"PC/Gate"}) << what;
            EXPECT_TRUE(sockets.Streams().empty()) << what;
            break;
        case During::ServerWritesOn:
            // Vault was written while the dialog was open, but it comes after Yard, which was sent
            // earlier: the order of the stream is kept.
            EXPECT_EQ(asked.passwordRequests, (std::vector<std::string>{"PC/Gate", "PC/Yard", "PC/Vault"})) << what;
            break;
        }
    }
}

TEST_F(ClientSocketTest, OverlongUnframedInputDropsTheConnection) {
    Listener server;
    SNetworkSettings settings;
    settings.servers = {"127.0.0.1:" + std::to_string(server.Port())};
    CClientSockets sockets(owner, settings);
    sockets.CreateSockets();
    sockets.Timer2Step();
    UniqueSocket connection = server.Accept();
    ASSERT_EQ(ReadBytes(connection.Get(), 7), kQvn2PollFrame);
    const std::string junk(8192, 'x');
    // Eight chunks of 8192 make 65536 bytes, exactly the cap on input without a frame end; the
    // ninth goes over it. The loop stops once the close is reported, because a write to the
    // dropped connection would fail.
    for (int i = 0; i < 9 && owner.closes == 0; ++i) {
        Write(connection.Get(), junk);
        Pump([] { return false; }, 20ms);
    }
    ASSERT_TRUE(Pump([&] { return owner.closes == 1; }));
    // Made anew at the next step.
    sockets.Timer2Step();
    UniqueSocket again = server.Accept();
    EXPECT_TRUE(again.Valid());
}

// The fake SOCKS4 proxy answers the client itself after checking the request.
struct ProxyCase {
    const char* name;
    std::string reply;   // what the proxy sends after the request
    // Selects the expectations: a poll and a ready stream, or a dropped descriptor.
    bool granted;
};

TEST_F(ClientSocketTest, Socks4GrantRefusalAndGluedData) {
    // The length is given because the bytes begin with a zero, at which a plain C string would
    // end. In a SOCKS4 reply the second byte holds the verdict: 0x5A grants, 0x5B refuses.
    const std::string grant("\x00\x5A\x00\x00\x00\x00\x00\x00", 8);
    const std::string refuse("\x00\x5B\x00\x00\x00\x00\x00\x00", 8);
    const ProxyCase cases[] = {
        {"grant", grant, true},
        {"glued", grant + I2Reply("glued", 3), true},
        {"refused", refuse, false},
    };
    for (const ProxyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Owner seen;
        Listener proxy;
        SNetworkSettings settings;
        // Nothing needs to listen at this address; it serves to fill in the request that the proxy
        // receives.
        settings.servers = {"127.0.0.1:2221"};
        settings.proxyType = 1;
        settings.proxyAddr = "127.0.0.1:" + std::to_string(proxy.Port());
        CClientSockets sockets(seen, settings);
        sockets.CreateSockets();
        sockets.Timer2Step();
        UniqueSocket connection = proxy.Accept();
        ASSERT_TRUE(connection.Valid());
        // Version 4, command 1 for connect, then the port and address in network order: 0x08AD is
        // 8 * 256 + 173 = 2221, and 7F 00 00 01 is 127.0.0.1. A user id of one byte and its
        // closing zero follow.
        EXPECT_EQ(ReadBytes(connection.Get(), 10), std::string("\x04\x01\x08\xAD\x7F\x00\x00\x01\x49\x00", 10));
        // The reply split over two writes.
        Write(connection.Get(), std::string_view(c.reply).substr(0, 3));
        Pump([] { return false; }, 20ms);
        // The cut after three bytes falls inside the eight-byte reply. In the glued case this
        // write carries the last five of them together with the list behind them.
        Write(connection.Get(), std::string_view(c.reply).substr(3));
        if (c.granted) {
            EXPECT_EQ(ReadBytes(connection.Get(), 7), kQvn2PollFrame);
            EXPECT_TRUE(sockets.Streams()[0]->IsReady());
            // More than eight bytes means a list was glued to the grant. It must reach the frame
            // reader although it came in with the proxy's reply.
            if (c.reply.size() > 8) {
                EXPECT_TRUE(Pump([&] { return seen.devices.size() == 3; }));
            }
            continue;
        }
        ASSERT_TRUE(Pump([&] { return sockets.Streams()[0]->Descriptor() < 0; }));
        EXPECT_FALSE(sockets.Streams()[0]->IsReady());
        // A refusal is not reported as a closed socket, as the stream never became ready.
        EXPECT_EQ(seen.closes, 0);
        // The next step tries again.
        sockets.Timer2Step();
        UniqueSocket again = proxy.Accept();
        EXPECT_TRUE(again.Valid());
    }
}

}  // namespace clientsockettest

namespace clientsockettest {

TEST_F(ClientSocketTest, HostNamesAreResolvedOffTheGuiThread) {
    Listener server;
    SNetworkSettings settings;
    settings.servers = {"localhost:" + std::to_string(server.Port())};
    CClientSockets sockets(owner, settings);
    sockets.CreateSockets();
    sockets.Timer2Step();
    UniqueSocket connection = server.Accept();
    ASSERT_TRUE(connection.Valid());
    EXPECT_EQ(ReadBytes(connection.Get(), 7), kQvn2PollFrame);
}

TEST_F(ClientSocketTest, StalledResolverLeavesTheGuiThreadServing) {
    // Atomic because the resolver sets them on another thread while this one reads them. They are
    // declared outside the block so that they are still alive when the sockets' destruction ends
    // the lookup.
    std::atomic<bool> entered{false};
    std::atomic<bool> stopped{false};
    {
        SNetworkSettings settings;
        settings.servers = {"stalled.invalid"};
        settings.proxyType = 1;
        settings.proxyAddr = "127.0.0.1";
        CClientSockets sockets(owner, settings);
        // Must be installed before the step that starts the lookup. This resolver returns only
        // after its stop event is set, so if it ran on the GUI thread, Timer2Step would never come
        // back.
        sockets.SetResolver([&](const std::string&, std::uint16_t, const Event* stop) -> std::optional<sockaddr_in> {
            entered = true;
            while (!stop->IsSet())
                std::this_thread::sleep_for(1ms);
            stopped = true;
            return std::nullopt;
        });
        sockets.CreateSockets();
        sockets.Timer2Step();
        ASSERT_TRUE(Pump([&] { return entered.load(); }));
        // Events keep flowing, and further steps neither wait nor start a second lookup.
        bool posted = false;
        GuiDispatcher::Post([&] { posted = true; });
        EXPECT_TRUE(Pump([&] { return posted; }, 1000ms));
        sockets.Timer2Step();
        // The lookup is still pending after the second step, and without an address no connecting
        // has begun.
        EXPECT_TRUE(sockets.IsResolving(0));
        EXPECT_FALSE(sockets.Streams()[0]->IsConnecting());
    }
    // Dropping the sockets ends the lookup.
    EXPECT_TRUE(stopped);
}

TEST_F(ClientSocketTest, SilentProxyIsLeftAtTheNextStep) {
    Listener proxy;
    SNetworkSettings settings;
    settings.servers = {"127.0.0.1:2221"};
    settings.proxyType = 1;
    settings.proxyAddr = "127.0.0.1:" + std::to_string(proxy.Port());
    CClientSockets sockets(owner, settings);
    sockets.CreateSockets();
    sockets.Timer2Step();
    UniqueSocket first = proxy.Accept();
    ASSERT_EQ(ReadBytes(first.Get(), 10).size(), 10u);
    Pump([] { return false; }, 50ms);
    // Being connected to the proxy is not enough: the stream is not ready until the proxy has
    // granted the request.
    EXPECT_FALSE(sockets.Streams()[0]->IsReady());
    // With the request still unanswered, this step drops the waiting attempt and makes a new one.
    sockets.Timer2Step();
    UniqueSocket second = proxy.Accept();
    ASSERT_TRUE(second.Valid());
    EXPECT_EQ(ReadBytes(second.Get(), 10).size(), 10u);
    // The first attempt was given up.
    char byte;
    // A result of 0 means the client has closed its end; while the connection is open and silent,
    // recv returns -1 and the pumping goes on.
    EXPECT_TRUE(Pump([&] { return ::recv(first.Get(), &byte, 1, 0) == 0; }));
}

}  // namespace clientsockettest
