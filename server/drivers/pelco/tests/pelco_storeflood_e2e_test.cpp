// Domes flooding a shared line through the real server, and a neighbour's go-to sent by
// another client meanwhile. The line serves its domes in turn, so the neighbour's go-to
// goes out behind at most one exchange of every other dome, whatever they queue; and a
// flood costs only the flooding dome's own requests.
//
// - A held "go to 4, store 5" pair: 200 repetitions for dome A in one client write.
// - Three domes storing 40 presets each: every store reaches the line.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "server/connections/commconnections.h"
#include "server/drivers/pelco/pelcodevicebase.h"
#include "server/drivers/tests/kit/e2eharness.h"
#include "testsupport/waitfor.h"

namespace pelcoflood {

std::string FloodCommand(const std::string& name, int code, int arg)
{
    return "qvn2\nc\n" + name + "\n" + std::to_string(code + 256 * arg) + "\r";
}

constexpr int kGotoPreset = 38;
constexpr int kSetPreset = 49;

// The dome a Pelco D frame on the line is for (its second byte), and whether it stores.
int DomeOf(const std::string& frame)
{
    return std::stoi(frame.substr(3, 2), nullptr, 16);
}

bool IsStore(const std::string& frame)
{
    return frame.substr(6, 5) == "00 03";
}

}   // namespace pelcoflood

using PelcoStoreFlood = SerialServerTest;
using pelcoflood::FloodCommand;

TEST_F(PelcoStoreFlood, AGoToStoreFloodForOneDomeHoldsItsNeighbourOneExchangeAtMost)
{
    ASSERT_TRUE(Start({SerialCameraRecord(kCamPelcoDVeyra, line.ComNumber(), "A", 1),
                       SerialCameraRecord(kCamPelcoDVeyra, line.ComNumber(), "B", 2)}));
    auto* dome = dynamic_cast<PelcoDeviceBase*>(server.devices.LockAt(0).Get());
    ASSERT_NE(dome, nullptr);
    auto* comm = dynamic_cast<CCommThread*>(dome->Connection());
    ASSERT_NE(comm, nullptr);

    // The worker takes the first go-to and waits on its pacing on the server's clock, so the
    // rest of the flood arrives while it waits.
    Qvn2TestClient a(server.Port());
    Qvn2TestClient b(server.Port());
    ASSERT_TRUE(a.Connected() && b.Connected());
    std::string flood;
    for (int i = 0; i < 200; ++i)
        flood += FloodCommand("A", pelcoflood::kGotoPreset, 4) + FloodCommand("A", pelcoflood::kSetPreset, 5);
    ASSERT_TRUE(a.Send(flood));
    ASSERT_TRUE(WaitFor([&] { return comm->GetStats().storesReplaced == 199; }, 10000))
        << comm->GetStats().storesReplaced << " stores replaced";
    ASSERT_TRUE(b.Send(FloodCommand("B", pelcoflood::kGotoPreset, 3)));
    ASSERT_TRUE(WaitFor([&] { return comm->PeekQueue().back().address == 2; }));

    int framesOfA = 0;
    for (;;) {
        const std::string frame = NextDomeFrame(7);
        ASSERT_EQ(frame.size(), 20u) << "no frame reached the line";
        if (pelcoflood::DomeOf(frame) == 2) {
            EXPECT_EQ(frame, "ff 02 00 07 00 04 0d");   // B's go-to (the dome counts from 1)
            break;
        }
        ++framesOfA;
    }
    // The one exchange of A taken before B's go-to was queued.
    EXPECT_LE(framesOfA, 1);
    // A's flood cost A alone: its store still waits, with go-tos of its own.
    bool storeOfA = false;
    for (const CCommRequest& r : comm->PeekQueue()) {
        EXPECT_EQ(r.address, 1);
        storeOfA = storeOfA || r.kindMask == kKindStore;
    }
    EXPECT_TRUE(storeOfA);
    EXPECT_EQ(comm->GetStats().storesDropped, 0);
    EXPECT_EQ(comm->GetStats().droppedRequests, 0);
}

TEST_F(PelcoStoreFlood, ThreeStoringDomesKeepEveryStoreAndHoldTheirNeighbourOneExchangeEach)
{
    ASSERT_TRUE(Start({SerialCameraRecord(kCamPelcoDVeyra, line.ComNumber(), "B", 2),
                       SerialCameraRecord(kCamPelcoDVeyra, line.ComNumber(), "D3", 3),
                       SerialCameraRecord(kCamPelcoDVeyra, line.ComNumber(), "D4", 4),
                       SerialCameraRecord(kCamPelcoDVeyra, line.ComNumber(), "D5", 5)}));
    auto* dome = dynamic_cast<PelcoDeviceBase*>(server.devices.LockAt(0).Get());
    ASSERT_NE(dome, nullptr);
    auto* comm = dynamic_cast<CCommThread*>(dome->Connection());
    ASSERT_NE(comm, nullptr);

    Qvn2TestClient storing(server.Port());
    Qvn2TestClient other(server.Port());
    ASSERT_TRUE(storing.Connected() && other.Connected());
    constexpr int kStores = 40;
    std::string flood;
    for (int n = 1; n <= kStores; ++n)
        for (const char* name : {"D3", "D4", "D5"})
            flood += FloodCommand(name, pelcoflood::kSetPreset, n);
    ASSERT_TRUE(storing.Send(flood));
    ASSERT_TRUE(WaitFor([&] { return comm->PeekQueue().size() == 3 * kStores - 1; }, 10000))
        << comm->PeekQueue().size() << " waiting";
    ASSERT_TRUE(other.Send(FloodCommand("B", pelcoflood::kGotoPreset, 6)));
    ASSERT_TRUE(WaitFor([&] { return comm->PeekQueue().back().address == 2; }));

    std::map<int, int> before;   // frames of each storing dome before B's go-to
    std::map<int, int> stores;
    bool bSeen = false;
    for (int i = 0; i < 3 * kStores + 1; ++i) {
        const std::string frame = NextDomeFrame(7);
        ASSERT_EQ(frame.size(), 20u) << "frame " << i << " never reached the line";
        const int d = pelcoflood::DomeOf(frame);
        if (d == 2) {
            EXPECT_EQ(frame, "ff 02 00 07 00 07 10");
            bSeen = true;
            continue;
        }
        EXPECT_TRUE(pelcoflood::IsStore(frame)) << frame;
        ++stores[d];
        if (!bSeen)
            ++before[d];
    }
    EXPECT_TRUE(bSeen);
    for (const auto& [d, n] : before)
        EXPECT_LE(n, 1) << "B's go-to waited for " << n << " exchanges of dome " << d;
    for (const int d : {3, 4, 5})
        EXPECT_EQ(stores[d], kStores) << "dome " << d << " lost stores";
    EXPECT_EQ(comm->GetStats().storesDropped, 0);
    EXPECT_EQ(comm->GetStats().overflowDropped, 0);
}
