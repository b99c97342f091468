// The Dararo variants, the driver table's Pelco entries, and the Pelco frames in the real
// COM-port queue, where the replacement rule decides what reaches the dome.
#include <gtest/gtest.h>

#include "server/connections/commconnections.h"
#include "server/devices/driverfactory.h"
#include "server/drivers/pelco/pelcodararo.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace {

// What waits in a queue, as hex frames and masks.
std::vector<std::string> QueuedFrames(CCommThread& queue)
{
    // Frames are listed in queue order, the next one to go out first.
    std::vector<std::string> frames;
    for (const CCommRequest& r : queue.PeekQueue())
        frames.push_back(ToHex(r.bytes));
    return frames;
}

// Like QueuedFrames, this looks at the queue without taking anything out, so a test can read the
// bytes and then the masks of the same waiting requests.
std::vector<int> QueuedKinds(CCommThread& queue)
{
    std::vector<int> kinds;
    for (const CCommRequest& r : queue.PeekQueue())
        kinds.push_back(r.kindMask);
    return kinds;
}

// On these variants a menu step is a preset call: 4a (74) for on, right and enter, 47 (71) for up,
// 48 (72) for down and 49 (73) for left. The frames have the form of GotoPreset but carry no kind,
// which keeps them out of the preset group in the queue.
TEST(PelcoDararo, MenuStepsCallTheReservedPresets)
{
    DriverHarness h;
    RecordingConnection pConnection;
    auto d = h.Make<CPelcoDDararoDevice>(DriverHarness::Record(kCamPelcoDDararo));
    auto p = h.MakeWith<CPelcoPDararoDevice>(DriverHarness::Record(kCamPelcoPDararo), &pConnection);
    // The variants report the type of the plain driver, not the one they are registered under.
    EXPECT_EQ(d->GetType(), kCamPelcoDVeyra);
    EXPECT_EQ(p->GetType(), kCamPelcoPVeyra);

    const struct {
        const char* name;
        // A pointer to the base's member still reaches the variant's override, because the call
        // through it is virtual.
        void (CCamDevice::*op)();
        const char *d, *p;
    } cases[] = {
        {"MenuOn", &CCamDevice::MenuOn, "ff 01 00 07 00 4a 52", "a0 00 00 07 00 4a af 42"},
        {"MenuRight", &CCamDevice::MenuRight, "ff 01 00 07 00 4a 52", "a0 00 00 07 00 4a af 42"},
        {"MenuEnter", &CCamDevice::MenuEnter, "ff 01 00 07 00 4a 52", "a0 00 00 07 00 4a af 42"},
        {"MenuUp", &CCamDevice::MenuUp, "ff 01 00 07 00 47 4f", "a0 00 00 07 00 47 af 4f"},
        {"MenuDown", &CCamDevice::MenuDown, "ff 01 00 07 00 48 50", "a0 00 00 07 00 48 af 40"},
        {"MenuLeft", &CCamDevice::MenuLeft, "ff 01 00 07 00 49 51", "a0 00 00 07 00 49 af 41"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same two devices serve all cases, so the recordings must be emptied to leave one
        // frame per step.
        h.connection.Clear();
        pConnection.Clear();
        ((*d).*c.op)();
        ((*p).*c.op)();
        EXPECT_TRUE(FramesAre(h.connection.Frames(), {c.d}));
        EXPECT_TRUE(FramesAre(pConnection.Frames(), {c.p}));
        EXPECT_EQ(h.connection.Requests().at(0).kindMask, kKindNone);
        EXPECT_EQ(pConnection.Requests().at(0).kindMask, kKindNone);
    }

    // The diagonal steps stay the base's full-speed moves.
    h.connection.Clear();
    // The step goes out as two frames: right alone, then up added to the right bit that is still
    // set, 02 | 08 = 0a, with both speeds at 3f.
    d->MenuUpRight();
    EXPECT_TRUE(FramesAre(h.connection.Frames(), {"ff 01 00 02 3f 00 42", "ff 01 00 0a 3f 3f 89"}));
}

// Checks that the repeats of MenuOff survive in the queue. Were they given the preset kind, each
// would replace the one waiting before it and a single frame would be left.
TEST(PelcoDararo, MenuOffQueuesFiveFramesNoneReplacingAnother)
{
    // The real COM-port queue, never started: every request stays where the rule put it.
    DriverHarness h;
    // The queues are declared before the devices that send into them and so outlive them.
    CRS485CommConnection dQueue(1, 9600, h.clock);
    CRS485CommConnection pQueue(2, 9600, h.clock);
    auto d = h.MakeWith<CPelcoDDararoDevice>(DriverHarness::Record(kCamPelcoDDararo), &dQueue);
    auto p = h.MakeWith<CPelcoPDararoDevice>(DriverHarness::Record(kCamPelcoPDararo), &pQueue);

    d->MenuLeft();
    d->MenuOff();
    p->MenuOff();
    d->GotoPreset(0);   // mask 8 replaces no menu frame

    const std::string d73 = "ff 01 00 07 00 49 51";
    // Six equal frames: one from MenuLeft, which calls the same preset, and five from MenuOff. The
    // Pelco-P queue had no MenuLeft and holds five.
    EXPECT_TRUE(FramesAre(QueuedFrames(dQueue), {d73, d73, d73, d73, d73, d73, "ff 01 00 07 00 01 09"}));
    EXPECT_EQ(QueuedKinds(dQueue), (std::vector<int>{0, 0, 0, 0, 0, 0, 8}));
    const std::string p73 = "a0 00 00 07 00 49 af 41";
    EXPECT_TRUE(FramesAre(QueuedFrames(pQueue), {p73, p73, p73, p73, p73}));
}

// Walks through the replacement rule with two domes on one line. A new frame removes a waiting one
// of the same group and the same address, then joins at the end; frames with mask 0 neither
// replace nor get replaced. Eight requests go in, two are replaced, and six remain.
TEST(PelcoQueue, ANewerFrameReplacesOnlyAWaitingFrameOfItsGroup)
{
    DriverHarness h;
    CRS485CommConnection queue(1, 9600, h.clock);
    CCamConfig other = DriverHarness::Record(kCamPelcoDVeyra);
    // A different address on the same queue shows that the rule looks at the dome as well as at
    // the group.
    other.addr485 = 2;
    auto d = h.MakeWith<CPelcoDDevice>(DriverHarness::Record(kCamPelcoDVeyra), &queue);
    auto d2 = h.MakeWith<CPelcoDDevice>(other, &queue);

    d->PanRight(50);
    d->TiltUp(50);        // tilt: the pan frame stays
    d2->PanRight(100);    // another dome on the line: stays
    d->FocusFar(0);       // mask 0
    d->FocusNear(0);      // mask 0: both focus frames stay
    d->GotoPreset(1);
    d->GotoPreset(2);     // replaces the first preset call
    d->PanRight(100);     // replaces the first pan frame of this dome only

    // The new pan frame is last instead of taking the old slot. The TiltUp frame ahead of it still
    // holds the former pan speed 1f, and the last frame brings the dome to 3f. It also carries 01
    // in the first command byte, the near focus that is still on.
    EXPECT_TRUE(FramesAre(QueuedFrames(queue), {
                                                   "ff 01 00 0a 1f 1f 49",   // TiltUp: right still set
                                                   "ff 02 00 02 3f 00 43",
                                                   "ff 01 00 8a 1f 1f c9",
                                                   "ff 01 01 0a 1f 1f 4a",
                                                   "ff 01 00 07 00 03 0b",
                                                   "ff 01 01 0a 3f 1f 6a",
                                               }));

    // Stop(0) of both axes: StopPanTilt, then each axis. The per-axis stops replace the
    // combined one and the waiting movement of their own axis.
    d->StopPanTilt();
    d->StopPan();
    d->StopTilt();
    // The stops clear the pan and tilt bits but keep 01 for the near focus, as no StopFocus was
    // sent. The other dome's pan, both focus frames and the preset call belong to other groups or
    // addresses and stay.
    EXPECT_TRUE(FramesAre(QueuedFrames(queue), {
                                                   "ff 02 00 02 3f 00 43",
                                                   "ff 01 00 8a 1f 1f c9",
                                                   "ff 01 01 0a 1f 1f 4a",
                                                   "ff 01 00 07 00 03 0b",
                                                   "ff 01 01 00 00 00 02",
                                                   "ff 01 01 00 00 00 02",
                                               }));
    EXPECT_EQ(QueuedKinds(queue), (std::vector<int>{1, 0, 0, 8, kKindPan | kKindStop, kKindTilt | kKindStop}));
}

// Looks up each Pelco type in the filled driver table, builds the device through its maker and
// identifies it by the bytes it sends.
TEST(PelcoRegistration, TheTableMakesThePelcoDriversForTheirTypes)
{
    DriverTable table;
    RegisterAllDrivers(table);
    DriverHarness h;

    const struct {
        int camType;
        // Type given by the finished device; for the Dararo entries it is not the type that was
        // looked up.
        int reportedType;
        bool pelcoP;
    } cases[] = {
        {kCamPelcoDVeyra, kCamPelcoDVeyra, false},
        {kCamPelcoPVeyra, kCamPelcoPVeyra, true},
        {kCamPelcoDDararo, kCamPelcoDVeyra, false},
        {kCamPelcoPDararo, kCamPelcoPVeyra, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camType);
        const DriverTable::Entry entry = table.Find(c.camType);
        // Ends the test before a null maker could be called.
        ASSERT_NE(entry.maker, nullptr);
        EXPECT_EQ(entry.transport, DriverTransport::Connection);
        h.connection.Clear();
        std::unique_ptr<CCamDevice> device = entry.maker(DriverHarness::Record(c.camType), &h.connection, h.Services());
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetType(), c.reportedType);
        // The preset call tells Pelco-D from Pelco-P. It is the same for a plain and a Dararo
        // driver, so the menu check below is needed to tell those apart.
        device->GotoPreset(0);
        EXPECT_TRUE(FramesAre(h.connection.Frames(),
                              {c.pelcoP ? "a0 00 00 07 00 01 af 09" : "ff 01 00 07 00 01 09"}));
        // The Dararo menu differs from the plain one.
        h.connection.Clear();
        device->MenuOn();
        // GetType() cannot answer this, since both variants report the plain type; the looked-up
        // type decides.
        const bool dararo = c.camType == kCamPelcoDDararo || c.camType == kCamPelcoPDararo;
        const std::string want = dararo ? (c.pelcoP ? "a0 00 00 07 00 4a af 42" : "ff 01 00 07 00 4a 52")
                                        : (c.pelcoP ? "a0 00 00 03 00 5f af 53" : "ff 01 00 03 00 5f 63");
        EXPECT_TRUE(FramesAre(h.connection.Frames(), {want}));
    }
}

}   // namespace
