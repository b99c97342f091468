// The device list and movement end to end: the main window with its device control
// against the built QVVeyraSrv on loopback, Pelco D domes on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <csignal>
#include <optional>

#include "client/devices/mainwnddevices.h"
#include "client/devices/tests/devicetesting.h"
#include "client/mainwnd/tests/mainwndservertesting.h"
#include "client/registrykey.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "server/protocol/serveridentity.h"
#include "server/shared/accesshash.h"
#include "platform/net/socket.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif

namespace devicesservertest {

using namespace std::chrono_literals;

class DevicesAgainstServer : public GateAndVaultAgainstServer {
protected:
    // The main window with its device control on a manual clock, its questions answered
    // by `ask`.
    struct DevicesWindow {
        explicit DevicesWindow(const DevicesAgainstServer& fixture)
            : window(fixture.WindowEnvironment(clock)), devices(window, clock)
        {
            devices.SetAsk(&ask);
        }
        ManualClock clock;
        CTolvaneCliDlg window;
        CMainWndDevices devices;
        FakeAsk ask;
    };

    // Creates `w` as started on the configuration, shows it and waits until it lists both
    // cameras of `server`.
    void ShowListing(DevicesWindow& w, const ServerProcess& server)
    {
        ASSERT_TRUE(CreateOnConfig(w.window));
        w.window.show();
        ASSERT_TRUE(PumpUntil([&] { return w.window.DeviceCombo()->count() == 2; })) << server.Stderr();
    }

    // Starts the server for a client that also binds on loopback, then the window, listing
    // the server's cameras; `binding` is where the window listens.
    void StartBoundToLoopback(std::unique_ptr<ServerProcess>& server, std::unique_ptr<DevicesWindow>& w,
                              sockaddr_in& binding)
    {
        int port = 0;
        ASSERT_NO_FATAL_FAILURE(StartServerForClient(QVVEYRASRV_PATH, server, port, [](CClientSettings& settings) {
            settings.net.bindings = {"127.0.0.1:0"};
        }));
        w = std::make_unique<DevicesWindow>(*this);
        ASSERT_NO_FATAL_FAILURE(ShowListing(*w, *server));
        ASSERT_EQ(w->window.Sockets()->Datagrams().size(), 1u);
        socklen_t length = sizeof binding;
        ASSERT_EQ(::getsockname(w->window.Sockets()->Datagrams()[0]->Descriptor(),
                                reinterpret_cast<sockaddr*>(&binding), &length),
                  0);
    }
};

TEST_F(DevicesAgainstServer, ListsMovesAsksForThePasswordAndDropsAKilledServer)
{
    std::unique_ptr<ServerProcess> server;
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(StartServerForClient(QVVEYRASRV_PATH, server, port));

    DevicesWindow w(*this);
    w.ask.password = AccessHash("secret");
    ASSERT_NO_FATAL_FAILURE(ShowListing(w, *server));
    CTolvaneCliDlg& window = w.window;
    CMainWndDevices& devices = w.devices;
    FakeAsk& ask = w.ask;
    ManualClock& clock = w.clock;

    // Listed as "<name> by <COMPUTER>", the first one selected.
    const std::string computer = LocalComputerName();
    EXPECT_EQ(devices.Control().FindDeviceByLabel("Gate by " + computer), 0);
    EXPECT_EQ(devices.Control().FindDeviceByLabel("Vault by " + computer), 1);
    EXPECT_EQ(window.DeviceCombo()->itemText(0).toStdString(),
              "Gate by " + computer + " (127.0.0.1:" + std::to_string(port) + ")");
    EXPECT_EQ(window.State().currentDevice, 0);
    EXPECT_TRUE(window.PadHost()->isEnabled());
    GrabToFile(&window, "mainwnd_devices");

    // Right: pan-right bytes at once. The server stops a dome 300 ms after its last frame,
    // so a second of timer-1 steps without a stop on the line shows the repetition.
    window.StartMove(3);
    EXPECT_TRUE(LineSees(1, 0x02));
    for (int step = 0; step < 10; ++step) {
        PumpUntil([] { return false; }, 100ms);
        clock.Advance(250);
        window.Timers().ProcessDue();
        for (const PelcoFrame& frame : LineFrames(0))
            EXPECT_FALSE(frame.address == 1 && frame.command1 == 0 && frame.command2 == 0) << "stopped at step " << step;
    }
    window.StopMove(3);
    EXPECT_TRUE(LineSees(1, 0x00));
    EXPECT_FALSE(window.Timers().IsSet(kTimerMove));

    // The dome with a password answers a; the dialog's hash goes with every later frame.
    devices.Control().SelectDevice(1);
    EXPECT_EQ(window.State().currentDevice, 1);
    window.StartMove(3);
    ASSERT_TRUE(PumpUntil([&] { return !ask.asked.empty(); })) << server->Stderr();
    EXPECT_EQ(ask.asked[0], "request:Password is required to access 'Vault' device on '" + computer + "'.\n127.0.0.1:" +
                                std::to_string(port));
    EXPECT_EQ(devices.Control().AcceptedHash(1).rfind("$1$$", 0), 0u);
    EXPECT_TRUE(window.isEnabled());
    window.StopMove(0);
    LineFrames(200);
    window.StartMove(3);
    EXPECT_TRUE(LineSees(2, 0x02));
    window.StopMove(3);
    EXPECT_TRUE(LineSees(2, 0x00));

    // A killed server: its stream closes and its devices go at the step that follows.
    ASSERT_TRUE(server->Signal(SIGKILL));
    ASSERT_TRUE(server->WaitExit(10000));
    ASSERT_TRUE(PumpUntil([&] { return devices.Control().List().Empty(); }));
    EXPECT_EQ(window.DeviceCombo()->count(), 0);
    EXPECT_EQ(window.State().currentDevice, -1);
    EXPECT_FALSE(window.PadHost()->isEnabled());
    window.ForceClose();
}

// A peer on loopback that speaks to the client's binding by datagrams, as any host that
// reaches the binding can.
// A configured server of the test's own on a loopback listener: it takes the client's
// connection and answers each poll it has read with the reply of the moment. Serve() is one
// step that never blocks; Drop() ends the connection as a server's restart does.
class PollAnsweringServer {
public:
    explicit PollAnsweringServer(std::function<std::string()> reply) : m_reply(std::move(reply))
    {
        EXPECT_EQ(ListenTcp("127.0.0.1", 0, 4, m_listener), 0u);
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(LocalPort(m_listener.Get())); }
    int Answered() const { return m_answered; }

