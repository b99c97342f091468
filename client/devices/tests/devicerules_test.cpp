// The device control's rules over whole families of inputs, on a manual clock with the
// window, the operator and the sockets faked: one rule for a device by name or label
// against every namesake of a configured server's camera in every state of the server; a
// `q` by its socket's kind; the new senders' merge budget; the remembered camera through
// every path that empties and refills the list.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/devices/tests/devicetesting.h"

namespace devicerulestest {

CClientSocket* const kServer = reinterpret_cast<CClientSocket*>(0x1000);
CClientSocket* const kServerAgain = reinterpret_cast<CClientSocket*>(0x1100);   // after a reconnection
CClientSocket* const kOther = reinterpret_cast<CClientSocket*>(0x2000);
CClientSocket* const kDatagram = reinterpret_cast<CClientSocket*>(0x3000);

constexpr int kCap = 13 * 256 + 259;

class DeviceRules : public ::testing::Test, protected DeviceControlRig {
protected:
    DeviceRules()
    {
        channel.streams = {kServer, kServerAgain, kOther};
        channel.servers = {{kServer, "vm:2221"}, {kServerAgain, "vm:2221"}, {kOther, "other:2221"}};
        window.settings.net.servers = {"vm:2221", "other:2221"};
        control.SetAnnouncementPace(0);
    }

    void Announce(CClientSocket* socket, const sockaddr_in& from, const std::string& identity,
                  const std::string& computer, const std::vector<std::string>& names)
    {
        std::vector<Qvn2Device> list;
        for (const std::string& name : names)
            list.push_back(Qvn2Device{name, kCap});
        control.MergeDeviceList(socket, from, identity, computer, list);
    }

    // The configured server "VM" lists Gate and South.
    void ServerLists(CClientSocket* socket = kServer, const std::string& identity = "vm-1")
    {
        Announce(socket, m_server, identity, "VM", {"Gate", "South"});
    }

    // Its connection closes; its devices go at the step that follows.
    void ServerGoes(CClientSocket* socket = kServer)
    {
        control.OnSocketClosed(socket);
        control.ExpireDevices();
    }

    std::vector<std::string> Labels() const
    {
        std::vector<std::string> labels;
        for (const SDeviceEntry& device : control.List().Devices())
            labels.push_back(DeviceLabel(device));
        return labels;
    }

    // Sockets the frames went to since the last call.
    std::vector<CClientSocket*> TakeSockets()
    {
        std::vector<CClientSocket*> sockets;
        for (const FakeChannel::Sent& sent : channel.sent)
            sockets.push_back(sent.socket);
        channel.sent.clear();
        return sockets;
    }

