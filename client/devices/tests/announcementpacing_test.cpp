// How often one sender's announcements reach the device list: a flood is merged once per
// pace with its latest announcement, a server's poll replies never wait, and whatever ends
// a sender (its quit, its socket, the options sheet) ends its held announcement too. Frames
// go through the reply reader as a socket hands them on, on a manual clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "client/devices/tests/devicetesting.h"
#include "platform/base/clock.h"

namespace announcementpacingtest {

CClientSocket* const kStream = reinterpret_cast<CClientSocket*>(0x1000);
CClientSocket* const kDatagram = reinterpret_cast<CClientSocket*>(0x3000);

class AnnouncementPacing : public ::testing::Test, public DeviceControlRig {
public:
    AnnouncementPacing() { channel.streams = {kStream}; }

    // One frame as a socket hands it on: its sender heard, then the frame read.
    void Receive(CClientSocket* socket, const sockaddr_in& from, const std::string& frame)
    {
        control.TouchServerDevices(from);
        bool answerPoll = false;
        EXPECT_TRUE(ReadQvn2Reply(frame, socket, from, control, answerPoll));
    }

    // The window's timer 19 ticks after its delay.
    void TickAnnouncementTimer()
    {
        ASSERT_GE(window.announcementDelayMs, 0) << "the timer is not set";
        clock.Advance(std::max<std::int64_t>(window.announcementDelayMs, 10));   // the timers' shortest period
        window.announcementDelayMs = -1;
        control.MergeHeldAnnouncement();
    }

    std::vector<std::string> NamesOf(const char* computer) const
    {
        std::vector<std::string> names;
        for (const SDeviceEntry& device : control.List().Devices())
            if (device.serverComputer == computer)
                names.push_back(device.name);
        std::sort(names.begin(), names.end());
        return names;
    }

    int Edits() const { return static_cast<int>(std::count(window.calls.begin(), window.calls.end(), "EditCombo")); }

