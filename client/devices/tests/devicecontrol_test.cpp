// The device list, movement, modes, password dialogs and menu commands on a manual clock,
// with the main window, the operator and the sockets faked.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "client/devices/tests/devicetesting.h"
#include "trace/logengine.h"
#include "platform/base/clock.h"

namespace devicecontroltest {

CClientSocket* const kStream1 = reinterpret_cast<CClientSocket*>(0x1000);
CClientSocket* const kStream2 = reinterpret_cast<CClientSocket*>(0x2000);
CClientSocket* const kDatagram = reinterpret_cast<CClientSocket*>(0x3000);

constexpr int kCap = 13 * 256 + 259;   // Pelco D

class DeviceControl : public ::testing::Test, protected DeviceControlRig {
protected:
    DeviceControl()
    {
        channel.streams = {kStream1, kStream2};
        window.settings.powerButtonMode = 0;
        // Every announcement merged as it comes; the pacing has tests of its own.
        control.SetAnnouncementPace(0);
    }

    void Announce(CClientSocket* socket, const sockaddr_in& from, const char* identity, const char* computer,
                  std::vector<std::pair<const char*, int>> devices)
    {
        std::vector<Qvn2Device> list;
        for (const auto& [name, capability] : devices)
            list.push_back(Qvn2Device{name, capability});
        control.MergeDeviceList(socket, from, identity, computer, list);
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const SDeviceEntry& device : control.List().Devices())
            names.push_back(device.name + "@" + device.serverComputer);
        return names;
    }

    std::vector<std::string> TakeFrames()
    {
        std::vector<std::string> frames = channel.Frames();
        channel.sent.clear();
        return frames;
    }

    // One camera "Gate" on server PC1, selected.
    void OneCamera(int capability = kCap)
    {
        Announce(kStream1, m_server1, "id1", "PC1", {{"Gate", capability}});
        ASSERT_EQ(window.state.currentDevice, 0);
        channel.sent.clear();
    }

    const sockaddr_in m_server1 = PeerAddress("127.0.0.1", 2221);
    const sockaddr_in m_server2 = PeerAddress("127.0.0.2", 2221);
};

TEST_F(DeviceControl, SameAnnouncementTwiceLeavesTheComboAlone)
{
    Announce(kStream1, m_server1, "id1", "PC1", {{"Gate", kCap}, {"Door", kCap}});
    EXPECT_EQ(Names(), (std::vector<std::string>{"Door@PC1", "Gate@PC1"}));
    ASSERT_EQ(window.combo.size(), 2u);
    EXPECT_EQ(window.combo[0].first, "Door by PC1 (127.0.0.1:2221)");
    EXPECT_EQ(window.state.currentDevice, 0);   // the first item of a combo that was empty
    EXPECT_TRUE(window.padEnabled);
    window.calls.clear();

    Announce(kStream1, m_server1, "id1", "PC1", {{"Gate", kCap}, {"Door", kCap}});
    EXPECT_TRUE(window.calls.empty());
    // An empty announcement changes nothing either.
    Announce(kStream1, m_server1, "id1", "PC1", {});
    EXPECT_EQ(control.List().Size(), 2u);
    EXPECT_TRUE(window.calls.empty());
    // Empty identity or computer: ignored.
    Announce(kStream1, m_server1, "", "PC1", {{"X", kCap}});
    Announce(kStream1, m_server1, "id9", "", {{"X", kCap}});
    EXPECT_EQ(control.List().Size(), 2u);
}

