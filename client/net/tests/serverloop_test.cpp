// The client's sockets against the built QVVeyraSrv on loopback: a temporary data folder,
// Pelco D cameras on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include "client/net/clientsocket.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "server/shared/passwordscrambler.h"
#include "platform/net/socket.h"
#include "testsupport/ptypair.h"
#include "testsupport/tempdir.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif

namespace serverlooptest {

using namespace std::chrono_literals;

// Creates the process's one QCoreApplication on the first call; later calls find the static
// already set. Qt keeps references to argc and argv for as long as the application lives, so they
// are static too.
void EnsureApp() {
    static int argc = 1;
    static char name[] = "client_net_server_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

// Waits by running the Qt event loop on the calling thread, so that callbacks can change what pred
// looks at; a plain sleep would hold them up. Returns false once the limit has passed.
template <typename P>
bool PumpUntil(P pred, std::chrono::milliseconds limit = 10000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        // Checked after pred, so a condition that comes true in the last round still counts as
        // met.
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Receives the sockets' callbacks and keeps what the tests compare. Text arrives as string views
// and is copied into strings, so that it outlasts the callback.
class Recorder final : public IClientSocketOwner {
public:
    void TouchServerDevices(const sockaddr_in&) override {}
    void MergeDeviceList(CClientSocket*, const sockaddr_in&, std::string_view identity, std::string_view computer,
                         const std::vector<Qvn2Device>& list) override {
        // Appended rather than replaced: the number of entries tells how many device lists have
        // arrived, and the tests wait on that.
        identities.emplace_back(identity);
        computerName = std::string(computer);
        // A new list replaces the old one, so devices and capabilities describe the latest reply
        // and share an index.
        devices.clear();
        for (const Qvn2Device& device : list)
            devices.emplace_back(device.name);
        capabilities.clear();
        for (const Qvn2Device& device : list)
            capabilities.push_back(device.capability);
    }
    void OnServerQuit(CClientSocket*, const sockaddr_in&) override {}
    void OnPasswordRequest(CClientSocket*, const sockaddr_in&, std::string_view computer,
                           std::string_view device) override {
        passwordRequests.push_back(std::string(computer) + "/" + std::string(device));
    }
    void OnDeviceBusy(CClientSocket*, const sockaddr_in&, std::string_view, std::string_view) override {}
    void OnDomePosition(std::string_view, float, float, float, int) override {}
    void OnSocketClosed(CClientSocket*) override { ++closes; }

    std::vector<std::string> identities;
    std::string computerName;
    std::vector<std::string> devices;
    std::vector<int> capabilities;
    std::vector<std::string> passwordRequests;
    int closes = 0;
};

class ClientAgainstServer : public ::testing::Test {
protected:
    // COM1 must lead to the pseudo-terminal before a server starts, because every camera in the
    // configuration names comm='1'.
    void SetUp() override {
        EnsureApp();
        m_env.MapComPort(1, m_pty.SlavePath());
    }

    // cameras Pelco D domes on COM1 (addresses 1..cameras); the first asks for a password.
    void WriteConfig(int cameras, int port) {
        std::string scrambled;
        ASSERT_TRUE(ScramblePassword("secret", kPasswordScrambleRounds, scrambled));
        // Opening truncates, so a second call replaces the configuration. The stream closes when
        // the function ends, which writes the text out before Start runs.
        std::ofstream file(m_env.DataFolder() + "/QVVeyraSrvCfg.xml");
        file << "<?xml version='1.0' encoding='utf-8'?>\n<config xmlns:xpt='urn:quorvel:veyra:xpt'>\n <cams>\n";
        for (int i = 1; i <= cameras; ++i)
            file << "  <item type='cam' camType='13' connection='6' name='Dome" << i
                 << "' comm='1' commSpeed='9600' addr485='" << i << "' userPass='" << (i == 1 ? scrambled : "")
                 << "' adminPass='" << (i == 1 ? scrambled : "")
                 << "' iNetUser='' iNetPass='' releaseTime='30' offTime='300'/>\n";
        file << " </cams>\n <net>\n  <item type='interface' address='127.0.0.1' port='" << port
             << "'/>\n </net>\n</config>\n";
    }

    // Keeps the port the server reports, which matters when the configuration says 0 and the
    // system picks one. ASSERT macros do not compile in a function that returns a value, so the
    // tests check m_port again before they go on.
    std::unique_ptr<ServerProcess> Start() {
        auto server = std::make_unique<ServerProcess>(QVVEYRASRV_PATH);
        EXPECT_TRUE(server->Started());
        m_port = static_cast<std::uint16_t>(server->WaitListening());
        EXPECT_NE(m_port, 0) << server->Stdout() << server->Stderr();
        return server;
    }

    SNetworkSettings Settings() const {
        SNetworkSettings settings;
        settings.servers = {"127.0.0.1:" + std::to_string(m_port)};
        return settings;
    }

    ServerEnvironment m_env;
    PtyPair m_pty;
    std::uint16_t m_port = 0;
    Recorder m_owner;
};

TEST_F(ClientAgainstServer, ConnectsPollsAndFollowsARestart) {
    WriteConfig(2, 0);
    auto server = Start();
    ASSERT_NE(m_port, 0);
    CClientSockets sockets(m_owner, Settings());
    sockets.CreateSockets();
    sockets.Timer2Step();
    ASSERT_TRUE(PumpUntil([&] { return !m_owner.identities.empty(); }));
    EXPECT_EQ(m_owner.devices, (std::vector<std::string>{"Dome1", "Dome2"}));
    // The camType 13 from the configuration enters as 13 * 256 = 3328; with 259 added, both domes
    // must report 3587.
    EXPECT_EQ(m_owner.capabilities, (std::vector<int>{13 * 256 + 259, 13 * 256 + 259}));
    EXPECT_FALSE(m_owner.computerName.empty());

    // d gets h, which the client answers with a poll: a second i2.
    ASSERT_TRUE(sockets.Streams()[0]->SendTo("qvn2\nd\r", sockaddr_in{}));
    ASSERT_TRUE(PumpUntil([&] { return m_owner.identities.size() == 2; }));

    // A wrong password gets a, naming the server's computer.
    ASSERT_TRUE(sockets.Streams()[0]->SendTo("qvn2\nc\nDome1\n38\n$1$$notthepassword\r", sockaddr_in{}));
    ASSERT_TRUE(PumpUntil([&] { return !m_owner.passwordRequests.empty(); }));
    EXPECT_EQ(m_owner.passwordRequests[0], m_owner.computerName + "/Dome1");

    // The server stops: the close reaches the owner and a reconnect is tried at once.
    const std::string firstIdentity = m_owner.identities.front();
    ASSERT_TRUE(server->Signal(SIGTERM));
    ASSERT_TRUE(server->WaitExit(5000));
    ASSERT_TRUE(PumpUntil([&] { return m_owner.closes >= 1; })) << m_owner.closes;
    EXPECT_EQ(m_owner.closes, 1);
    ASSERT_TRUE(sockets.Streams()[0] != nullptr);
    // Either state is right here: the attempt may still be under way, or loopback may have refused
    // it already and left no descriptor.
    EXPECT_TRUE(sockets.Streams()[0]->IsConnecting() || sockets.Streams()[0]->Descriptor() < 0);
    PumpUntil([&] { return !sockets.Streams()[0]->IsConnecting(); }, 2000ms);
    EXPECT_FALSE(sockets.Streams()[0]->IsReady());

    // Restarted on the same port, it is reconnected at the next step with a new identity.
    server.reset();
    // Start overwrites m_port, so the old value is kept. The new configuration names it outright
    // because the client's settings still point there, and port 0 could yield another.
    const std::uint16_t port = m_port;
    WriteConfig(2, port);
    server = Start();
    ASSERT_EQ(m_port, port);
    sockets.Timer2Step();
    // The first connection gave one entry and the poll a second; the third must come from the
    // restarted server.
    ASSERT_TRUE(PumpUntil([&] { return m_owner.identities.size() == 3; }));
    EXPECT_NE(m_owner.identities.back(), firstIdentity);
}

TEST_F(ClientAgainstServer, HundredCamerasArriveWhole) {
    WriteConfig(100, 0);
    auto server = Start();
    ASSERT_NE(m_port, 0);
    CClientSockets sockets(m_owner, Settings());
    sockets.CreateSockets();
    sockets.Timer2Step();
    ASSERT_TRUE(PumpUntil([&] { return !m_owner.identities.empty(); }));
    ASSERT_EQ(m_owner.devices.size(), 100u);
    EXPECT_EQ(m_owner.devices.front(), "Dome1");
    EXPECT_EQ(m_owner.devices.back(), "Dome100");
}

// A loopback port that was free a moment ago, for a daemon that cannot be given port 0.
std::uint16_t FreePort() {
    UniqueSocket probe;
    // Port 0 makes the system choose. The probe is gone once the function returns, so another
    // process can take the port before the daemon does.
    if (ListenTcp("127.0.0.1", 0, 1, probe) != 0)
        return 0;
    return LocalPort(probe.Get());
}

// Tries up to 100 times with 50 ms in between, so a daemon whose port refuses at once gets about 5
// seconds to start listening.
bool Accepting(std::uint16_t port) {
    for (int i = 0; i < 100; ++i) {
        // A fresh socket for each try, since one whose connect failed cannot be relied on for
        // another.
        UniqueSocket socket;
        if (OpenTcpSocket(AF_INET, socket) == 0) {
            const sockaddr_in address = MakeIPv4Address(*ParseIPv4("127.0.0.1"), port);
            if (ConnectWithStop(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address, 1000,
                                nullptr) == 0)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST_F(ClientAgainstServer, ThroughDante) {
    WriteConfig(2, 0);
    auto server = Start();
    ASSERT_NE(m_port, 0);
    TempDir dir;
    // Each round takes a new port and rewrites the configuration, which makes up for a port lost
    // between FreePort and the daemon's bind.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::uint16_t proxyPort = FreePort();
        const std::string config = dir.Path() + "/danted.conf";
        // The temporary stream is destroyed at the end of this statement, so the file is complete
        // before the daemon reads it.
        std::ofstream(config) << "logoutput: stderr\n"
                                 "internal: 127.0.0.1 port = "
                              << proxyPort
                              << "\n"
                                 "external: 127.0.0.1\n"
                                 "clientmethod: none\n"
                                 "socksmethod: none\n"
                                 "client pass {\n from: 127.0.0.0/8 to: 127.0.0.0/8\n}\n"
                                 "socks pass {\n from: 127.0.0.0/8 to: 127.0.0.0/8\n protocol: tcp\n"
                                 " command: connect\n}\n";
        ServerProcess proxy("/usr/sbin/danted", {"-f", config, "-p", dir.Path() + "/danted.pid", "-N", "1"});
        if (!proxy.Started() || !Accepting(proxyPort))
            continue;
        SNetworkSettings settings = Settings();
        settings.proxyType = 1;
        settings.proxyAddr = "127.0.0.1:" + std::to_string(proxyPort);
        CClientSockets sockets(m_owner, settings);
        sockets.CreateSockets();
        sockets.Timer2Step();
        ASSERT_TRUE(PumpUntil([&] { return !m_owner.identities.empty(); })) << proxy.Stderr();
        EXPECT_EQ(m_owner.devices, (std::vector<std::string>{"Dome1", "Dome2"}));
        return;
    }
    // Reached when three rounds brought no proxy that accepts connections. A failure behind a
    // working proxy ends the test earlier and is not retried.
    FAIL() << "danted did not start";
}

}  // namespace serverlooptest