    const sockaddr_in m_server = PeerAddress("127.0.0.1", 2221);
    const sockaddr_in m_peer = PeerAddress("127.0.0.9", 2222);
};

// Every namesake of the configured camera "Gate" on "VM", in every state of its server,
// looked up the ways the client's parts do: by name (host link, tracking, calibration,
// program steps) and by label (-select, automation, the device menu). No lookup reaches
// the peer, and no frame or hash goes to it; a twin is never listed.
TEST_F(DeviceRules, NoLookupOfAConfiguredCameraReachesANamesakeInAnyStateOfItsServer)
{
    const struct {
        const char* what;
        const char* name;
        const char* computer;
        bool twin;   // read as the server's own camera: never listed
    } variants[] = {
        {"exact", "Gate", "VM", true},          {"other case of the name", "gate", "VM", true},
        {"other case of the computer", "Gate", "vm", true}, {"trailing blank of the name", "Gate ", "VM", true},
        {"trailing blank of the computer", "Gate", "VM  ", true}, {"tab after the name", "GATE\t", "Vm", true},
        {"a different computer", "Gate", "AAA", false},
    };
    enum class EState { Listed, Reconnecting, Restarted };
    const struct {
        const char* what;
        std::function<int(CDeviceControl&)> lookup;
    } paths[] = {
        {"by name", [](CDeviceControl& c) { return c.FindDevice("Gate"); }},
        {"by label", [](CDeviceControl& c) { return c.FindDeviceByLabel("Gate by VM"); }},
    };
    for (const auto& variant : variants)
        for (EState state : {EState::Listed, EState::Reconnecting, EState::Restarted})
            for (bool peerFirst : {false, true}) {
                DeviceControlRig rig;
                rig.channel.streams = {kServer, kServerAgain};
                rig.channel.servers = {{kServer, "vm:2221"}, {kServerAgain, "vm:2221"}};
                rig.window.settings.net.servers = {"vm:2221"};
                rig.control.SetAnnouncementPace(0);
                const auto announce = [&](CClientSocket* socket, const sockaddr_in& from, const char* identity,
                                          const std::string& computer, const std::string& name) {
                    rig.control.MergeDeviceList(socket, from, identity, computer, {Qvn2Device{name, kCap}});
                };
                const auto peer = [&] { announce(kDatagram, m_peer, "peer", variant.computer, variant.name); };
                const std::string label = std::string(variant.what) + ", state " + std::to_string(int(state)) +
                                          (peerFirst ? ", peer first" : ", server first");
                if (peerFirst)
                    peer();
                announce(kServer, m_server, "vm-1", "VM", "Gate");
                if (!peerFirst)
                    peer();
                if (state != EState::Listed) {
                    rig.control.OnSocketClosed(kServer);
                    rig.control.ExpireDevices();
                    peer();   // the peer announces again while the server is away
                }
                if (state == EState::Restarted) {
                    announce(kServerAgain, m_server, "vm-2", "VM", "Gate");
                    peer();
                }
                rig.channel.sent.clear();
                const bool listedPeer = [&] {
                    for (const SDeviceEntry& d : rig.control.List().Devices())
                        if (!d.stream)
                            return true;
                    return false;
                }();
                EXPECT_EQ(listedPeer, !variant.twin) << label;
                for (const auto& path : paths) {
                    const int index = path.lookup(rig.control);
                    if (state == EState::Reconnecting) {
                        EXPECT_EQ(index, -1) << label << ", " << path.what;
                        continue;
                    }
                    ASSERT_GE(index, 0) << label << ", " << path.what;
                    EXPECT_TRUE(rig.control.List()[std::size_t(index)].stream) << label << ", " << path.what;
                    rig.control.SendText("rcvesk\nGate\nGate\n$1$$hash", index);
                    rig.control.SelectDevice(index);
                    rig.control.SendCommandToCurrent(38);
                }
                for (const FakeChannel::Sent& sent : rig.channel.sent)
                    EXPECT_NE(sent.socket, kDatagram) << label << ": " << sent.frame;
                // A namesake that is listed gets no hash, whoever selects it.
                for (std::size_t i = 0; i < rig.control.List().Size(); ++i) {
                    if (!rig.control.List()[i].stream) {
                        EXPECT_FALSE(rig.control.HashMayGo(int(i))) << label;
                    }
                }
            }
}

// The claims outlive the server's connection and its restarts; they go with the server's
// place in the settings.
TEST_F(DeviceRules, AClaimLastsWhileItsServerIsConfigured)
{
    ServerLists();
    ServerGoes();
    Announce(kDatagram, m_peer, "peer", "AAA", {"Gate"});
    EXPECT_EQ(control.FindDevice("Gate"), -1);
    // The options sheet's OK with the same server: still its name.
    control.EmptyDevices();
    Announce(kDatagram, m_peer, "peer", "AAA", {"Gate"});
    EXPECT_EQ(control.FindDevice("Gate"), -1);
    // The server leaves the settings: the peer's camera is the only "Gate" now.
    window.settings.net.servers = {"other:2221"};
    control.EmptyDevices();
    Announce(kDatagram, m_peer, "peer", "AAA", {"Gate"});
    const int found = control.FindDevice("Gate");
    ASSERT_GE(found, 0);
    EXPECT_FALSE(control.List()[std::size_t(found)].stream);
}

// A configured server that renames its cameras at every reply keeps at most twice its
// per-peer cap of claims, and its latest names always among them.
TEST_F(DeviceRules, AServersClaimsAreBounded)
{
    window.settings.net.maxDevicesPerPeer = 10;
    for (int round = 0; round < 50; ++round) {
        std::vector<std::string> names;
        for (int i = 0; i < 10; ++i)
            names.push_back("R" + std::to_string(round) + "-" + std::to_string(i));
        Announce(kServer, m_server, "vm-1", "VM", names);
        EXPECT_LE(control.Claims().Count(), 20u) << round;
        for (const std::string& name : names)
            EXPECT_TRUE(control.Claims().ClaimsName(name)) << name;
    }
}

// A lookup that finds nothing for a claimed name is traced once until the server lists
// it again.
TEST_F(DeviceRules, ALookupOfAClaimedNameWhileItsServerIsAwayIsTracedOnce)
{
    ScopedMarkRecorder marks;
    ServerLists();
    ServerGoes();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(control.FindDevice("Gate"), -1);
    EXPECT_EQ(marks.Count("\"Gate\" of the configured server vm:2221 is not listed now"), 1u);
    ServerLists(kServerAgain, "vm-2");
    EXPECT_GE(control.FindDevice("Gate"), 0);
    ServerGoes(kServerAgain);
    EXPECT_EQ(control.FindDevice("Gate"), -1);
    EXPECT_EQ(marks.Count("\"Gate\" of the configured server"), 2u);
}

// A `q` from the server's address and port: by datagram (anyone can send one) it withdraws
// only datagram devices of that address; on the server's own connection, everything of it.
TEST_F(DeviceRules, AQuitWithdrawsByTheKindOfItsSocket)
{
    const struct {
        const char* what;
        CClientSocket* socket;
        sockaddr_in from;
        std::vector<std::string> left;
    } cases[] = {
        {"datagram from the server's address", kDatagram, PeerAddress("127.0.0.1", 2221),
         {"Gate by VM", "Porch by PEER", "South by VM"}},
        {"datagram from the peer", kDatagram, PeerAddress("127.0.0.9", 2222), {"Gate by VM", "Lobby by SAME", "South by VM"}},
        {"datagram from the peer's host, another port", kDatagram, PeerAddress("127.0.0.9", 2223),
         {"Gate by VM", "Lobby by SAME", "Porch by PEER", "South by VM"}},
        {"the server's own connection", kServer, PeerAddress("127.0.0.1", 2221), {"Porch by PEER"}},
    };
    for (const auto& c : cases) {
        control.EmptyDevices();
        ServerLists();
        Announce(kDatagram, m_peer, "peer", "PEER", {"Porch"});
        // A datagram peer that sends from the server's own address and port.
        Announce(kDatagram, m_server, "same", "SAME", {"Lobby"});
        control.OnServerQuit(c.socket, c.from);
        EXPECT_EQ(Labels(), c.left) << c.what;
    }
}

// New senders share one bucket: a flood from changing addresses is merged at the bucket's
// rate, whatever the number of addresses; a listed datagram server keeps its pace and a
// configured server its replies meanwhile.
TEST_F(DeviceRules, NewSendersShareOneMergeBudget)
{
    ScopedMarkRecorder marks;
    control.SetAnnouncementPace(kAnnouncementPaceMs);
    window.settings.net.maxDevices = 100000;
    // The window's timer 19 as the clock passes.
    std::int64_t dueAt = -1;
    const auto timer = [&] {
        for (;;) {
            if (window.announcementDelayMs >= 0)
                dueAt = clock.NowMs() + window.announcementDelayMs;
            else if (window.announcementDelayMs == -1)
                dueAt = -1;
            window.announcementDelayMs = -2;
            if (dueAt < 0 || clock.NowMs() < dueAt)
                return;
            dueAt = -1;
            control.MergeHeldAnnouncement();
        }
    };
    // A datagram server listed before the flood.
    const sockaddr_in legit = PeerAddress("127.0.0.5", 2222);
    Announce(kDatagram, legit, "legit-1", "LEGIT", {"L0"});
    ASSERT_GE(control.FindDevice("L0"), 0);

    const auto flooder = [](int n) {
        return PeerAddress(("127.1." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250)).c_str(), 40000);
    };
    int sender = 0;
    int legitList = 0;
    for (int second = 0; second < 10; ++second) {
        const std::size_t changesBefore = control.ListChanges();
        const std::size_t dropsBefore = control.BudgetDrops();
        // 100 new senders in this second, each once; the listed datagram server and the
        // configured server change their lists four times meanwhile.
        for (int i = 0; i < 100; ++i, ++sender) {
            clock.Advance(10);
            timer();
            Announce(kDatagram, flooder(sender), "f" + std::to_string(sender), "F" + std::to_string(sender),
                     {"X" + std::to_string(sender)});
            if (i % 25 == 0) {
                Announce(kDatagram, legit, "legit-1", "LEGIT", {"L" + std::to_string(++legitList)});
                Announce(kServer, m_server, "vm-1", "VM", {"Gate", "S" + std::to_string(legitList)});
            }
            timer();
        }
        const std::size_t admitted = 100 - (control.BudgetDrops() - dropsBefore);
        // The first second also spends the burst (less the listed server's first token).
        EXPECT_LE(admitted, std::size_t(second == 0 ? kNewSenderBurst - 1 + kNewSenderMergesPerSecond + 1
                                                    : kNewSenderMergesPerSecond + 1))
            << "second " << second;
        // Besides them: the configured server's four, and the listed server's at most four.
        EXPECT_LE(control.ListChanges() - changesBefore, admitted + 4 + 4) << "second " << second;
        EXPECT_GE(control.FindDevice("S" + std::to_string(legitList)), 0) << "second " << second;
    }
    // The listed server is not starved: its latest list comes within its stretched pace.
    const std::size_t hosts = control.List().DatagramHostCount();
    const std::int64_t stretched = kAnnouncementPaceMs * std::int64_t(hosts) / std::int64_t(kPacedHostsAtFullPace);
    const std::int64_t start = clock.NowMs();
    while (control.FindDevice("L" + std::to_string(legitList)) < 0 && clock.NowMs() - start <= stretched) {
        clock.Advance(10);
        timer();
    }
    EXPECT_GE(control.FindDevice("L" + std::to_string(legitList)), 0) << "after " << clock.NowMs() - start << " ms";
    // One trace for the burst; two steps without drops end it.
    EXPECT_EQ(control.BudgetDropBursts(), 1);
    EXPECT_EQ(marks.Count("announcements from new senders over 8 a second"), 1u);
    control.ExpireDevices();
    control.ExpireDevices();
    for (int i = 0; i < 40; ++i)
        Announce(kDatagram, flooder(5000 + i), "g", "G" + std::to_string(i), {"Y"});
    EXPECT_EQ(control.BudgetDropBursts(), 2);
}