TEST_F(DeviceControl, ComboEditsOnlyTheItemsOfDevicesThatCameOrWent)
{
    const auto comboMatchesList = [&] {
        const auto& devices = control.List().Devices();
        if (window.combo.size() != devices.size())
            return false;
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (window.combo[i].first != DeviceComboText(devices[i]) || window.combo[i].second != static_cast<int>(i))
                return false;
        return true;
    };
    const auto selectedLabel = [&] {
        const int current = window.state.currentDevice;
        return current < 0 ? std::string() : DeviceLabel(control.List()[static_cast<std::size_t>(current)]);
    };
    std::vector<std::pair<const char*, int>> stream;
    const char* const names[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
    for (const char* name : names)
        stream.emplace_back(name, kCap);
    Announce(kStream1, m_server1, "id1", "PC1", stream);
    window.selection = 5;
    control.OnSelchangeDevice();
    ASSERT_EQ(selectedLabel(), "F by PC1");
    const sockaddr_in peer = PeerAddress("127.0.0.2", 5000);

    const struct {
        const char* what;
        std::function<void()> change;
        std::size_t runs, removed, inserted;
        const char* selected;   // the label selected afterwards; empty: none
    } cases[] = {
        {"two devices come", [&] { Announce(kDatagram, peer, "p", "P2", {{"C2", kCap}, {"G2", kCap}}); }, 2, 0, 2,
         "F by PC1"},
        {"one goes, one comes", [&] { Announce(kDatagram, peer, "p", "P2", {{"C2", kCap}, {"H2", kCap}}); }, 2, 1, 1,
         "F by PC1"},
        // Same name and computer by datagram: a twin of the server's camera is not listed.
        {"a twin", [&] { Announce(kDatagram, PeerAddress("127.0.0.3", 5000), "q", "PC1", {{"F", kCap}}); }, 0, 0, 0,
         "F by PC1"},
        {"the peer withdraws", [&] { control.OnServerQuit(kDatagram, peer); }, 2, 2, 0, "F by PC1"},
        // Names spread over the whole list: one run per gap.
        {"spread names",
         [&] {
             Announce(kDatagram, peer, "p", "P2",
                      {{"A1", kCap}, {"B1", kCap}, {"C1", kCap}, {"D1", kCap}, {"E1", kCap}, {"G1", kCap}});
         },
         6, 0, 6, "F by PC1"},
        // The server restarts with other cameras: the selected device goes; A, B and C keep
        // their items.
        {"the selected one goes",
         [&] { Announce(kStream1, m_server1, "id2", "PC1", {{"A", kCap}, {"B", kCap}, {"C", kCap}, {"K", kCap}}); },
         4, 7, 1, ""},
    };
    for (const auto& c : cases) {
        window.runs.clear();
        c.change();
        std::size_t removed = 0;
        std::size_t inserted = 0;
        for (const SComboRun& run : window.runs) {
            removed += static_cast<std::size_t>(run.removed);
            inserted += run.inserted.size();
        }
        EXPECT_EQ(window.runs.size(), c.runs) << c.what;
        EXPECT_EQ(removed, c.removed) << c.what;
        EXPECT_EQ(inserted, c.inserted) << c.what;
        EXPECT_TRUE(comboMatchesList()) << c.what;
        EXPECT_EQ(selectedLabel(), c.selected) << c.what;
        if (*c.selected) {
            EXPECT_EQ(window.selection, window.state.currentDevice) << c.what;
            EXPECT_EQ(control.List()[static_cast<std::size_t>(window.state.currentDevice)].serverAddress,
                      AddressBytes(m_server1))
                << c.what;
        }
    }
    // A combo emptied elsewhere is filled anew from the list.
    window.combo.clear();
    Announce(kStream2, m_server2, "id2", "PC2", {{"Yard", kCap}});
    EXPECT_TRUE(comboMatchesList());
}

TEST_F(DeviceControl, NewIdentityFromTheSameComputerReplaces)
{
    Announce(kStream1, m_server1, "id1", "PC1", {{"Gate", kCap}, {"Yard", kCap}});
    window.selection = 1;   // "Yard" chosen
    control.OnSelchangeDevice();
    Announce(kStream1, m_server1, "id2", "PC1", {{"Gate", kCap}, {"Yard", kCap}, {"Door", kCap}});
    EXPECT_EQ(Names(), (std::vector<std::string>{"Door@PC1", "Gate@PC1", "Yard@PC1"}));
    for (const SDeviceEntry& device : control.List().Devices())
        EXPECT_EQ(device.serverIdentity, "id2");
    // The selection follows its device.
    EXPECT_EQ(window.state.currentDevice, 2);
}

TEST_F(DeviceControl, TwoComputersOfferingOneNameGiveTwoItemsOrderedByComputer)
{
    Announce(kStream2, m_server2, "idB", "pc-b", {{"Gate", kCap}});
    Announce(kStream1, m_server1, "idA", "PC-A", {{"Gate", kCap}});
    EXPECT_EQ(Names(), (std::vector<std::string>{"Gate@PC-A", "Gate@pc-b"}));
    EXPECT_EQ(window.combo.size(), 2u);
    EXPECT_EQ(control.FindDevice("Gate"), 1);
    EXPECT_EQ(control.FindDevice("gate"), -1);
    EXPECT_EQ(control.FindDeviceByLabel("Gate by PC-A"), 0);
    EXPECT_EQ(control.FindDeviceByLabel(""), window.state.currentDevice);
}

TEST_F(DeviceControl, RepeatedNamesCannotHideANewDevice)
{
    Announce(kStream1, m_server1, "id1", "PC1", {{"A", kCap}, {"A", kCap}});
    Announce(kStream1, m_server1, "id1", "PC1", {{"A", kCap}, {"B", kCap}});
    EXPECT_EQ(Names(), (std::vector<std::string>{"A@PC1", "B@PC1"}));
}

TEST_F(DeviceControl, DatagramAnnouncementDoesNotTakeAStreamServersDevices)
{
    Announce(kStream1, m_server1, "id1", "PC1", {{"Gate", kCap}});
    // Any host can send a datagram naming the server's computer.
    Announce(kDatagram, PeerAddress("127.0.0.9", 2222), "forged", "PC1", {{"Trap", kCap}});
    EXPECT_EQ(Names(), (std::vector<std::string>{"Gate@PC1", "Trap@PC1"}));
    // The server's own stream announcement replaces what the datagram brought.
    Announce(kStream1, m_server1, "id2", "PC1", {{"Gate", kCap}, {"Door", kCap}});
    EXPECT_EQ(Names(), (std::vector<std::string>{"Door@PC1", "Gate@PC1"}));
}

TEST_F(DeviceControl, AHeldMoveGoesOnWhileOtherDevicesComeAndGoAndItsStopGoesToItsDevice)
{
    window.settings.access.control = 1;
    OneCamera();
    Announce(kStream2, m_server2, "id2", "PC2", {{"Yard", kCap}});
    window.selection = 0;
    control.StartMove(3);
    ASSERT_NE(window.state.heldKeyBits, 0u);
    channel.sent.clear();
    const auto onlyFrame = [&](char verb) {
        EXPECT_EQ(channel.sent.size(), 1u);
        if (channel.sent.size() != 1)
            return;
        EXPECT_EQ(channel.sent[0].socket, kStream1);
        EXPECT_EQ(channel.sent[0].frame.substr(0, 6), std::string("qvn2\n") + verb);
        EXPECT_NE(channel.sent[0].frame.find("\nGate\n"), std::string::npos) << channel.sent[0].frame;
        channel.sent.clear();
    };

    // A peer's camera sorts in front of Gate: Gate's index moves, its move goes on.
    Announce(kDatagram, PeerAddress("127.0.0.9", 5000), "p", "PEER", {{"Aardvark", kCap}});
    EXPECT_TRUE(channel.sent.empty());
    EXPECT_NE(window.state.heldKeyBits, 0u);
    EXPECT_EQ(control.List()[static_cast<std::size_t>(window.state.currentDevice)].name, "Gate");
    control.MovementStep();
    onlyFrame('n');

    // Gate's server lists it no more: the stop goes to Gate on its own connection, not to the
    // device that now has its index, and the pad is released.
    window.calls.clear();
    Announce(kStream1, m_server1, "id1", "PC1", {{"Hall", kCap}});
    onlyFrame('f');
    EXPECT_EQ(window.state.heldKeyBits, 0u);
    EXPECT_NE(std::find(window.calls.begin(), window.calls.end(), "ReleasePadButton"), window.calls.end());
}

TEST_F(DeviceControl, KeyHeldMovesFollowTheirDevicesThroughListChanges)
{
    OneCamera();
    Announce(kStream2, m_server2, "id2", "PC2", {{"Yard", kCap}});
    // A key console holds Gate and Yard moving, as its dispatcher records them.
    window.state.keyHeld = {{control.FindDevice("Gate"), 2}, {control.FindDevice("Yard"), 8}};
    const auto framesTo = [&](const char* name) {
        std::vector<std::string> frames;
        for (const FakeChannel::Sent& sent : channel.sent)
            if (sent.frame.find(std::string("\n") + name + "\n") != std::string::npos)
                frames.push_back(sent.frame.substr(0, 6));
        return frames;
    };

    // A peer's camera sorts in front of both: the moves go on at the new indexes.
    Announce(kDatagram, PeerAddress("127.0.0.9", 5000), "p", "PEER", {{"Aardvark", kCap}});
    EXPECT_TRUE(channel.sent.empty());
    ASSERT_EQ(window.state.keyHeld.size(), 2u);
    EXPECT_EQ(window.state.keyHeld[0].device, control.FindDevice("Gate"));
    EXPECT_EQ(window.state.keyHeld[1].device, control.FindDevice("Yard"));

    // Gate's server lists it no more: only Gate's move ends, its stop sent to Gate.
    Announce(kStream1, m_server1, "id1", "PC1", {{"Hall", kCap}});
    EXPECT_EQ(framesTo("Gate"), (std::vector<std::string>{"qvn2\nf"}));
    EXPECT_TRUE(framesTo("Hall").empty());
    ASSERT_EQ(window.state.keyHeld.size(), 1u);
    EXPECT_EQ(window.state.keyHeld[0].device, control.FindDevice("Yard"));
    channel.sent.clear();

    // Silent devices expire: Yard's move follows it while it is heard, then ends with it.
    clock.Advance(10'000);
    control.TouchServerDevices(m_server2);
    clock.Advance(6'000);
    control.ExpireDevices();
    EXPECT_TRUE(channel.sent.empty());
    EXPECT_EQ(window.state.keyHeld[0].device, control.FindDevice("Yard"));
    clock.Advance(10'000);
    control.ExpireDevices();
    EXPECT_EQ(framesTo("Yard").size(), 1u);
    EXPECT_TRUE(window.state.keyHeld.empty());
}

TEST_F(DeviceControl, SilentDevicesExpireAfter15Seconds)
{
    OneCamera();
    Announce(kStream2, m_server2, "id2", "PC2", {{"Yard", kCap}});
    clock.Advance(10'000);
    control.TouchServerDevices(m_server2);
    clock.Advance(5'000);
    control.ExpireDevices();
    EXPECT_EQ(control.List().Size(), 2u);   // exactly 15 s: still there
    clock.Advance(1);
    control.ExpireDevices();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Yard@PC2"}));
    EXPECT_EQ(window.combo.size(), 1u);

    // A closed stream's devices go at the next expiry, whatever their age.
    control.OnSocketClosed(kStream2);
    control.ExpireDevices();
    EXPECT_TRUE(control.List().Empty());
    EXPECT_EQ(window.state.currentDevice, -1);
    EXPECT_FALSE(window.padEnabled);
}

TEST_F(DeviceControl, ServerQuitDropsItsDevicesAndEndsKeyMoves)
{
    OneCamera();
    Announce(kStream2, m_server2, "id2", "PC2", {{"Yard", kCap}});
    window.state.keyHeld = {{0, 12}};
    control.OnServerQuit(kStream1, m_server1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Yard@PC2"}));
    ASSERT_EQ(channel.sent.size(), 1u);
    EXPECT_EQ(channel.sent[0].frame, "qvn2\nf1000000\nGate\n12\n50\n50\n\r");
    EXPECT_TRUE(window.state.keyHeld.empty());
}

TEST_F(DeviceControl, UpThenRightThenReleases)
{
    OneCamera();
    window.selection = 0;
    control.StartMove(1);
    control.StartMove(3);
    control.MovementStep();
    control.StopMove(1);
    control.MovementStep();
    control.StopMove(3);
    control.MovementStep();   // nothing held: nothing sent
    EXPECT_EQ(TakeFrames(), (std::vector<std::string>{
                                "qvn2\nn1000000\nGate\n1\n50\n50\n\r",
                                "qvn2\nn1000000\nGate\n3\n50\n50\n\r",
                                "qvn2\nn1000000\nGate\n3\n50\n50\n\r",
                                "qvn2\nf1000000\nGate\n1\n\r",
                                "qvn2\nn1000000\nGate\n2\n50\n50\n\r",
                                "qvn2\nf1000000\nGate\n2\n\r",
                            }));
    EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "KillMoveTimer"), 1);
    EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "ReleasePadButton"), 1);
    EXPECT_FALSE(window.state.reentrancyGuard);
}

TEST_F(DeviceControl, ModifiersChooseTheSpeedPairAtEachFrame)
{
    OneCamera();
    window.selection = 0;
    control.StartMove(3);
    window.ctrl = true;
    control.MovementStep();
    window.shift = true;
    control.MovementStep();
    window.ctrl = false;
    control.MovementStep();
    window.state.speedOverride = true;
    window.state.overridePanSpeed = 7;
    window.state.overrideTiltSpeed = 8;
    control.MovementStep();
    window.state.cameraMenuMode = true;
    control.MovementStep();
    window.state.joystickMove = true;
    window.state.joystickPan = -30;
    window.state.joystickTilt = 40;
    control.MovementStep();
    const auto frames = TakeFrames();
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_EQ(frames[1], "qvn2\nn1000000\nGate\n2\n75\n75\n\r");
    EXPECT_EQ(frames[2], "qvn2\nn1000000\nGate\n2\n100\n100\n\r");
    EXPECT_EQ(frames[3], "qvn2\nn1000000\nGate\n2\n25\n25\n\r");
    EXPECT_EQ(frames[4], "qvn2\nn1000000\nGate\n2\n7\n8\n\r");
    EXPECT_EQ(frames[5], "qvn2\nn1000000\nGate\n2\n50\n50\n\r");
    EXPECT_EQ(frames[6], "qvn2\nj1000000\nGate\n-30\n40\n\r");
}

TEST_F(DeviceControl, MoveNeedsTheControlRightAndASelection)
{
    OneCamera();
    window.selection = -1;
    control.StartMove(1);
    window.selection = 0;
    window.settings.access.control = 0;
    control.StartMove(1);
    EXPECT_TRUE(channel.sent.empty());
    window.state.adminMode = true;
    control.StartMove(1);
    EXPECT_EQ(channel.sent.size(), 1u);
    // Light toggles tracking and sends nothing.
    channel.sent.clear();
    control.StartMove(13);
    EXPECT_TRUE(window.state.tracking);
    EXPECT_TRUE(channel.sent.empty());
}

TEST_F(DeviceControl, PowerButtonModeOneAlternatesAndADeviceChangeSwitchesTheOldOneOff)
{
    Announce(kStream1, m_server1, "id1", "PC1", {{"Gate", kCap}, {"Yard", kCap}});
    window.settings.powerButtonMode = 1;
    window.selection = 0;
    channel.sent.clear();
    control.StartMove(14);
    control.StartMove(14);
    control.StartMove(14);
    window.selection = 1;
    control.OnSelchangeDevice();
    EXPECT_EQ(TakeFrames(), (std::vector<std::string>{"qvn2\nc\nGate\n368\n\r", "qvn2\nc\nGate\n112\n\r",
                                                      "qvn2\nc\nGate\n368\n\r", "qvn2\nc\nGate\n112\n\r"}));
    EXPECT_EQ(window.state.currentDevice, 1);
    EXPECT_FALSE(window.power);
    // In other modes the power bit moves like a direction.
    window.settings.powerButtonMode = 0;
    control.StartMove(14);
    EXPECT_EQ(TakeFrames(), (std::vector<std::string>{"qvn2\nn1000000\nYard\n512\n50\n50\n\r"}));
}

TEST_F(DeviceControl, AcceptedHashGoesOnlyToTheServerThatAskedForIt)
{
    OneCamera();
    Announce(kStream2, m_server2, "id2", "PC2", {{"Yard", kCap}});
    Announce(kStream1, m_server1, "id1", "PC1", {{"Gate", kCap}, {"Door", kCap}});
    ASSERT_EQ(Names(), (std::vector<std::string>{"Door@PC1", "Gate@PC1", "Yard@PC2"}));
    window.selection = 1;
    window.state.currentDevice = 1;
    ask.password = "$1$$hash";
    control.OnPasswordRequest(kStream1, m_server1, "PC1", "Gate");
    ASSERT_EQ(ask.asked.size(), 1u);
    // String 104 as it stands, then the address the request came from on a line of its own.
    EXPECT_EQ(ask.asked[0], "request:Password is required to access 'Gate' device on 'PC1'.\n127.0.0.1:2221");
    EXPECT_EQ(control.AcceptedHash(1), "$1$$hash");
    channel.sent.clear();
    // Every device of that server carries it, the other server's none, in every frame kind.
    control.SendCommand(38, 0);
    control.SendCommand(38, 1);
    control.SendCommand(38, 2);
    control.SendText("rcvesk\nYard\nreq", 2);
    control.SendPosition(2, 1, 2, 3);
    EXPECT_EQ(TakeFrames(), (std::vector<std::string>{"qvn2\nc\nDoor\n38\n$1$$hash\r", "qvn2\nc\nGate\n38\n$1$$hash\r",
                                                      "qvn2\nc\nYard\n38\n\r", "qvn2\nrcvesk\nYard\nreq\n\r",
                                                      "qvn2\npvesk\nYard\n1.00:2.00:3.00\n\r"}));
    // A calibration's own hash comes first; an explicit one is used as given.
    window.calibration = "$1$$dome";
    control.SendCommand(38, 1);
    control.SendCommandWithPassword(41, 1, "$1$$home");
    EXPECT_EQ(TakeFrames(), (std::vector<std::string>{"qvn2\nc\nGate\n38\n$1$$dome\r", "qvn2\nc\nGate\n41\n$1$$home\r"}));
    window.calibration.reset();

    // The second server's own request keeps its own hash; the first keeps its.
    ask.password = "$1$$yard";
    control.OnDeviceBusy(kStream2, m_server2, "PC2", "Yard");
    EXPECT_EQ(control.AcceptedHash(2), "$1$$yard");
    EXPECT_EQ(control.AcceptedHash(1), "$1$$hash");

    // The same server started anew (a new identity) has not been given a password.
    Announce(kStream1, m_server1, "id1b", "PC1", {{"Gate", kCap}, {"Door", kCap}, {"Pool", kCap}});
    EXPECT_EQ(control.AcceptedHash(control.FindDevice("Gate")), "");
    Announce(kStream1, m_server1, "id1", "PC1", {{"Gate", kCap}, {"Door", kCap}, {"Pool", kCap}, {"Well", kCap}});
    ASSERT_EQ(control.FindDevice("Gate"), 1);
    EXPECT_EQ(control.AcceptedHash(1), "$1$$hash");

    // An empty password in the busy dialog clears the server's hash; Cancel keeps it.
    ask.password = "";
    control.OnDeviceBusy(kStream1, m_server1, "PC1", "Gate");
    EXPECT_EQ(control.AcceptedHash(1), "");
    control.AcceptHash(1, "$1$$kept");
    ask.password.reset();
    control.OnDeviceBusy(kStream1, m_server1, "PC1", "Gate");
    EXPECT_EQ(control.AcceptedHash(1), "$1$$kept");
}

TEST_F(DeviceControl, OnlyTheAnnouncingPeerMayAskForADevicesPassword)
{
    OneCamera();
    // A datagram peer announces a camera of its own.
    const sockaddr_in peer = PeerAddress("127.0.0.9", 40000);
    Announce(kDatagram, peer, "fake", "EVIL", {{"AAA", -1}});
    ask.password = "$1$$typed";
    const struct {
        const char* what;
        CClientSocket* socket;
        sockaddr_in from;
        const char* computer;
        const char* device;
    } refused[] = {
        {"datagram about a stream server's camera", kDatagram, peer, "PC1", "Gate"},
        {"datagram from the server's own address", kDatagram, PeerAddress("127.0.0.1", 2221), "PC1", "Gate"},
        {"another stream about the camera", kStream2, m_server2, "PC1", "Gate"},
        {"the stream about the peer's camera", kStream1, m_server1, "EVIL", "AAA"},
        {"another datagram peer about the peer's camera", kDatagram, PeerAddress("127.0.0.9", 40001), "EVIL", "AAA"},
        {"a camera nobody announced", kStream1, m_server1, "PC1", "Nowhere"},
        {"the right camera on another computer", kStream1, m_server1, "PC9", "Gate"},
    };
    for (const auto& c : refused) {
        control.OnPasswordRequest(c.socket, c.from, c.computer, c.device);
        control.OnDeviceBusy(c.socket, c.from, c.computer, c.device);
        EXPECT_TRUE(ask.asked.empty()) << c.what;
        ask.asked.clear();
    }
    // The peer may ask about its own camera; the hash is its server's alone.
    control.OnPasswordRequest(kDatagram, peer, "EVIL", "AAA");
    ASSERT_EQ(ask.asked.size(), 1u);
    const int aaa = control.FindDevice("AAA");
    const int gate = control.FindDevice("Gate");
    EXPECT_EQ(control.AcceptedHash(aaa), "$1$$typed");
    EXPECT_EQ(control.AcceptedHash(gate), "");
}

TEST_F(DeviceControl, PasswordDialogsAskOnlyWhenTheyMay)
{
    OneCamera();
    window.enabled = false;
    control.OnPasswordRequest(kStream1, m_server1, "PC1", "Gate");
    control.OnDeviceBusy(kStream1, m_server1, "PC1", "Gate");
    window.enabled = true;
    window.state.tracking = true;
    control.OnPasswordRequest(kStream1, m_server1, "PC1", "Gate");
    EXPECT_TRUE(ask.asked.empty());
    // Names are arguments, never formats.
    Announce(kStream2, m_server2, "id2", "%s%s", {{"%2 %n", kCap}});
    control.OnDeviceBusy(kStream2, m_server2, "%s%s", "%2 %n");
    ASSERT_EQ(ask.asked.size(), 1u);
    EXPECT_EQ(ask.asked[0], "busy:Device %2 %n on computer %s%s is used by another user. Please, retry later or enter "
                            "the password to access the device.\n127.0.0.2:2221");
}

TEST_F(DeviceControl, AnnouncementFloodIsCappedPerSenderAndInTotalAndTracedOncePerBurst)
{
    ScopedMarkRecorder trace;
    OneCamera();
    const auto feed = [&](CClientSocket* socket, const sockaddr_in& from, const std::string& frame) {
        bool answerPoll = false;
        EXPECT_TRUE(ReadQvn2Reply(frame, socket, from, control, answerPoll));
    };
    const auto fromPeer = [&](const sockaddr_in& peer) {
        const auto address = AddressBytes(peer);
        return std::count_if(control.List().Devices().begin(), control.List().Devices().end(),
                             [&](const SDeviceEntry& device) { return device.serverAddress == address; });
    };
    // One peer: 20,000 devices in one reply, then more under other identities.
    const sockaddr_in flooder = PeerAddress("127.0.0.10", 40000);
    feed(kDatagram, flooder, I2Frame("f0", "F0", "A", 20000));
    EXPECT_EQ(fromPeer(flooder), 1000);
    EXPECT_EQ(control.List().Size(), 1001u);
    feed(kDatagram, flooder, I2Frame("f1", "F1", "B", 500));
    EXPECT_EQ(fromPeer(flooder), 1000);
    // The same reply again changes nothing (its first 1,000 are listed unchanged).
    window.calls.clear();
    feed(kDatagram, flooder, I2Frame("f0", "F0", "A", 20000));
    EXPECT_TRUE(window.calls.empty());

    // Nineteen more peers: the total stops at 10,000, the stream server's camera kept.
    for (int peer = 1; peer < 20; ++peer)
        feed(kDatagram, PeerAddress(("127.0.0." + std::to_string(10 + peer)).c_str(), 40000),
             I2Frame("p" + std::to_string(peer), "P" + std::to_string(peer), "C" + std::to_string(peer) + "-", 1000));
    EXPECT_EQ(control.List().Size(), 10000u);
    EXPECT_EQ(window.combo.size(), 10000u);
    EXPECT_GE(control.FindDevice("Gate"), 0);
    // At the cap a new peer's announcement leaves the list and the combo alone.
    window.calls.clear();
    feed(kDatagram, PeerAddress("127.0.0.99", 40000), I2Frame("late", "LATE", "L", 10));
    EXPECT_TRUE(window.calls.empty());
    EXPECT_LT(control.FindDevice("L0"), 0);

    // The whole flood was one burst: traced once.
    EXPECT_EQ(control.DropBursts(), 1);
    EXPECT_EQ(trace.Count("device caps"), 1u);
    // A step with drops keeps the burst; a quiet step ends it; the next drop is a new one.
    control.ExpireDevices();
    feed(kDatagram, flooder, I2Frame("f2", "F2", "D", 1));
    EXPECT_EQ(control.DropBursts(), 1);
    control.ExpireDevices();
    control.ExpireDevices();
    feed(kDatagram, flooder, I2Frame("f3", "F3", "E", 1));
    EXPECT_EQ(control.DropBursts(), 2);
    EXPECT_EQ(trace.Count("device caps"), 2u);

    // Caps from the settings; the stream server's reply is capped like any other.
    window.settings.net.maxDevicesPerPeer = 2;
    control.EmptyDevices();
    feed(kStream1, m_server1, I2Frame("id1", "PC1", "S", 5));
    EXPECT_EQ(control.List().Size(), 2u);
}

TEST_F(DeviceControl, ATwinOfAConfiguredServersCameraIsNeitherListedNorAskedNorLookedUp)
{
    ScopedMarkRecorder trace;
    Announce(kStream1, m_server1, "id1", "VM", {{"Gate", kCap}, {"Door", kCap}});
    const sockaddr_in peer = PeerAddress("127.0.0.9", 40000);
    // The peer announces the server's Gate beside a camera of its own on the same computer,
    // and a Gate of another computer.
    for (int again = 0; again < 3; ++again) {
        Announce(kDatagram, peer, "fake", "VM", {{"Gate", kCap}, {"Porch", kCap}});
        Announce(kDatagram, PeerAddress("127.0.0.9", 40001), "fake2", "ZZZ", {{"Gate", kCap}});
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"Door@VM", "Gate@VM", "Gate@ZZZ", "Porch@VM"}));
    EXPECT_EQ(trace.Count("a configured server lists"), 1u) << "once per sender";
    Announce(kDatagram, PeerAddress("127.0.0.8", 40000), "fake3", "VM", {{"Door", kCap}});
    EXPECT_EQ(trace.Count("a configured server lists"), 2u);

    // The twin's own password request opens nothing; lookups by label and by name reach the
    // server's camera, also where a datagram namesake sorts after it.
    ask.password = "$1$$real";
    control.OnPasswordRequest(kDatagram, peer, "VM", "Gate");
    control.OnDeviceBusy(kDatagram, peer, "VM", "Gate");
    EXPECT_TRUE(ask.asked.empty());
    const int gate = control.FindDeviceByLabel("Gate by VM");
    ASSERT_GE(gate, 0);
    EXPECT_TRUE(control.List()[static_cast<std::size_t>(gate)].stream);
    EXPECT_EQ(control.FindDevice("Gate"), gate);
    // A name that no configured server lists is found among the datagram devices.
    EXPECT_EQ(control.List()[static_cast<std::size_t>(control.FindDevice("Porch"))].serverComputer, "VM");

    // A hash never goes over a datagram for a name that a configured server lists: not the
    // calibration's, not an explicit one.
    const int namesake = control.FindDeviceByLabel("Gate by ZZZ");
    ASSERT_GE(namesake, 0);
    channel.sent.clear();
    window.calibration = "$1$$dome";
    control.SendCommand(38, namesake);
    window.calibration.reset();
    control.SendCommandWithPassword(41, namesake, "$1$$home");
    control.SendCommandWithPassword(41, gate, "$1$$home");
    EXPECT_EQ(TakeFrames(), (std::vector<std::string>{"qvn2\nc\nGate\n38\n\r", "qvn2\nc\nGate\n41\n\r",
                                                      "qvn2\nc\nGate\n41\n$1$$home\r"}));

    // The server found by datagram first, then on its stream, is listed once.
    control.EmptyDevices();
    Announce(kDatagram, m_server2, "id2", "PC2", {{"Yard", kCap}});
    Announce(kStream2, m_server2, "id2", "PC2", {{"Yard", kCap}});
    Announce(kDatagram, m_server2, "id2", "PC2", {{"Yard", kCap}});
    ASSERT_EQ(Names(), (std::vector<std::string>{"Yard@PC2"}));
    EXPECT_TRUE(control.List()[0].stream);
}

TEST_F(DeviceControl, TwoConfiguredServersWithOneComputerNameAreKeptApart)
{
    Announce(kStream1, m_server1, "id1", "PC", {{"Gate", kCap}});
    Announce(kStream2, m_server2, "id2", "PC", {{"Yard", kCap}});
    window.calls.clear();
    for (int poll = 0; poll < 3; ++poll) {
        Announce(kStream1, m_server1, "id1", "PC", {{"Gate", kCap}});
        Announce(kStream2, m_server2, "id2", "PC", {{"Yard", kCap}});
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"Gate@PC", "Yard@PC"}));
    EXPECT_TRUE(window.calls.empty()) << "the list flipped";
    // A datagram device with that computer still goes at a stream reply of it.
    Announce(kDatagram, PeerAddress("127.0.0.9", 40000), "p", "PC", {{"Porch", kCap}});
    Announce(kStream1, m_server1, "id1", "PC", {{"Gate", kCap}, {"Well", kCap}});
    EXPECT_EQ(Names(), (std::vector<std::string>{"Gate@PC", "Well@PC", "Yard@PC"}));
    // A new identity at the same address and port replaces the old one, whatever socket it
    // came on.
    Announce(kStream1, m_server2, "id2b", "PC", {{"Pool", kCap}});
    EXPECT_EQ(Names(), (std::vector<std::string>{"Pool@PC"}));
}

