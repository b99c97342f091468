// The device list: the driver factory, lookup, the poll reply's camera list, the 50 ms
// sweep and clearing.

#include <chrono>
#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "server/devices/devicelist.h"
#include "server/devices/ptzbits.h"
#include "server/devices/tests/devicetesting.h"

namespace {

using Calls = std::vector<std::string>;

CCamConfig Record(const char* name, int camType, int connection, int comm = 1)
{
    CCamConfig r;
    r.name = name;
    r.camType = camType;
    r.connection = connection;
    r.comm = comm;
    return r;
}

// Callers pass the temporary handle of a lookup, which lives to the end of their full expression,
// so the camera stays locked while the returned reference is used there. A reference kept longer
// would reach the camera without its lock. A driver of another class makes the cast throw.
CRecordingDevice& Recording(const LockedDevice& device)
{
    return dynamic_cast<CRecordingDevice&>(*device);
}

// The list is declared last and so destroyed first, while the connection source and the journal
// still exist; drivers and connections write to the journal as they are destroyed.
class DeviceList : public ::testing::Test {
protected:
    ManualClock clock;
    CallJournal journal;
    FakeConnectionSource connections{journal};
    CDeviceList list{clock, "", connections, RecordingDrivers()};
};

TEST_F(DeviceList, FactoryMakesDriversOnlyForTypesInTheTableWithATransport)
{
    const struct {
        int camType, connection;
        bool made;
    } cases[] = {
        {kCamPelcoD, kConnQV485Comm, true},
        {kCamAxis, kConnIPCamera, true},
        {kCamPelcoD, kConnRS485QVDA, false},     // no transport
        {kCamPelcoD, kConnRS485AxisTCP, false},
        {kCamPelcoD, kConnRS485CBCIP, false},
        {kCamPelcoD, 14, false},
        {kCamPelcoD, -1, false},
        {kCamLGMultix, kConnIPCamera, false},    // no driver class
        {kCamIDIS, kConnIPCamera, false},
        {49, kConnIPCamera, false},
        {-1, kConnIPCamera, false},
        {INT_MIN, kConnIPCamera, false},
        {INT_MAX, kConnIPCamera, false},
    };
    // A record needs both a driver for its type and a transport for its connection. If either is
    // missing it is left out and Build carries on, so the count tells the outcome. The extreme
    // type values must be refused before they can index the table.
    for (const auto& c : cases) {
        list.Clear();
        list.Build({Record("Cam", c.camType, c.connection)});
        EXPECT_EQ(list.GetCount(), c.made ? 1u : 0u) << "type " << c.camType << " connection " << c.connection;
    }
}

TEST_F(DeviceList, DriverGetsTheConnectionOfItsRecord)
{
    // A and B use the same kind of converter on port 3 and share one connection. C has the same
    // port number but goes through the hub, and sharing goes by kind and port together, so it gets
    // another.
    list.Build({Record("A", kCamPelcoD, kConnRS485Comm, 3), Record("B", kCamPelcoP, kConnRS485Comm, 3),
                Record("C", kCamSamsung, kConnQV485Comm, 3), Record("D", kCamAxis, kConnIPCamera)});
    ASSERT_EQ(list.GetCount(), 4u);
    CConnection* a = Recording(list.LockAt(0)).Connection();
    CConnection* b = Recording(list.LockAt(1)).Connection();
    CConnection* c = Recording(list.LockAt(2)).Connection();
    CConnection* d = Recording(list.LockAt(3)).Connection();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);   // one converter per COM port
    EXPECT_NE(a, c);   // hub and converter never share
    EXPECT_NE(d, nullptr);
    EXPECT_NE(d, a);
}