    void Serve()
    {
        if (!m_connection.Valid()) {
            m_connection.Reset(::accept4(m_listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            return;
        }
        char buffer[256];
        for (ssize_t n; (n = ::recv(m_connection.Get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            m_pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t at; (at = m_pending.find("qvn2\ng\r")) != std::string::npos; ++m_answered) {
            m_pending.erase(0, at + 7);
            const std::string reply = m_reply();
            ASSERT_EQ(SendNoSignal(m_connection.Get(), reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
        }
    }

    void Drop()
    {
        m_connection.Reset();
        m_pending.clear();
    }

private:
    std::function<std::string()> m_reply;
    UniqueSocket m_listener;
    UniqueSocket m_connection;
    std::string m_pending;
    int m_answered = 0;
};

class DatagramPeer {
public:
    explicit DatagramPeer(const char* address = "127.0.0.1")
    {
        sockaddr_in local = MakeIPv4Address(*ParseIPv4(address), 0);
        m_socket.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        EXPECT_EQ(::bind(m_socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    }
    void SendTo(const sockaddr_in& to, const std::string& datagram)
    {
        EXPECT_EQ(::sendto(m_socket.Get(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                           sizeof to),
                  static_cast<ssize_t>(datagram.size()));
    }
    // Everything that arrived so far.
    std::vector<std::string> Take()
    {
        std::vector<std::string> got;
        char buffer[2048];
        for (;;) {
            const ssize_t n = ::recv(m_socket.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0)
                return got;
            got.emplace_back(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    UniqueSocket m_socket;
};

TEST_F(DevicesAgainstServer, BindingPeerGetsNoPasswordDialogForAServersCameraAndNoHashForItsOwn)
{
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<DevicesWindow> w;
    sockaddr_in binding{};
    ASSERT_NO_FATAL_FAILURE(StartBoundToLoopback(server, w, binding));
    w->ask.password = AccessHash("secret");
    CTolvaneCliDlg& window = w->window;
    CMainWndDevices& devices = w->devices;
    FakeAsk& ask = w->ask;
    const std::string computer = LocalComputerName();

    // One datagram asks for the password of the server's camera: no dialog.
    DatagramPeer first;
    first.SendTo(binding, "qvn2\na\n" + computer + "\nVault\r");
    first.SendTo(binding, "qvn2\nb\n" + computer + "\nVault\r");
    first.SendTo(binding, "qvn2\nh\r");   // answered once the two before are read
    ASSERT_TRUE(PumpUntil([&] { return !first.Take().empty(); }));
    EXPECT_TRUE(ask.asked.empty());

    // The real server asks on its stream: the operator types the password.
    devices.Control().SelectDevice(1);
    window.StartMove(3);
    ASSERT_TRUE(PumpUntil([&] { return !ask.asked.empty(); })) << server->Stderr();
    window.StopMove(0);
    const SDeviceEntry& vault = devices.Control().List()[static_cast<std::size_t>(devices.Control().FindDevice("Vault"))];
    EXPECT_EQ(ask.asked[0], "request:Password is required to access 'Vault' device on '" + computer + "'.\n" +
                                AddressText(vault.Address()));

    // A second peer announces a device "AAA" and the operator steers it: its frames carry
    // no hash, while the server's cameras keep theirs.
    DatagramPeer second;
    second.SendTo(binding, "qvn2\ni2\nfake-id\nFAKE\nAAA\n259\n\r");
    ASSERT_TRUE(PumpUntil([&] { return devices.Control().FindDevice("AAA") >= 0; }));
    devices.Control().SelectDevice(devices.Control().FindDevice("AAA"));
    window.StartMove(3);
    window.StopMove(3);
    devices.Control().SendCommandToCurrent(38);
    std::vector<std::string> frames;
    ASSERT_TRUE(PumpUntil([&] {
        for (std::string& frame : second.Take())
            frames.push_back(std::move(frame));
        return frames.size() >= 3;
    }));
    for (const std::string& frame : frames) {
        EXPECT_EQ(frame.find("$1$"), std::string::npos) << frame;
        EXPECT_EQ(frame.substr(frame.size() - 2), "\n\r") << frame;   // an empty password field
    }
    EXPECT_EQ(devices.Control().AcceptedHash(devices.Control().FindDevice("AAA")), "");
    EXPECT_EQ(devices.Control().AcceptedHash(devices.Control().FindDevice("Vault")), AccessHash("secret"));
    window.ForceClose();
}

// A peer announces a twin of the server's camera (its name on the server's computer) beside
// a camera of its own, and asks for the twin's password: the twin is not listed, no dialog
// opens, and lookups by label and by name, also with a namesake of another computer listed,
// reach the server's camera.
TEST_F(DevicesAgainstServer, ATwinOfTheServersCameraIsNotListedAndItsLookupsReachTheServer)
{
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<DevicesWindow> w;
    sockaddr_in binding{};
    ASSERT_NO_FATAL_FAILURE(StartBoundToLoopback(server, w, binding));
    w->ask.password = AccessHash("secret");
    CTolvaneCliDlg& window = w->window;
    CMainWndDevices& devices = w->devices;
    const std::string computer = LocalComputerName();

    DatagramPeer twin;
    twin.SendTo(binding, "qvn2\ni2\ntwin-id\n" + computer + "\nGate\n3587\nPorch\n3587\n\r");
    twin.SendTo(binding, "qvn2\na\n" + computer + "\nGate\r");
    twin.SendTo(binding, "qvn2\nb\n" + computer + "\nGate\r");
    DatagramPeer namesake;
    namesake.SendTo(binding, "qvn2\ni2\nzz-id\nZZZ\nGate\n3587\n\r");
    twin.SendTo(binding, "qvn2\nh\r");   // answered once the frames before are read
    namesake.SendTo(binding, "qvn2\nh\r");
    ASSERT_TRUE(PumpUntil([&] { return !twin.Take().empty(); }));
    ASSERT_TRUE(PumpUntil([&] { return !namesake.Take().empty(); }));
    ASSERT_TRUE(PumpUntil([&] { return devices.Control().FindDevice("Porch") >= 0; }));
    // Both peers are one host: the second announcement waits for the host's pace.
    w->clock.Advance(kAnnouncementPaceMs);
    window.Timers().ProcessDue();
    ASSERT_GE(devices.Control().FindDeviceByLabel("Gate by ZZZ"), 0);

    const auto& listed = devices.Control().List().Devices();
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                            [&](const SDeviceEntry& d) { return d.name == "Gate" && d.serverComputer == computer; }),
              1);
    EXPECT_EQ(window.DeviceCombo()->count(), 4);   // Gate, Gate by ZZZ, Porch, Vault
    EXPECT_TRUE(w->ask.asked.empty());
    const int byLabel = devices.Control().FindDeviceByLabel("Gate by " + computer);
    const int byName = devices.Control().FindDevice("Gate");
    ASSERT_GE(byLabel, 0);
    EXPECT_EQ(byName, byLabel);
    EXPECT_TRUE(listed[static_cast<std::size_t>(byName)].stream);

    // A preset recall by name reaches the real dome; the peers receive nothing.
    LineFrames(200);
    devices.Control().SendCommand(3 * 256 + 38, byName);
    EXPECT_TRUE(LineSees(1, 0x07));
    PumpUntil([] { return false; }, 200ms);
    EXPECT_TRUE(twin.Take().empty());
    EXPECT_TRUE(namesake.Take().empty());
    window.ForceClose();
}

// A second configured server on the same host (so of the same computer name), answering
// every poll with one camera: both servers' cameras stay listed through the polls, and the
// list does not change at a poll.
TEST_F(DevicesAgainstServer, TwoConfiguredServersOfOneComputerNameBothStayListed)
{
    // The second server: answers each poll it has read with its list.
    const std::string computer = LocalComputerName();
    PollAnsweringServer second([&computer] { return "qvn2\ni2\nsecond-id\n" + computer + "\nPorch\n3587\n\r"; });
    std::unique_ptr<ServerProcess> server;
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(StartServerForClient(QVVEYRASRV_PATH, server, port, [&](CClientSettings& settings) {
        settings.net.servers.push_back(second.Address());
    }));
    DevicesWindow w(*this);
    CTolvaneCliDlg& window = w.window;
    CMainWndDevices& devices = w.devices;
    ASSERT_TRUE(CreateOnConfig(window));
    window.show();
    const auto serve = [&second] { second.Serve(); };
    const auto listedAll = [&] {
        return devices.Control().FindDevice("Gate") >= 0 && devices.Control().FindDevice("Vault") >= 0 &&
               devices.Control().FindDevice("Porch") >= 0;
    };
    ASSERT_TRUE(PumpUntil([&] {
        serve();
        return listedAll() && second.Answered() > 0;
    })) << server->Stderr();
    int changes = 0;
    QAbstractItemModel* model = window.DeviceCombo()->model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, model, [&] { ++changes; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, model, [&] { ++changes; });
    QObject::connect(model, &QAbstractItemModel::modelReset, model, [&] { ++changes; });

    // Five poll steps, both servers answering each.
    for (int step = 0; step < 5; ++step) {
        const int before = second.Answered();
        w.clock.Advance(5000);
        window.Timers().ProcessDue();
        ASSERT_TRUE(PumpUntil([&] {
            serve();
            return second.Answered() > before;
        })) << "step " << step;
        PumpUntil([] { return false; }, 200ms);   // the real server's reply too
        EXPECT_TRUE(listedAll()) << "step " << step;
    }
    EXPECT_EQ(window.DeviceCombo()->count(), 3);
    EXPECT_EQ(changes, 0) << "the list flipped at a poll";
    window.ForceClose();
}

// A configured server restarts while binding peers (four hosts) keep the list at its total
// cap: its cameras come back with its first reply on the new connection.
TEST_F(DevicesAgainstServer, AConfiguredServersCamerasComeBackAfterARestartWhilePeersFloodAtTheCaps)
{
    // The restarting server: answers each poll on its connection with its cameras.
    std::string identity = "restart-1";
    std::string cameras = "Porch\n3587\n";
    PollAnsweringServer restarting([&] { return "qvn2\ni2\n" + identity + "\nRESTARTING\n" + cameras + "\r"; });
    std::unique_ptr<ServerProcess> server;
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(StartServerForClient(QVVEYRASRV_PATH, server, port, [&](CClientSettings& settings) {
        settings.net.servers.push_back(restarting.Address());
        settings.net.bindings = {"127.0.0.1:0"};
        settings.net.maxDevicesPerPeer = 10;
        settings.net.maxDevices = 30;
    }));
    DevicesWindow w(*this);
    CTolvaneCliDlg& window = w.window;
    CMainWndDevices& devices = w.devices;
    ASSERT_TRUE(CreateOnConfig(window));
    window.show();
    ASSERT_EQ(window.Sockets()->Datagrams().size(), 1u);
    sockaddr_in binding{};
    socklen_t length = sizeof binding;
    ASSERT_EQ(::getsockname(window.Sockets()->Datagrams()[0]->Descriptor(), reinterpret_cast<sockaddr*>(&binding),
                            &length),
              0);

    const auto serve = [&restarting] { restarting.Serve(); };
    ASSERT_TRUE(PumpUntil([&] {
        serve();
        return devices.Control().FindDevice("Gate") >= 0 && devices.Control().FindDevice("Porch") >= 0;
    })) << server->Stderr();

    // Four hosts announce ten devices each, changing names with every round; held ones are
    // merged as the window's timer comes.
    std::vector<std::unique_ptr<DatagramPeer>> peers;
    for (int host = 0; host < 4; ++host)
        peers.push_back(std::make_unique<DatagramPeer>(("127.0.0." + std::to_string(2 + host)).c_str()));
    int round = 0;
    const auto flood = [&] {
        ++round;
        for (std::size_t host = 0; host < peers.size(); ++host) {
            const std::string id = "flood-" + std::to_string(host);
            peers[host]->SendTo(binding, I2Frame(id, "FLOOD" + std::to_string(host), "R" + std::to_string(round) + "-", 10) + "\r");
            peers[host]->SendTo(binding, "qvn2\nh\r");
        }
        for (auto& peer : peers)
            ASSERT_TRUE(PumpUntil([&] { return !peer->Take().empty(); }));
        w.clock.Advance(kAnnouncementPaceMs);
        window.Timers().ProcessDue();
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(flood());
    ASSERT_EQ(devices.Control().List().Size(), 30u);
    EXPECT_GE(devices.Control().FindDevice("Porch"), 0) << "the flood took a configured server's place";

    // The server restarts: its connection closes, its camera goes, the flood takes the room.
    restarting.Drop();
    ASSERT_TRUE(PumpUntil([&] { return devices.Control().FindDevice("Porch") < 0; }));
    ASSERT_NO_FATAL_FAILURE(flood());
    ASSERT_EQ(devices.Control().List().Size(), 30u);

    // Started again with a new identity and one camera more: both listed with its reply.
    identity = "restart-2";
    cameras = "Porch\n3587\nDeck\n3587\n";
    ASSERT_TRUE(PumpUntil([&] {
        serve();
        return devices.Control().FindDevice("Porch") >= 0 && devices.Control().FindDevice("Deck") >= 0;
    })) << "the restarted server's cameras stayed out";
    EXPECT_LE(devices.Control().List().Size(), 30u);
    ASSERT_NO_FATAL_FAILURE(flood());
    EXPECT_GE(devices.Control().FindDevice("Deck"), 0);
    EXPECT_GE(devices.Control().FindDevice("Gate"), 0);
    window.ForceClose();
}

// A peer that announces as fast as it can send: its first announcement is listed at once,
// the rest of the burst costs the list nothing until the sender's pace has passed, when the
// window's timer merges the latest one.
TEST_F(DevicesAgainstServer, AFloodOfAnnouncementsFromOnePeerIsMergedOncePerPaceWithItsLatest)
{
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<DevicesWindow> w;
    sockaddr_in binding{};
    ASSERT_NO_FATAL_FAILURE(StartBoundToLoopback(server, w, binding));
    CTolvaneCliDlg& window = w->window;
    CMainWndDevices& devices = w->devices;
    int changes = 0;
    QAbstractItemModel* model = window.DeviceCombo()->model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, model, [&] { ++changes; });
    QObject::connect(model, &QAbstractItemModel::modelReset, model, [&] { ++changes; });
    const auto announcement = [](const std::string& prefix) { return I2Frame("flood-id", "FLOOD", prefix, 10) + "\r"; };

    DatagramPeer flooder;
    for (int round = 0; round < 10; ++round) {
        // Forty datagrams fit the binding's receive buffer; the poll after them is answered
        // once they are read.
        for (int i = 0; i < 40; ++i)
            flooder.SendTo(binding, announcement(round == 9 && i == 39 ? "Last" : i % 2 == 0 ? "A" : "B"));
        flooder.SendTo(binding, "qvn2\nh\r");
        ASSERT_TRUE(PumpUntil([&] { return !flooder.Take().empty(); }));
    }
    EXPECT_EQ(devices.Control().List().Size(), 12u);
    EXPECT_GE(devices.Control().FindDevice("A0"), 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(devices.Control().HeldAnnouncements(), 1u);
    ASSERT_TRUE(window.Timers().IsSet(kTimerAnnouncements));

    w->clock.Advance(kAnnouncementPaceMs);
    window.Timers().ProcessDue();
    EXPECT_GE(devices.Control().FindDevice("Last9"), 0);
    EXPECT_LT(devices.Control().FindDevice("A0"), 0);
    EXPECT_EQ(devices.Control().List().Size(), 12u);
    EXPECT_EQ(devices.Control().HeldAnnouncements(), 0u);
    EXPECT_FALSE(window.Timers().IsSet(kTimerAnnouncements));
    window.ForceClose();
}

// The pad's corner as the window keeps it between runs (HKEY_LOCAL_MACHINE); nothing when
// it is not stored.
std::optional<QPoint> StoredWindowPosition()
{
    CRegistryKey key;
    DWORD x = 0;
    DWORD y = 0;
    if (!key.Open(HKEY_LOCAL_MACHINE, u"Software\\Quorvel\\Veyra\\Client", false, KEY_READ) ||
        !key.QueryDWORD(u"x", x) || !key.QueryDWORD(u"y", y))
        return std::nullopt;
    return QPoint(static_cast<int>(x), static_cast<int>(y));
}

TEST_F(DevicesAgainstServer, SavingANamedPresetStoresTheWindowPositionAsOnExit)
{
    std::unique_ptr<ServerProcess> server;
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(StartServerForClient(QVVEYRASRV_PATH, server, port));
    DevicesWindow w(*this);
    ASSERT_NO_FATAL_FAILURE(ShowListing(w, *server));
    CTolvaneCliDlg& window = w.window;
    CMainWndDevices& devices = w.devices;
    FakeAsk& ask = w.ask;
    ASSERT_EQ(window.State().currentDevice, devices.Control().FindDeviceByLabel("Gate by " + LocalComputerName()));
    ASSERT_FALSE(StoredWindowPosition().has_value());

    // A named preset: the dome stores it, the name is kept, and the pad's corner is stored.
    window.move(130, 90);
    const QPoint first = window.PadHost()->mapToGlobal(QPoint(0, 0));
    ask.savePreset = std::make_pair(5, std::string("Door"));
    EXPECT_TRUE(devices.Control().OnMenuCommand(ID_SAVE_PRESET));
    EXPECT_TRUE(LineSeesFrame(1, [](const PelcoFrame& f) { return f.command1 == 0 && f.command2 == 0x03; }));
    ASSERT_EQ(window.Settings().presetNames.size(), 1u);
    EXPECT_EQ(window.Settings().presetNames[0].presetName, "Door");
    EXPECT_EQ(StoredWindowPosition(), std::optional<QPoint>(first));

    // An unnamed one stores no position; the exit then stores the window's last place.
    window.move(210, 150);
    const QPoint last = window.PadHost()->mapToGlobal(QPoint(0, 0));
    ASSERT_NE(last, first);
    ask.savePreset = std::make_pair(6, std::string());
    EXPECT_TRUE(devices.Control().OnMenuCommand(ID_SAVE_PRESET));
    EXPECT_TRUE(LineSeesFrame(1, [](const PelcoFrame& f) { return f.command1 == 0 && f.command2 == 0x03; }));
    EXPECT_EQ(StoredWindowPosition(), std::optional<QPoint>(first));
    window.ForceClose();
    EXPECT_EQ(StoredWindowPosition(), std::optional<QPoint>(last));
}

}  // namespace devicesservertest