TEST_F(DeviceControl, AConfiguredServerKeepsItsPlaceAtTheCapsAndAPeersCapCountsItsHost)
{
    window.settings.net.maxDevicesPerPeer = 5;
    window.settings.net.maxDevices = 12;
    // One host from many source ports: five devices in all, whatever the port.
    for (int port = 0; port < 4; ++port)
        Announce(kDatagram, PeerAddress("127.0.0.10", static_cast<std::uint16_t>(40000 + port)),
                 ("h" + std::to_string(port)).c_str(), ("H" + std::to_string(port)).c_str(),
                 {{"A", kCap}, {"B", kCap}, {"C", kCap}});
    const auto fromHost = [&](const char* ip) {
        const auto host = AddressBytes(PeerAddress(ip, 0));
        return std::count_if(control.List().Devices().begin(), control.List().Devices().end(),
                             [&](const SDeviceEntry& device) { return SameHost(device.serverAddress, host); });
    };
    EXPECT_EQ(fromHost("127.0.0.10"), 5);
    // Two more hosts fill the total.
    Announce(kDatagram, PeerAddress("127.0.0.11", 40000), "x", "X", {{"A", kCap}, {"B", kCap}, {"C", kCap}, {"D", kCap}});
    Announce(kDatagram, PeerAddress("127.0.0.12", 40000), "y", "Y", {{"A", kCap}, {"B", kCap}, {"C", kCap}, {"D", kCap}});
    ASSERT_EQ(control.List().Size(), 12u);
    // The configured server's reply is merged whole: datagram devices make room.
    Announce(kStream1, m_server1, "id1", "PC1", {{"Gate", kCap}, {"Door", kCap}, {"Yard", kCap}});
    EXPECT_EQ(control.List().Size(), 12u);
    for (const char* name : {"Gate", "Door", "Yard"})
        EXPECT_TRUE(control.List()[static_cast<std::size_t>(control.FindDevice(name))].stream) << name;
    // The flood cannot take the place back.
    Announce(kDatagram, PeerAddress("127.0.0.13", 40000), "z", "Z", {{"A", kCap}});
    EXPECT_EQ(control.List().Size(), 12u);
    EXPECT_LT(control.FindDeviceByLabel("A by Z"), 0);
    // Only as many datagram devices go as the servers' cameras need, and the total holds.
    Announce(kStream2, m_server2, "id2", "PC2", {{"A", kCap}, {"B", kCap}, {"C", kCap}, {"D", kCap}, {"E", kCap}});
    Announce(kStream1, m_server1, "id1", "PC1", {{"A", kCap}, {"B", kCap}, {"C", kCap}, {"D", kCap}, {"F", kCap}});
    EXPECT_EQ(control.List().Size(), 12u);
    EXPECT_EQ(std::count_if(control.List().Devices().begin(), control.List().Devices().end(),
                            [](const SDeviceEntry& device) { return device.stream; }),
              10);
}