TEST_F(DeviceList, SdkDriversBringTheirOwnTransport)
{
    // Drivers registered with their own transport are handed null whatever the record asks for.
    // The first two records are granted placeholders, conn1 and conn2, which nobody needs; the
    // third gets an ordinary connection that the source owns, hence a kept count of 1.
    list.Build({Record("Hik", kCamHikvision, kConnHikvision), Record("Bosch", kCamBosch, kConnBosch),
                Record("Hik2", kCamHikvision, kConnIPCamera)});
    ASSERT_EQ(list.GetCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(Recording(list.LockAt(i)).Connection(), nullptr) << i;
    // The placeholders are freed at once; the connection the registry keeps stays there.
    const Calls entries = journal.Entries();
    EXPECT_EQ(entries, (Calls{"conn1 placeholder: destroyed", "conn2 placeholder: destroyed"}));
    EXPECT_EQ(connections.KeptCount(), 1);
}

TEST_F(DeviceList, PlaceholderOfAnOrdinaryDriverLivesAsLongAsTheDriver)
{
    list.Build({Record("Odd", kCamAxis, kConnHikvision)});
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_NE(Recording(list.LockAt(0)).Connection(), nullptr);
    EXPECT_TRUE(journal.Entries().empty());
    list.Clear();
    // The driver holds a pointer to its placeholder, so it has to go first. No camera was moving,
    // so there is no stop to send out and the drain time is 0.
    EXPECT_EQ(journal.Entries(), (Calls{"Odd: destroyed", "conn1 placeholder: destroyed", "CloseAll(0)"}));
}

std::unique_ptr<CCamDevice> ThrowingMaker(const CCamConfig&, CConnection*, DeviceServices&)
{
    throw std::runtime_error("driver refused the record");
}

TEST_F(DeviceList, DriverThatFailsToConstructIsSkipped)
{
    DriverTable table;
    EXPECT_TRUE(table.Register(kCamAxis, &ThrowingMaker));
    EXPECT_TRUE(table.Register(kCamPelcoD, &MakeDriver<CRecordingDevice>));
    EXPECT_FALSE(table.Register(-1, &MakeDriver<CRecordingDevice>));
    EXPECT_FALSE(table.Register(kCamTypeCount, &MakeDriver<CRecordingDevice>));
    CDeviceList own(clock, "", connections, table);
    // A is granted the placeholder conn1 before its maker throws, so the placeholder has to be
    // freed on that path too. C has no maker in this table. Neither keeps B from being built.
    own.Build({Record("A", kCamAxis, kConnHikvision), Record("B", kCamPelcoD, kConnIPCamera),
               Record("C", kCamOKO, kConnIPCamera)});
    EXPECT_EQ(own.GetCount(), 1u);
    EXPECT_TRUE(own.FindDevice("B"));
    EXPECT_EQ(journal.Entries(), (Calls{"conn1 placeholder: destroyed"}));
}

TEST_F(DeviceList, LaterOfTwoCamerasNamedAlikeIsFound)
{
    CCamConfig first = Record("Gate", kCamPelcoD, kConnIPCamera);
    first.addrINet = "first";
    CCamConfig second = Record("Gate", kCamAxis, kConnIPCamera);
    second.addrINet = "second";
    // The addresses serve as marks to tell the two records apart. Names are matched with case, and
    // an empty name finds nothing.
    list.Build({first, Record("Yard", kCamAxis, kConnIPCamera), second});
    ASSERT_TRUE(list.FindDevice("Gate"));
    EXPECT_EQ(list.FindDevice("Gate")->GetAddress(), "second");
    EXPECT_FALSE(list.FindDevice("gate"));
    EXPECT_FALSE(list.FindDevice(""));
}

// Lookups follow the list through a clear and a new build: a camera gone is not found, a
// name taken by another record finds the new camera, a new name is found.
TEST_F(DeviceList, LookupsFollowTheListThroughClearAndBuild)
{
    CCamConfig gate = Record("Gate", kCamPelcoD, kConnIPCamera);
    gate.addrINet = "old gate";
    list.Build({gate, Record("Yard", kCamAxis, kConnIPCamera)});
    ASSERT_TRUE(list.FindDevice("Yard"));
    list.Clear();
    EXPECT_FALSE(list.FindDevice("Gate"));
    EXPECT_FALSE(list.FindAuthorized("Yard", "10.0.0.1", 1, std::nullopt));

    gate.addrINet = "new gate";
    // Gate moves from position 0 to position 1 in the new build. A name index left over from the
    // first build would return Hall for it.
    list.Build({Record("Hall", kCamAxis, kConnIPCamera), gate});
    EXPECT_FALSE(list.FindDevice("Yard"));
    ASSERT_TRUE(list.FindDevice("Gate"));
    EXPECT_EQ(list.FindDevice("Gate")->GetAddress(), "new gate");
    ASSERT_TRUE(list.FindAuthorized("Hall", "10.0.0.1", 1, std::nullopt));
    EXPECT_EQ(list.LockAt(0)->GetName(), "Hall");
}

TEST_F(DeviceList, PollTextListsNameAndTypeCode)
{
    EXPECT_EQ(list.GetDeviceListText(), "");
    list.Build({Record("A", kCamPelcoD, kConnIPCamera), Record("skipped", kCamIDIS, kConnIPCamera),
                Record("B", kCamPelcoDVeyra, kConnIPCamera)});
    // A line break comes before each name and each number, and none ends the text. The record
    // without a driver has no device and so no entry.
    EXPECT_EQ(list.GetDeviceListText(), "\nA\n1539\nB\n3587");
}

TEST_F(DeviceList, SweepStopsACameraOnceOffTimePassesAfterTheLastMovementFrame)
{
    CCamConfig r = Record("Gate", kCamPelcoD, kConnIPCamera);
    r.offTime = 300;
    list.Build({r});
    list.FindDevice("Gate")->MoveFrame(PTZ_RIGHT, 50, 0);
    Recording(list.FindDevice("Gate")).ClearCalls();

    // The off time must be exceeded, not just reached: exactly 300 ms after the frame the pan
    // still runs, and at 301 ms it is stopped. OnTick runs in both sweeps, which gives the count
    // of 2.
    clock.Advance(300);
    list.OnTimer();
    EXPECT_EQ(list.FindDevice("Gate")->GetActiveBits(), PTZ_RIGHT);
    clock.Advance(1);
    list.OnTimer();
    EXPECT_EQ(list.FindDevice("Gate")->GetActiveBits(), 0);
    EXPECT_EQ(Recording(list.FindDevice("Gate")).Calls(), (Calls{"StopPan()"}));
    EXPECT_EQ(Recording(list.FindDevice("Gate")).Ticks(), 2);
}

TEST_F(DeviceList, OnlyMovementFramesKeepACameraMoving)
{
    CCamConfig r = Record("Gate", kCamPelcoD, kConnIPCamera);
    r.offTime = 300;
    list.Build({r});
    const std::int64_t start = clock.NowMs();
    list.FindDevice("Gate")->MoveFrame(PTZ_RIGHT | PTZ_ZOOM_IN, 50, 0);

    // On the 50 ms timer: a joystick frame at 200 ms renews, stop and command frames do not.
    std::int64_t stoppedAt = -1;
    // The vector frame at 200 ms moves the limit to 500 ms. At tick 10 exactly 300 ms have passed,
    // which is not enough, so tick 11 stops the camera at 550 ms. Had the stop or command frame at
    // 300 ms renewed the time, the result would be 650. The bound of 20 ticks ends the loop if the
    // camera never stops.
    for (int tick = 1; tick <= 20 && stoppedAt < 0; ++tick) {
        clock.Set(start + tick * 50);
        if (tick == 4)
            list.FindDevice("Gate")->VectorFrame(30, 0);
        if (tick == 6) {
            list.FindDevice("Gate")->StopFrame(PTZ_ZOOM_IN);
            list.FindDevice("Gate")->CommandFrame(CMD_PRESET_GOTO + 256);
        }
        list.OnTimer();
        if (list.FindDevice("Gate")->GetActiveBits() == 0)
            stoppedAt = clock.NowMs() - start;
    }
    EXPECT_EQ(stoppedAt, 550);   // 200 + 300, seen on the next tick
}

TEST_F(DeviceList, ClearStopsMovingCamerasBeforeTheirDriversGoAndClosesConnectionsLast)
{
    list.Build({Record("A", kCamPelcoD, kConnIPCamera), Record("B", kCamAxis, kConnIPCamera),
                Record("C", kCamAxis, kConnIPCamera)});
    list.FindDevice("A")->MoveFrame(PTZ_RIGHT, 50, 0);
    list.FindDevice("C")->MoveFrame(PTZ_ZOOM_OUT | PTZ_DOWN, 20, 20);
    journal.Clear();

    list.Clear();
    // Each moving camera is stopped while its driver and connection still exist, and only for what
    // it was running; B was idle and gets no stop. Since stops were sent, CloseAll receives 500 ms
    // to let them go out, unlike the 0 of a list at rest.
    EXPECT_EQ(journal.Entries(),
              (Calls{"A: StopPan()", "A: destroyed", "B: destroyed", "C: StopTilt()", "C: StopZoom()",
                     "C: destroyed", "CloseAll(500)", "conn1: Stop", "conn2: Stop", "conn3: Stop",
                     "conn1: destroyed", "conn2: destroyed", "conn3: destroyed"}));
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_FALSE(list.FindAuthorized("A", "10.0.0.1", 1, std::nullopt));
    EXPECT_EQ(list.GetDeviceListText(), "");
}

TEST_F(DeviceList, ReplyAndStatusCallsReachTheDriverUnderItsLock)
{
    list.Build({Record("Gate", kCamAxis, kConnIPCamera)});
    {
        LockedDevice device = list.FindDevice("Gate");
        const BYTE answer[3] = {1, 2, 3};
        device->OnReply(4, answer, 3);
        EXPECT_EQ(device->GetStatusText(), "Recording");
        // The handle holds the lock: another thread cannot take it meanwhile.
        bool taken = true;
        // The flag starts as true, so the check passes only if the thread ran and was refused.
        // Joining first makes its write visible here, and a lock taken by mistake is given back.
        std::thread([&] {
            taken = device->DeviceLock().TryLock();
            if (taken)
                device->DeviceLock().Unlock();
        }).join();
        EXPECT_FALSE(taken);
    }
    EXPECT_EQ(Recording(list.FindDevice("Gate")).Calls(), (Calls{"OnReply(4,3)"}));
    EXPECT_FALSE(list.LockAt(1));
}

TEST(DeviceListServerForm, TakesItsConnectionsFromTheRegistry)
{
    ManualClock clock;
    CDeviceList list(clock, "", RecordingDrivers());
    // Real connections stand behind this list, so the recording drivers find no journal and only
    // the pointers can be checked. The last record has no transport, which leaves three devices.
    list.Build({Record("Cam", kCamAxis, kConnIPCamera), Record("Hik", kCamHikvision, kConnHikvision),
                Record("Odd", kCamAxis, kConnHikvision), Record("None", kCamPelcoD, kConnRS485QVDA)});
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_NE(Recording(list.FindDevice("Cam")).Connection(), nullptr);
    EXPECT_EQ(Recording(list.FindDevice("Hik")).Connection(), nullptr);
    // The placeholder of an ordinary driver is kept with it and freed after it.
    EXPECT_NE(Recording(list.FindDevice("Odd")).Connection(), nullptr);
    EXPECT_EQ(list.FindDevice("Cam")->GetStatusText(), "Recording");
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
    list.Build({Record("Cam", kCamAxis, kConnIPCamera)});
    EXPECT_EQ(list.GetCount(), 1u);
}

TEST(DeviceListServerForm, ClearClosesIdleConnectionsWithoutWaitingOutTheDrainLimit)
{
    // The recording driver queues nothing on its connection, so the stop that Clear asks
    // for leaves every connection idle and there is nothing to wait for.
    ManualClock clock;
    CDeviceList list(clock, "", RecordingDrivers());
    list.Build({Record("Cam", kCamAxis, kConnIPCamera), Record("Other", kCamAxis, kConnIPCamera)});
    ASSERT_EQ(list.GetCount(), 2u);
    list.FindDevice("Cam")->MoveFrame(PTZ_RIGHT, 50, 0);
    ASSERT_NE(list.FindDevice("Cam")->GetActiveBits(), 0) << "Clear must take the path that stops a camera";

    // Real time is measured, because the manual clock moves only when told to and would show no
    // wait at all.
    const auto before = std::chrono::steady_clock::now();
    list.Clear();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_LT(took, std::chrono::milliseconds(CDeviceList::kDrainMs));
}

}   // namespace