// The bucket itself: a burst, then the rate, whatever the clock does.
TEST(MergeBudget, GivesABurstThenItsRate)
{
    SMergeBudget budget(8, 16);
    std::int64_t now = 5'000'000;
    int taken = 0;
    for (int i = 0; i < 100; ++i)
        taken += budget.Take(now);
    EXPECT_EQ(taken, 16);
    // 125 ms give one token; a step back of the clock gives none.
    EXPECT_FALSE(budget.Take(now + 124));
    EXPECT_TRUE(budget.Take(now + 125));
    EXPECT_FALSE(budget.Take(now - 1000));
    // A day of silence fills the bucket, no more.
    now += 86'400'000;
    taken = 0;
    for (int i = 0; i < 100; ++i)
        taken += budget.Take(now);
    EXPECT_EQ(taken, 16);
    SMergeBudget unbounded(0, 0);
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(unbounded.Take(0));
}

// The remembered camera through every path that empties and refills the list: nothing is
// selected while it is away, no press moves another camera, and it is selected again when
// it comes back, wherever it lands in the list.
TEST_F(DeviceRules, TheRememberedCameraIsSelectedAgainAfterEveryPathThatEmptiesTheList)
{
    const struct {
        const char* what;
        std::function<void()> away;
        std::function<void()> back;
    } paths[] = {
        {"the server's connection closes and it restarts", [&] { ServerGoes(); },
         [&] { ServerLists(kServerAgain, "vm-2"); }},
        {"the server falls silent", [&] {
             clock.Advance(kDeviceSilenceMs + 1);
             control.ExpireDevices();
         },
         [&] { ServerLists(kServer, "vm-1"); }},
        {"the server's own q", [&] { control.OnServerQuit(kServer, m_server); }, [&] { ServerLists(kServer, "vm-1"); }},
        {"a reply of the restarted server without it",
         [&] { Announce(kServerAgain, m_server, "vm-2", "VM", {"Gate"}); }, [&] { ServerLists(kServerAgain, "vm-2"); }},
        {"the options sheet's OK", [&] { control.EmptyDevices(); }, [&] { ServerLists(kServerAgain, "vm-2"); }},
    };
    const struct {
        const char* what;
        std::function<void()> choose;
    } ways[] = {
        {"the combo box", [&] {
             window.selection = 3;   // Alpha, Gate, Porch, South
             control.OnSelchangeDevice();
         }},
        {"-select and automation", [&] { control.SelectDevice(control.FindDeviceByLabel("South by VM")); }},
        {"the host link and programs", [&] { control.SelectDevice(control.FindDevice("South")); }},
    };
    for (const auto& path : paths)
        for (const auto& way : ways) {
            const std::string label = std::string(path.what) + " after choosing by " + way.what;
            control.EmptyDevices();
            ServerLists();
            Announce(kOther, PeerAddress("127.0.0.2", 2221), "o-1", "OTHER", {"Alpha", "Porch"});
            way.choose();
            ASSERT_EQ(control.FindDeviceByLabel(""), control.FindDeviceByLabel("South by VM")) << label;
            path.away();
            EXPECT_LT(window.state.currentDevice, 0) << label;
            EXPECT_EQ(window.selection, -1) << label;
            channel.sent.clear();
            control.StartMove(3);
            control.MovementStep();
            control.StopMove(3);
            EXPECT_TRUE(channel.sent.empty()) << label << ": a press moved " << channel.sent.front().frame;
            // Other cameras come meanwhile: still nothing selected.
            Announce(kDatagram, m_peer, "peer", "PEER", {"Beta"});
            EXPECT_LT(window.state.currentDevice, 0) << label;
            path.back();
            const int south = control.FindDeviceByLabel("South by VM");
            ASSERT_GE(south, 0) << label;
            EXPECT_EQ(window.state.currentDevice, south) << label;
            EXPECT_EQ(window.ComboItemData(window.selection), south) << label;
            control.StartMove(3);
            control.StopMove(3);
            ASSERT_FALSE(channel.sent.empty()) << label;
            EXPECT_NE(channel.sent.front().frame.find("\nSouth\n"), std::string::npos) << label;
        }
}

// Only a first start selects the first item; a camera that never comes back leaves the
// selection empty while others are listed.
TEST_F(DeviceRules, TheFirstItemIsSelectedOnlyAtAFirstStart)
{
    Announce(kOther, PeerAddress("127.0.0.2", 2221), "o-1", "OTHER", {"Porch"});
    EXPECT_EQ(window.state.currentDevice, control.FindDevice("Porch"));
    ServerLists();
    control.SelectDevice(control.FindDevice("South"));
    ServerGoes();
    EXPECT_LT(window.state.currentDevice, 0);
    // The server comes back without South.
    Announce(kServerAgain, m_server, "vm-2", "VM", {"Gate"});
    EXPECT_LT(window.state.currentDevice, 0);
    EXPECT_EQ(window.selection, -1);
    // The operator chooses another: that one is remembered from now on.
    control.SelectDevice(control.FindDevice("Gate"));
    EXPECT_EQ(window.state.currentDevice, control.FindDevice("Gate"));
    ASSERT_TRUE(control.Chosen().has_value());
    EXPECT_EQ(control.Chosen()->name, "Gate");
}

}   // namespace devicerulestest