TEST_F(DeviceControl, NonFinitePositionsAreIgnored)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    control.OnDomePosition("T", 1, 2, 3, 0);
    control.OnDomePosition("T", inf, 2, 3, 0);
    control.OnDomePosition("T", 1, nan, 3, 0);
    control.OnDomePosition("T", 1, 2, -inf, 0);
    EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "Position:T"), 1);
}

TEST_F(DeviceControl, CameraMenuMode)
{
    OneCamera();
    window.selection = 0;
    control.OnMenuCommand(ID_CAMERA_MENU);
    EXPECT_TRUE(window.state.cameraMenuMode);
    window.selection = 0;
    control.OnSelchangeDevice();   // leaves the menu
    EXPECT_FALSE(window.state.cameraMenuMode);
    EXPECT_EQ(TakeFrames(), (std::vector<std::string>{"qvn2\nc\nGate\n32\n\r", "qvn2\nc\nGate\n33\n\r"}));
    // A device without menu commands (low byte not 3 or 4) gets none.
    control.EmptyDevices();
    Announce(kStream1, m_server1, "id1", "PC1", {{"Gate", -1}});
    window.selection = 0;
    control.SetCameraMenuMode(true);
    EXPECT_TRUE(channel.sent.empty());
}

TEST_F(DeviceControl, MenuCommandsWithAScriptedAsker)
{
    const struct {
        unsigned id;
        int camType;
        std::optional<int> number;
        const char* asked;   // empty: nothing asked
        const char* frame;   // empty: nothing sent
    } cases[] = {
        {ID_PRESET_0 + 3, 13, {}, "", "qvn2\nc\nGate\n806\n\r"},
        {ID_START_TEMPLATE, 13, 3, "number:195:1..16:1", "qvn2\nc\nGate\n554\n\r"},
        {ID_START_TEMPLATE, 13, {}, "number:195:1..16:1", ""},
        {ID_AUTO_PAN, 13, {}, "", "qvn2\nc\nGate\n2599\n\r"},
        {ID_AUTO_PAN, 11, 77, "number:196:1..100:10", "qvn2\nc\nGate\n19751\n\r"},
        {ID_SCAN, 20, 5, "number:197:1..100:10", "qvn2\nc\nGate\n1315\n\r"},
        {ID_SCAN, 20, {}, "number:197:1..100:10", ""},
        {ID_SET_A, 13, 9, "number:198:1..239:3", "qvn2\nc\nGate\n2407\n\r"},
        {ID_SET_B, 13, {}, "", "qvn2\nc\nGate\n872\n\r"},
        {ID_FINISH_SCAN, 13, {}, "", "qvn2\nc\nGate\n36\n\r"},
        {ID_RANDOM_SCAN, 13, {}, "", "qvn2\nc\nGate\n79\n\r"},
        {ID_FRAME_SCAN, 13, {}, "", "qvn2\nc\nGate\n80\n\r"},
        {ID_SET_INITIAL, 13, {}, "", "qvn2\nc\nGate\n52\n\r"},
        {ID_ROTATE_180, 13, {}, "", "qvn2\nc\nGate\n51\n\r"},
        {ID_ENABLE_CAMERA, 13, {}, "", "qvn2\nc\nGate\n92\n\r"},
        {ID_TURN_OFF_CAMERA, 13, {}, "", "qvn2\nc\nGate\n93\n\r"},
        {ID_RESET_CAMERA, 13, {}, "", "qvn2\nc\nGate\n102\n\r"},
        {ID_COMMAND_113, 13, {}, "", "qvn2\nc\nGate\n113\n\r"},
        {ID_COMMAND_114, 13, {}, "", "qvn2\nc\nGate\n114\n\r"},
        {ID_COMMAND_117, 13, {}, "", "qvn2\nc\nGate\n117\n\r"},
        {ID_WRITE_TEMPLATE, 13, 4, "number:199:1..16:1", ""},
    };
    for (const auto& c : cases) {
        FakeDeviceWindow w;
        FakeAsk a;
        FakeChannel ch;
        ch.streams = {kStream1};
        CDeviceControl dc(w, a, clock, ch);
        dc.MergeDeviceList(kStream1, m_server1, "id1", "PC1", {Qvn2Device{"Gate", (c.camType + 1) * 256 + 3}});
        w.selection = 0;
        a.number = c.number;
        EXPECT_TRUE(dc.OnMenuCommand(c.id));
        const std::vector<std::string> frames = ch.Frames();
        if (*c.frame) {
            EXPECT_EQ(frames, (std::vector<std::string>{c.frame})) << c.id;
        } else {
            EXPECT_TRUE(frames.empty()) << c.id;
        }
        if (*c.asked) {
            ASSERT_FALSE(a.asked.empty()) << c.id;
            EXPECT_EQ(a.asked.front(), c.asked) << c.id;
        } else {
            EXPECT_TRUE(a.asked.empty()) << c.id;
        }
        if (c.id == ID_WRITE_TEMPLATE) {
            EXPECT_EQ(a.asked.back(), "record:4:0");
        }
    }
    EXPECT_FALSE(control.OnMenuCommand(12345));
}