    const sockaddr_in m_flooder = PeerAddress("127.0.0.10", 40000);
    const sockaddr_in m_server = PeerAddress("127.0.0.1", 2221);
};

TEST_F(AnnouncementPacing, AFloodFromOneSenderIsMergedOncePerPaceWithItsLatestAnnouncement)
{
    Receive(kDatagram, m_flooder, I2Frame("f", "F", "A", 3));
    EXPECT_EQ(NamesOf("F"), (std::vector<std::string>{"A0", "A1", "A2"}));
    EXPECT_EQ(Edits(), 1);
    EXPECT_EQ(window.announcementDelayMs, -1);

    // 1,000 changing announcements at once: none merged, the latest held, the timer set for
    // the end of the sender's pace.
    for (int i = 0; i < 1000; ++i)
        Receive(kDatagram, m_flooder, I2Frame("f", "F", i % 2 == 0 ? "B" : "C", 1 + i % 5));
    EXPECT_EQ(NamesOf("F"), (std::vector<std::string>{"A0", "A1", "A2"}));
    EXPECT_EQ(Edits(), 1);
    EXPECT_EQ(control.HeldAnnouncements(), 1u);
    EXPECT_EQ(window.announcementDelayMs, kAnnouncementPaceMs);

    // Another sender is not held up by the flooder.
    Receive(kStream, m_server, I2Frame("srv", "PC1", "Gate", 1));
    EXPECT_EQ(NamesOf("PC1"), (std::vector<std::string>{"Gate0"}));

    TickAnnouncementTimer();
    EXPECT_EQ(NamesOf("F"), (std::vector<std::string>{"C0", "C1", "C2", "C3", "C4"}));   // the 1,000th
    EXPECT_EQ(control.HeldAnnouncements(), 0u);
    EXPECT_EQ(window.announcementDelayMs, -1);

    // Within the next pace it is held again; after it, merged at once.
    Receive(kDatagram, m_flooder, I2Frame("f", "F", "D", 1));
    EXPECT_EQ(control.HeldAnnouncements(), 1u);
    TickAnnouncementTimer();
    EXPECT_EQ(NamesOf("F"), (std::vector<std::string>{"D0"}));
    clock.Advance(kAnnouncementPaceMs);
    Receive(kDatagram, m_flooder, I2Frame("f", "F", "E", 1));
    EXPECT_EQ(NamesOf("F"), (std::vector<std::string>{"E0"}));
    EXPECT_EQ(control.HeldAnnouncements(), 0u);
}

TEST_F(AnnouncementPacing, AHostIsPacedAsOneSenderWhetherItsSourcePortChangesOrNot)
{
    // Two seconds of a flood, one changing announcement every 5 ms, with the window's timer
    // ticking when due: the merges counted are the same for a fixed port and a new port each
    // time.
    const auto flood = [&](bool newPortEachTime) {
        control.EmptyDevices();
        clock.Advance(kAnnouncementPaceMs);
        window.calls.clear();
        std::int64_t timerDue = -1;
        // The timer as the window sets it: a delay from when it was set, or stopped.
        const auto noteTimer = [&] {
            if (window.announcementDelayMs >= 0)
                timerDue = clock.NowMs() + window.announcementDelayMs;
            window.announcementDelayMs = -1;
        };
        for (int i = 0; i < 400; ++i) {
            clock.Advance(5);
            if (timerDue >= 0 && clock.NowMs() >= timerDue) {
                timerDue = -1;
                control.MergeHeldAnnouncement();
                noteTimer();
            }
            const auto port = static_cast<std::uint16_t>(newPortEachTime ? 20000 + i : 40000);
            Receive(kDatagram, PeerAddress("127.0.0.10", port), I2Frame("f", "F", "N" + std::to_string(i) + "-", 1));
            noteTimer();
        }
        return Edits();
    };
    const int fixed = flood(false);
    const int changing = flood(true);
    EXPECT_EQ(changing, fixed);
    EXPECT_LE(fixed, 2000 / kAnnouncementPaceMs + 1);
    EXPECT_GE(fixed, 2000 / kAnnouncementPaceMs - 1);

    // A configured server's reply is paced apart from datagrams of its own host.
    Receive(kDatagram, PeerAddress("127.0.0.1", 40000), I2Frame("f", "F", "D", 1));
    Receive(kDatagram, PeerAddress("127.0.0.1", 40001), I2Frame("f", "F", "E", 1));
    Receive(kStream, m_server, I2Frame("srv", "PC1", "Gate", 1));
    EXPECT_EQ(NamesOf("PC1"), (std::vector<std::string>{"Gate0"}));
}

TEST_F(AnnouncementPacing, AServersPollRepliesAreNeverHeldAndAHeldSenderStaysHeard)
{
    for (int step = 0; step < 10; ++step) {
        Receive(kStream, m_server, I2Frame("srv", "PC1", "Gate", 2));
        EXPECT_EQ(control.HeldAnnouncements(), 0u);
        clock.Advance(5000);
        control.ExpireDevices();
    }
    EXPECT_EQ(NamesOf("PC1"), (std::vector<std::string>{"Gate0", "Gate1"}));

    // A flooder whose announcements are all held for 20 s (the timer never ticks) is still
    // heard with each of them, so its listed devices do not expire.
    Receive(kDatagram, m_flooder, I2Frame("f", "F", "A", 1));
    for (int ms = 0; ms < 20'000; ms += 100) {
        clock.Advance(100);
        Receive(kDatagram, m_flooder, I2Frame("f", "F", ms % 200 == 0 ? "B" : "A", 1));
        if (ms % 5000 == 0)
            control.ExpireDevices();
    }
    control.ExpireDevices();
    EXPECT_EQ(NamesOf("F").size(), 1u);
    // Silent for more than 15 s, it goes.
    clock.Advance(15'001);
    control.ExpireDevices();
    EXPECT_TRUE(NamesOf("F").empty());
}

TEST_F(AnnouncementPacing, WhatEndsASenderEndsItsHeldAnnouncement)
{
    struct Case {
        const char* what;
        CClientSocket* socket;
        std::function<void(AnnouncementPacing&, const sockaddr_in&)> end;
    };
    const Case cases[] = {
        {"its quit", kDatagram,
         [](AnnouncementPacing& test, const sockaddr_in& from) { test.Receive(kDatagram, from, "qvn2\nq\n"); }},
        {"its stream closing", kStream,
         [](AnnouncementPacing& test, const sockaddr_in&) { test.control.OnSocketClosed(kStream); }},
        {"the options sheet", kDatagram,
         [](AnnouncementPacing& test, const sockaddr_in&) { test.control.EmptyDevices(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        control.EmptyDevices();
        clock.Advance(kAnnouncementPaceMs);
        Receive(c.socket, m_server, I2Frame("srv", "PC1", "A", 1));
        Receive(c.socket, m_server, I2Frame("srv", "PC1", "B", 1));
        ASSERT_EQ(control.HeldAnnouncements(), 1u);
        c.end(*this, m_server);
        EXPECT_EQ(control.HeldAnnouncements(), 0u);
        EXPECT_EQ(window.announcementDelayMs, -1);
        // Nothing of it comes back later.
        clock.Advance(kAnnouncementPaceMs);
        control.MergeHeldAnnouncement();
        control.ExpireDevices();
        EXPECT_TRUE(NamesOf("PC1").empty() || NamesOf("PC1") == std::vector<std::string>{"A0"});
        EXPECT_LT(control.FindDevice("B0"), 0);
    }
}

TEST_F(AnnouncementPacing, APasswordRequestForAHeldDeviceMergesItsAnnouncementFirst)
{
    ask.password = "hash";
    Receive(kDatagram, m_flooder, I2Frame("f", "F", "A", 1));
    Receive(kDatagram, m_flooder, I2Frame("f", "F", "B", 1));
    ASSERT_EQ(control.HeldAnnouncements(), 1u);

    // A name the held announcement does not list: no dialog, the announcement stays held.
    Receive(kDatagram, m_flooder, "qvn2\na\nF\nZ0\n");
    EXPECT_TRUE(ask.asked.empty());
    EXPECT_EQ(control.HeldAnnouncements(), 1u);
    // Another peer cannot hurry it either.
    Receive(kDatagram, PeerAddress("127.0.0.11", 40000), "qvn2\na\nF\nB0\n");
    EXPECT_TRUE(ask.asked.empty());
    EXPECT_EQ(control.HeldAnnouncements(), 1u);

    // Its own held device: merged, then asked about.
    Receive(kDatagram, m_flooder, "qvn2\na\nF\nB0\n");
    EXPECT_EQ(NamesOf("F"), (std::vector<std::string>{"B0"}));
    EXPECT_EQ(control.HeldAnnouncements(), 0u);
    ASSERT_EQ(ask.asked.size(), 1u);
    EXPECT_NE(ask.asked[0].find("'B0' device on 'F'"), std::string::npos) << ask.asked[0];
}

TEST_F(AnnouncementPacing, HeldAnnouncementsAreBoundedAndWhatIsOverTheBoundIsMergedAtOnce)
{
    // Many senders, each announcing twice within its pace: at most 64 second announcements
    // are held; the others are merged at once, so every sender ends with its second list.
    window.settings.net.maxDevices = 100000;
    control.SetMergeBudget(SMergeBudget{0, 0});   // every new sender merged: the bucket has tests of its own
    const int senders = 100;
    const auto from = [](int sender) {
        return PeerAddress(("127.0.1." + std::to_string(1 + sender)).c_str(), static_cast<std::uint16_t>(30000 + sender));
    };
    for (int sender = 0; sender < senders; ++sender)
        Receive(kDatagram, from(sender), I2Frame("s" + std::to_string(sender), "S" + std::to_string(sender), "A", 1));
    for (int sender = 0; sender < senders; ++sender)
        Receive(kDatagram, from(sender), I2Frame("s" + std::to_string(sender), "S" + std::to_string(sender), "B", 1));
    EXPECT_EQ(control.HeldAnnouncements(), kMaxHeldAnnouncements);
    // Large announcements (long names, each sender's together in the list): the held bytes
    // stay within their budget.
    control.EmptyDevices();
    const int large = 40;
    for (int sender = 0; sender < large; ++sender)
        Receive(kDatagram, from(sender), I2Frame("s" + std::to_string(sender), "S" + std::to_string(sender), "A", 1));
    for (int sender = 0; sender < large; ++sender)
        Receive(kDatagram, from(sender),
                I2Frame("s" + std::to_string(sender), "S" + std::to_string(sender),
                             "B" + std::to_string(sender) + "-", 100, 259, 2000));
    EXPECT_LT(control.HeldAnnouncements(), kMaxHeldAnnouncements);
    EXPECT_LE(control.HeldAnnouncements() * 100 * 2000, kMaxHeldAnnouncementBytes);

    while (control.HeldAnnouncements() > 0)
        TickAnnouncementTimer();
    for (int sender = 0; sender < large; ++sender) {
        const std::string computer = "S" + std::to_string(sender);
        EXPECT_EQ(NamesOf(computer.c_str()).size(), 100u) << computer;
        EXPECT_EQ(NamesOf(computer.c_str()).front().substr(0, 1), "B") << computer;
    }
}

}  // namespace announcementpacingtest