TEST_F(DeviceControl, PresetsNeedTheirRights)
{
    OneCamera(28 * 256 + 3);   // camera type 27: the preset number is fixed
    window.selection = 0;
    window.settings.access.changePresets = 0;
    ask.savePreset = std::make_pair(5, std::string("Door"));
    control.OnMenuCommand(ID_SAVE_PRESET);
    EXPECT_TRUE(ask.asked.empty());
    window.settings.access.changePresets = 1;
    control.OnMenuCommand(ID_SAVE_PRESET);
    control.OnMenuCommand(ID_SAVE_PRESET);
    EXPECT_EQ(ask.asked, (std::vector<std::string>{"savepreset:fixed", "savepreset:fixed"}));
    ASSERT_EQ(window.settings.presetNames.size(), 1u);
    EXPECT_EQ(window.settings.presetNames[0].deviceName, "Gate by PC1");
    EXPECT_EQ(window.settings.presetNames[0].preset, 5);
    // A named preset also saves the window position, as on exit; an unnamed one does not.
    EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "SaveWindowPosition"), 2);
    ask.savePreset = std::make_pair(6, std::string());
    control.OnMenuCommand(ID_SAVE_PRESET);
    EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "SaveWindowPosition"), 2);
    ask.deletePreset = 5;
    control.OnMenuCommand(ID_DELETE_PRESET);
    ask.yesNo = false;
    control.OnMenuCommand(ID_DELETE_ALL_PRESETS);
    ask.yesNo = true;
    control.OnMenuCommand(ID_DELETE_ALL_PRESETS);
    window.settings.access.recallPresets = 0;
    control.OnMenuCommand(ID_PRESET_0);
    EXPECT_EQ(TakeFrames(), (std::vector<std::string>{"qvn2\nc\nGate\n1329\n\r", "qvn2\nc\nGate\n1329\n\r",
                                                      "qvn2\nc\nGate\n1585\n\r", "qvn2\nc\nGate\n1330\n\r",
                                                      "qvn2\nc\nGate\n95\n\r"}));
    // Camera position: remembered for the next time.
    ask.position = std::array<float, 3>{10.5f, 20.25f, 3.0f};
    control.OnMenuCommand(ID_CAMERA_POSITION);
    EXPECT_EQ(TakeFrames(), (std::vector<std::string>{"qvn2\npvesk\nGate\n10.50:20.25:3.00\n\r"}));
    EXPECT_FLOAT_EQ(window.state.lastTilt, 20.25f);
}

// Datagram servers that share names and spell their computers in two cases (equal in the
// list's order), announcing changing sets: after every merge the list is in the order of
// "remove the leaving devices, append the reply's, stable sort" and the combo shows it.
TEST_F(DeviceControl, MergedListKeepsTheOrderOfAFullSortWhereverTheNewDevicesLand)
{
    struct SRef {
        std::string identity, computer, name;
    };
    std::vector<SRef> reference;
    std::mt19937 random(7);
    const char* const computers[] = {"pc", "PC", "Pc2", "pc3"};
    const char* const names[] = {"A", "a", "Bee", "C", "c", "Dome", "E"};
    for (int round = 0; round < 400; ++round) {
        const int server = static_cast<int>(random() % 4);
        const std::string identity = "id" + std::to_string(server) + "-" + std::to_string(random() % 2);
        const std::string computer = computers[server];
        std::vector<Qvn2Device> reply;
        const int count = static_cast<int>(random() % 5);
        for (int i = 0; i < count; ++i)
            reply.push_back(Qvn2Device{names[random() % 7], kCap});
        control.MergeDeviceList(kDatagram, PeerAddress("127.0.0.1", static_cast<std::uint16_t>(3000 + server)), identity,
                                computer, reply);

        std::vector<std::pair<std::string, std::string>> listed;
        for (const SDeviceEntry& device : control.List().Devices())
            listed.emplace_back(device.name, device.serverComputer);
        // The reference changes only when the list did (an unchanged reply leaves both alone).
        std::vector<SRef> next;
        for (const SRef& device : reference)
            if (device.identity != identity && device.computer != computer)
                next.push_back(device);
        for (const Qvn2Device& device : reply)
            next.push_back(SRef{identity, computer, std::string(device.name)});
        std::stable_sort(next.begin(), next.end(), [](const SRef& a, const SRef& b) {
            SDeviceEntry x;
            SDeviceEntry y;
            x.name = a.name;
            x.serverComputer = a.computer;
            y.name = b.name;
            y.serverComputer = b.computer;
            return CClientDeviceList::Before(x, y);
        });
        std::vector<std::pair<std::string, std::string>> expected;
        for (const SRef& device : next)
            expected.emplace_back(device.name, device.computer);
        if (listed == expected)
            reference = std::move(next);
        else {
            std::vector<std::pair<std::string, std::string>> before;
            for (const SRef& device : reference)
                before.emplace_back(device.name, device.computer);
            ASSERT_EQ(listed, before) << "round " << round;
        }
        std::vector<std::string> texts;
        for (const SDeviceEntry& device : control.List().Devices())
            texts.push_back(DeviceComboText(device));
        ASSERT_EQ(window.ComboTexts(), texts) << "round " << round;
        for (int item = 0; item < window.ComboCount(); ++item)
            ASSERT_EQ(window.ComboItemData(item), item);
    }
}

}  // namespace devicecontroltest
