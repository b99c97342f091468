// Pelco-D and Pelco-P drivers against the recording connection: the bytes and kind mask of
// every operation, the movement state the frames carry, and the paths through the base.
#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "server/devices/lockeddevice.h"
#include "server/devices/ptzbits.h"
#include "server/drivers/pelco/pelcoddevice.h"
#include "server/drivers/pelco/pelcopdevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace {

using Op = std::function<void(CCamDevice&)>;

// Masks come back in the order the requests were recorded, so index i here belongs to frame i of
// Frames().
std::vector<int> Kinds(const RecordingConnection& c)
{
    std::vector<int> kinds;
    for (const SentRequest& r : c.Requests())
        kinds.push_back(r.kindMask);
    return kinds;
}

class PelcoDriver : public ::testing::Test {
protected:
    void SetUp() override { Remake(1); }

    // Builds both drivers anew with the given address. The movement bits live in the device
    // objects, so a new pair is what puts a test back at rest; clearing the connections alone
    // would leave the old bits in the next frame. The connections are cleared last, after
    // construction, so that counts start at zero for the test.
    void Remake(int address)
    {
        // The old drivers go first, while the connections they were built on are untouched.
        d.reset();
        p.reset();
        CCamConfig dr = DriverHarness::Record(kCamPelcoDVeyra);
        dr.addr485 = address;
        CCamConfig pr = DriverHarness::Record(kCamPelcoPVeyra);
        pr.addr485 = address;
        d = h.Make<CPelcoDDevice>(dr);
        p = h.MakeWith<CPelcoPDevice>(pr, &pConnection);
        h.connection.Clear();
        pConnection.Clear();
    }

    // Runs `op` on both drivers.
    void Both(const Op& op)
    {
        op(*d);
        op(*p);
    }

    // Declaration order matters: members are destroyed in reverse, so both drivers are gone before
    // the connections they send through.
    DriverHarness h;
    RecordingConnection pConnection;
    std::unique_ptr<CPelcoDDevice> d;
    std::unique_ptr<CPelcoPDevice> p;
};

// Runs each operation on freshly made drivers and compares all frames sent, not just the last.
// Worked example, MoveDiagonal(30, -70): right is 02 and a negative tilt is up, 08, giving 0a; 30
// * 63 / 100 truncates to 18 (12 hex) and 70 * 63 / 100 to 44 (2c hex). The Pelco-D sum is 01 + 0a
// + 12 + 2c = 49, and the Pelco-P byte is the exclusive-or of the seven bytes before it, 3b.
TEST_F(PelcoDriver, EachOperationFromRestSendsItsFrameWithItsKind)
{
    // Preset numbers go out one higher in the last data byte: 0 as 01, 254 as ff, and 255 as 00
    // because just the low byte fits. The scan operations and MenuOn are fixed preset commands:
    // MenuOn stores 5f, while the scans call 60 to 63.
    const struct {
        const char* name;
        Op op;
        // An empty list means the operation must send nothing on that protocol. The four Aux
        // operations have a Pelco-D frame and an empty Pelco-P list.
        std::vector<std::string> d, p;   // Pelco-D frames, Pelco-P frames
        // The plain numbers are masks too: 1 for pan, 2 for tilt, 3 for both together, 4 for zoom,
        // 8 for a preset call and 0 for a frame of no group.
        std::vector<int> kinds;          // of each frame; the last one repeats
    } cases[] = {
        {"PanRight(100)", [](CCamDevice& c) { c.PanRight(100); },
         {"FF 01 00 02 3F 00 42"}, {"a0 00 00 02 3f 00 af 32"}, {1}},
        {"PanLeft(50)", [](CCamDevice& c) { c.PanLeft(50); },
         {"ff 01 00 04 1f 00 24"}, {"a0 00 00 04 1f 00 af 14"}, {1}},
        {"TiltUp(1)", [](CCamDevice& c) { c.TiltUp(1); },
         {"ff 01 00 08 00 00 09"}, {"a0 00 00 08 00 00 af 07"}, {2}},
        {"TiltDown(100)", [](CCamDevice& c) { c.TiltDown(100); },
         {"ff 01 00 10 00 3f 50"}, {"a0 00 00 10 00 3f af 20"}, {2}},
        {"MoveDiagonal(-100, 50)", [](CCamDevice& c) { c.MoveDiagonal(-100, 50); },
         {"ff 01 00 14 3f 1f 73"}, {"a0 00 00 14 3f 1f af 3b"}, {3}},
        {"MoveDiagonal(30, -70)", [](CCamDevice& c) { c.MoveDiagonal(30, -70); },
         {"ff 01 00 0a 12 2c 49"}, {"a0 00 00 0a 12 2c af 3b"}, {3}},
        {"MoveDiagonal(INT_MIN, INT_MAX)", [](CCamDevice& c) { c.MoveDiagonal(INT_MIN, INT_MAX); },
         {"ff 01 00 14 3f 3f 93"}, {"a0 00 00 14 3f 3f af 1b"}, {3}},
        {"PanRight(1000) clamps", [](CCamDevice& c) { c.PanRight(1000); },
         {"ff 01 00 02 3f 00 42"}, {"a0 00 00 02 3f 00 af 32"}, {1}},
        {"TiltUp(-5) clamps", [](CCamDevice& c) { c.TiltUp(-5); },
         {"ff 01 00 08 00 00 09"}, {"a0 00 00 08 00 00 af 07"}, {2}},
        {"StopPan", [](CCamDevice& c) { c.StopPan(); },
         {"ff 01 00 00 00 00 01"}, {"a0 00 00 00 00 00 af 0f"}, {kKindPan | kKindStop}},
        {"StopTilt", [](CCamDevice& c) { c.StopTilt(); },
         {"ff 01 00 00 00 00 01"}, {"a0 00 00 00 00 00 af 0f"}, {kKindTilt | kKindStop}},
        {"StopPanTilt", [](CCamDevice& c) { c.StopPanTilt(); },
         {"ff 01 00 00 00 00 01"}, {"a0 00 00 00 00 00 af 0f"}, {kKindPanTilt | kKindStop}},
        {"ZoomIn (speed ignored)", [](CCamDevice& c) { c.ZoomIn(77); },
         {"ff 01 00 20 00 00 21"}, {"a0 00 00 20 00 00 af 2f"}, {4}},
        {"ZoomOut", [](CCamDevice& c) { c.ZoomOut(10); },
         {"ff 01 00 40 00 00 41"}, {"a0 00 00 40 00 00 af 4f"}, {4}},
        {"StopZoom", [](CCamDevice& c) { c.StopZoom(); },
         {"ff 01 00 00 00 00 01"}, {"a0 00 00 00 00 00 af 0f"}, {kKindZoom | kKindStop}},
        {"FocusFar", [](CCamDevice& c) { c.FocusFar(100); },
         {"ff 01 00 80 00 00 81"}, {"a0 00 01 00 00 00 af 0e"}, {0}},
        {"FocusNear", [](CCamDevice& c) { c.FocusNear(100); },
         {"ff 01 01 00 00 00 02"}, {"a0 00 02 00 00 00 af 0d"}, {0}},
        {"StopFocus", [](CCamDevice& c) { c.StopFocus(); },
         {"ff 01 00 00 00 00 01"}, {"a0 00 00 00 00 00 af 0f"}, {kKindPelcoFocusStop | kKindStop}},
        {"IrisOpen", [](CCamDevice& c) { c.IrisOpen(100); },
         {"ff 01 02 00 00 00 03"}, {"a0 00 04 00 00 00 af 0b"}, {0}},
        {"IrisClose", [](CCamDevice& c) { c.IrisClose(100); },
         {"ff 01 04 00 00 00 05"}, {"a0 00 08 00 00 00 af 07"}, {0}},
        {"StopIris", [](CCamDevice& c) { c.StopIris(); },
         {"ff 01 00 00 00 00 01"}, {"a0 00 00 00 00 00 af 0f"}, {kKindPelcoIrisStop | kKindStop}},
        {"SetPreset(0)", [](CCamDevice& c) { c.SetPreset(0); },
         {"ff 01 00 03 00 01 05"}, {"a0 00 00 03 00 01 af 0d"}, {kKindStore}},
        {"GotoPreset(0)", [](CCamDevice& c) { c.GotoPreset(0); },
         {"ff 01 00 07 00 01 09"}, {"A0 00 00 07 00 01 AF 09"}, {8}},
        {"GotoPreset(254)", [](CCamDevice& c) { c.GotoPreset(254); },
         {"ff 01 00 07 00 ff 07"}, {"a0 00 00 07 00 ff af f7"}, {8}},
        {"GotoPreset(255) calls 0", [](CCamDevice& c) { c.GotoPreset(255); },
         {"ff 01 00 07 00 00 08"}, {"a0 00 00 07 00 00 af 08"}, {8}},
        {"GotoPreset(INT_MAX)", [](CCamDevice& c) { c.GotoPreset(INT_MAX); },
         {"ff 01 00 07 00 00 08"}, {"a0 00 00 07 00 00 af 08"}, {8}},
        {"StartScan (argument ignored)", [](CCamDevice& c) { c.StartScan(5); },
         {"ff 01 00 07 00 63 6b"}, {"a0 00 00 07 00 63 af 6b"}, {8}},
        {"StopScan", [](CCamDevice& c) { c.StopScan(); },
         {"ff 01 00 07 00 60 68"}, {"a0 00 00 07 00 60 af 68"}, {8}},
        {"RandomScan", [](CCamDevice& c) { c.RandomScan(); },
         {"ff 01 00 07 00 61 69"}, {"a0 00 00 07 00 61 af 69"}, {8}},
        {"FrameScan", [](CCamDevice& c) { c.FrameScan(); },
         {"ff 01 00 07 00 62 6a"}, {"a0 00 00 07 00 62 af 6a"}, {8}},
        {"MenuOn", [](CCamDevice& c) { c.MenuOn(); },
         {"ff 01 00 03 00 5f 63"}, {"a0 00 00 03 00 5f af 53"}, {0}},
        {"MenuOff", [](CCamDevice& c) { c.MenuOff(); },
         {"ff 01 04 00 00 00 05"}, {"a0 00 08 00 00 00 af 07"}, {0}},
        {"MenuEnter is MenuOn", [](CCamDevice& c) { c.MenuEnter(); },
         {"ff 01 00 03 00 5f 63"}, {"a0 00 00 03 00 5f af 53"}, {0}},
        {"MenuUp is TiltUp(100)", [](CCamDevice& c) { c.MenuUp(); },
         {"ff 01 00 08 00 3f 48"}, {"a0 00 00 08 00 3f af 38"}, {2}},
        {"AuxOn", [](CCamDevice& c) { c.AuxOn(); }, {"ff 01 00 09 00 03 0d"}, {}, {0}},
        {"AuxOff", [](CCamDevice& c) { c.AuxOff(); }, {"ff 01 00 0b 00 03 0f"}, {}, {0}},
        {"Aux2On", [](CCamDevice& c) { c.Aux2On(); }, {"ff 01 00 09 00 04 0e"}, {}, {0}},
        {"Aux2Off", [](CCamDevice& c) { c.Aux2Off(); }, {"ff 01 00 0b 00 04 10"}, {}, {0}},
        {"SetAbsolutePosition(90.5, 10, 1)", [](CCamDevice& c) { c.SetAbsolutePosition(90.5f, 10.0f, 1.0f); },
         {"ff 01 00 4b 23 5a c9", "ff 01 00 4d 03 e8 39"},
         {"a0 00 00 4b 23 5a af 3d", "a0 00 00 4d 03 e8 af a9"},
         {kKindPelcoPanPosition, kKindPelcoTiltPosition}},
        // Operations these domes do not have send nothing.
        {"RunPattern", [](CCamDevice& c) { c.RunPattern(1); }, {}, {}, {0}},
        {"ResetCamera", [](CCamDevice& c) { c.ResetCamera(); }, {}, {}, {0}},
        {"CenterOnPoint", [](CCamDevice& c) { c.CenterOnPoint(10, 10); }, {}, {}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without new drivers the bits of the previous case, for example the right bit of
        // PanRight, would show up in the frames of this one.
        Remake(1);
        Both(c.op);
        EXPECT_TRUE(FramesAre(h.connection.Frames(), c.d)) << "Pelco-D";
        EXPECT_TRUE(FramesAre(pConnection.Frames(), c.p)) << "Pelco-P";
        // Both protocols must give the same masks, so one list serves both connections.
        for (const auto* conn : {&h.connection, &pConnection}) {
            const std::vector<int> kinds = Kinds(*conn);
            // The index into the expected list is capped at its last element, so a single mask
            // covers any number of frames. The list needs at least one entry once a frame is sent,
            // because size() - 1 of an empty vector wraps around. Cases without frames skip the
            // loop.
            for (std::size_t i = 0; i < kinds.size(); ++i)
                EXPECT_EQ(kinds[i], c.kinds[std::min(i, c.kinds.size() - 1)])
                    << (conn == &pConnection ? "Pelco-P" : "Pelco-D") << " frame " << i;
        }
    }
}

// A Pelco frame describes all functions at once, so the driver must merge each operation into the
// bits and speeds it already holds. PanRight(100) followed by ZoomIn gives 02 | 20 = 22 with the
// pan speed 3f still in place; leaving the pan bits out would stop the pan. Opposite directions
// exclude each other, so the new bit must clear the old one. MenuOff sends the same bytes as
// IrisClose yet must not touch the stored iris bits: the ZoomIn after it still carries 02 for the
// open iris.
TEST_F(PelcoDriver, EveryFrameCarriesTheStateOfTheOtherFunctions)
{
    // Only the last frame of each sequence is compared.
    const struct {
        const char* name;
        Op op;
        // The expected last frame of the sequence, Pelco-D first, then Pelco-P.
        const char *d, *p;
    } cases[] = {
        {"StopPan while tilting keeps up and the tilt speed",
         [](CCamDevice& c) { c.TiltUp(100); c.PanRight(50); c.StopPan(); },
         "ff 01 00 08 00 3f 48", "a0 00 00 08 00 3f af 38"},
        {"StopTilt while panning keeps right and the pan speed",
         [](CCamDevice& c) { c.PanRight(50); c.TiltDown(100); c.StopTilt(); },
         "ff 01 00 02 1f 00 22", "a0 00 00 02 1f 00 af 12"},
        {"PanLeft after PanRight clears right",
         [](CCamDevice& c) { c.PanRight(100); c.PanLeft(100); },
         "ff 01 00 04 3f 00 44", "a0 00 00 04 3f 00 af 34"},
        {"TiltDown after TiltUp clears up",
         [](CCamDevice& c) { c.TiltUp(100); c.TiltDown(100); },
         "ff 01 00 10 00 3f 50", "a0 00 00 10 00 3f af 20"},
        {"A diagonal replaces both directions",
         [](CCamDevice& c) { c.PanRight(100); c.TiltUp(100); c.MoveDiagonal(-100, 50); },
         "ff 01 00 14 3f 1f 73", "a0 00 00 14 3f 1f af 3b"},
        {"Zoom while panning",
         [](CCamDevice& c) { c.PanRight(100); c.ZoomIn(0); },
         "ff 01 00 22 3f 00 62", "a0 00 00 22 3f 00 af 12"},
        {"StopZoom keeps the pan",
         [](CCamDevice& c) { c.PanRight(100); c.ZoomIn(0); c.StopZoom(); },
         "ff 01 00 02 3f 00 42", "a0 00 00 02 3f 00 af 32"},
        {"FocusFar after FocusNear clears near in the same frame",
         [](CCamDevice& c) { c.FocusNear(0); c.FocusFar(0); },
         "ff 01 00 80 00 00 81", "a0 00 01 00 00 00 af 0e"},
        {"FocusNear after FocusFar clears far",
         [](CCamDevice& c) { c.FocusFar(0); c.FocusNear(0); },
         "ff 01 01 00 00 00 02", "a0 00 02 00 00 00 af 0d"},
        {"IrisClose after IrisOpen clears open",
         [](CCamDevice& c) { c.IrisOpen(0); c.IrisClose(0); },
         "ff 01 04 00 00 00 05", "a0 00 08 00 00 00 af 07"},
        {"Preset calls neither read nor change the state",
         [](CCamDevice& c) { c.PanRight(100); c.GotoPreset(3); c.SetPreset(4); c.StartScan(0); c.TiltUp(1); },
         "ff 01 00 0a 3f 00 4a", "a0 00 00 0a 3f 00 af 3a"},
        {"MenuOff leaves the iris state alone",
         [](CCamDevice& c) { c.IrisOpen(0); c.MenuOff(); c.ZoomIn(0); },
         "ff 01 02 20 00 00 23", "a0 00 04 20 00 00 af 2b"},
        {"StopPanTilt stops both axes and nothing else",
         [](CCamDevice& c) { c.MoveDiagonal(100, 100); c.ZoomOut(0); c.StopPanTilt(); },
         "ff 01 00 40 00 00 41", "a0 00 00 40 00 00 af 4f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Remake(1);
        Both(c.op);
        const auto df = h.connection.Frames();
        const auto pf = pConnection.Frames();
        // back() on an empty vector is undefined, so a driver that sent nothing has to end the
        // test here.
        ASSERT_FALSE(df.empty());
        ASSERT_FALSE(pf.empty());
        // FramesAre compares lists, hence the single frames wrapped in braces.
        EXPECT_TRUE(FramesAre({df.back()}, {c.d}));
        EXPECT_TRUE(FramesAre({pf.back()}, {c.p}));
    }
}

// Pelco-D carries the address as it stands, while Pelco-P carries it one lower: 7 goes out as 07
// and as 06. Address 0 therefore becomes ff in Pelco-P, the wrapped value of 0 - 1 in one byte.
TEST_F(PelcoDriver, FramesGoToTheRecordsAddressWithoutAskingForAnAnswer)
{
    const struct {
        int address;
        const char *d, *p;
    } cases[] = {
        {1, "ff 01 00 07 00 01 09", "a0 00 00 07 00 01 af 09"},
        {7, "ff 07 00 07 00 01 0f", "a0 06 00 07 00 01 af 0f"},
        {0, "ff 00 00 07 00 01 08", "a0 ff 00 07 00 01 af f6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        Remake(c.address);
        Both([](CCamDevice& dev) { dev.GotoPreset(0); });
        EXPECT_TRUE(FramesAre(h.connection.Frames(), {c.d}));
        EXPECT_TRUE(FramesAre(pConnection.Frames(), {c.p}));
        for (const RecordingConnection* conn : {&h.connection, &pConnection}) {
            // at() throws if nothing was recorded, so a missing frame fails the test instead of
            // reading past the end.
            const SentRequest r = conn->Requests().at(0);
            EXPECT_EQ(r.via, SentRequest::Via::Send);
            // A Pelco-D frame has seven bytes and a Pelco-P frame eight, since the latter has an
            // end byte af before its checksum.
            EXPECT_EQ(r.length, conn == &h.connection ? 7 : 8);
            // The request keeps the address of the record, even where the Pelco-P frame holds the
            // lowered byte.
            EXPECT_EQ(r.address, c.address);
            // Kind and length of zero go with a request that waits for no reply.
            EXPECT_EQ(r.replyKind, 0);
            EXPECT_EQ(r.replyLength, 0);
            EXPECT_EQ(r.deviceName, "Cam");
        }
    }
}

// Angles are brought into 0 up to but not including 360 degrees and sent as hundredths, high byte
// first. For -30 the turn is added: 330 degrees is 33000, or 80 e8. For 725 two turns come off: 5
// degrees is 500, or 01 f4. Tilt follows the same rule, so -10 goes out as 35000, or 88 b8.
TEST_F(PelcoDriver, AbsolutePositionsStayInsideOneTurn)
{
    const struct {
        float pan, tilt;
        const char *panFrame, *tiltFrame;   // Pelco-D
    } cases[] = {
        {90.5f, 10.0f, "ff 01 00 4b 23 5a c9", "ff 01 00 4d 03 e8 39"},
        {360.0f, 0.0f, "ff 01 00 4b 00 00 4c", "ff 01 00 4d 00 00 4e"},      // not 36000
        {-30.0f, 90.0f, "ff 01 00 4b 80 e8 b4", "ff 01 00 4d 23 28 99"},     // 330 degrees
        {725.0f, 5.0f, "ff 01 00 4b 01 f4 41", "ff 01 00 4d 01 f4 43"},
        {359.99f, -10.0f, "ff 01 00 4b 8c 9f 77", "ff 01 00 4d 88 b8 8e"},   // tilt 350 degrees
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pan << ", " << c.tilt);
        Remake(1);
        // The zoom of 3.0 must leave no trace: the pan and tilt frames are the complete output.
        d->SetAbsolutePosition(c.pan, c.tilt, 3.0f);
        EXPECT_TRUE(FramesAre(h.connection.Frames(), {c.panFrame, c.tiltFrame}));
        EXPECT_EQ(Kinds(h.connection), (std::vector<int>{kKindPelcoPanPosition, kKindPelcoTiltPosition}));
    }

    // A NaN or infinite angle must suppress both frames, including the one for the axis whose
    // value is good. Otherwise the dome would make half of the move.
    Remake(1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Both([&](CCamDevice& c) {
        c.SetAbsolutePosition(nan, 10.0f, 1.0f);
        c.SetAbsolutePosition(10.0f, inf, 1.0f);
    });
    EXPECT_EQ(h.connection.Count(), 0u);
    EXPECT_EQ(pConnection.Count(), 0u);
}

// Drives the Pelco-D driver through the entry points of its base, MoveFrame, StopFrame and
// CommandFrame, rather than by direct operations. The steps build on each other: the same device
// is used throughout, and Clear() empties the recording but leaves the state of the driver alone.
TEST_F(PelcoDriver, FramesFromTheMovementStateMachine)
{
    // Up and right in one frame: one diagonal, pan speed first, tilt negated for "up".
    d->MoveFrame(PTZ_UP | PTZ_RIGHT, 100, 50);
    EXPECT_TRUE(FramesAre(h.connection.Frames(), {"ff 01 00 0a 3f 1f 69"}));
    // The same frame again sends nothing.
    d->MoveFrame(PTZ_UP | PTZ_RIGHT, 100, 50);
    // The count is still one because the recording was not cleared between the two calls.
    EXPECT_EQ(h.connection.Count(), 1u);
    h.connection.Clear();

    // Stop of both axes: StopPanTilt, then each axis again, all with an empty state.
    d->StopFrame(0);
    EXPECT_TRUE(FramesAre(h.connection.Frames(),
                          {"ff 01 00 00 00 00 01", "ff 01 00 00 00 00 01", "ff 01 00 00 00 00 01"}));
    EXPECT_EQ(Kinds(h.connection),
              (std::vector<int>{kKindPanTilt | kKindStop, kKindPan | kKindStop, kKindTilt | kKindStop}));
    h.connection.Clear();

    // The `c` verb: preset 255 is called as the domes' preset 0.
    d->CommandFrame(static_cast<std::uint32_t>(CMD_PRESET_GOTO) | (255u << 8));
    d->CommandFrame(static_cast<std::uint32_t>(CMD_AUX2_ON));
    EXPECT_TRUE(FramesAre(h.connection.Frames(), {"ff 01 00 07 00 00 08", "ff 01 00 09 00 04 0e"}));
    h.connection.Clear();

    // In the camera menu a single step goes out as the full-speed move.
    d->CommandFrame(CMD_MENU_ON);
    h.connection.Clear();
    // Speed 10 would scale to 6, since 10 * 63 / 100 truncates; the expected 3f shows that the
    // menu replaces it with full speed.
    d->MoveFrame(PTZ_LEFT, 10, 10);
    const auto frames = h.connection.Frames();
    // Guards front(), which is undefined on an empty vector.
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(FramesAre({frames.front()}, {"ff 01 00 04 3f 00 44"}));
}

// Each driver passes on the text of its own connection unchanged. The two texts differ so that a
// mix-up of the connections would show.
TEST_F(PelcoDriver, StatusTextIsTheConnections)
{
    h.connection.SetStatus("Unable to open COM3");
    EXPECT_EQ(d->GetStatusText(), "Unable to open COM3");
    pConnection.SetStatus("Connected");
    EXPECT_EQ(p->GetStatusText(), "Connected");
}

// Replies must neither trigger a new frame nor disturb the stored movement. A pan is started first
// so that there is a state to lose; with everything at rest, a driver that reset itself on a reply
// would go unnoticed.
TEST_F(PelcoDriver, AnswersOfAnyShapeChangeNothing)
{
    Both([](CCamDevice& c) { c.PanRight(100); });
    // Drops the PanRight frames, so the zero counts at the end speak for the replies alone.
    h.connection.Clear();
    pConnection.Clear();
    const std::vector<std::vector<std::uint8_t>> replies = {
        {},                                          // nothing
        {0xFF},                                      // short
        FromHex("ff 01 00 59 23 5a d7"),             // a well-formed position answer
        std::vector<std::uint8_t>(300, 0xA5),        // long garbage
    };
    for (const auto& r : replies) {
        // Four replies under four kinds make sixteen deliveries to each driver, among them a
        // negative kind.
        for (int kind : {0, 1, 7, -1}) {
            DeliverReply(*d, kind, r);
            DeliverReply(*p, kind, r);
        }
    }
    EXPECT_EQ(h.connection.Count(), 0u);
    EXPECT_EQ(pConnection.Count(), 0u);
    // Bit 02 is right and 63 is the scaled speed 100, both exactly as PanRight(100) left them.
    EXPECT_EQ(d->GetBits2(), 0x02);
    EXPECT_EQ(d->GetPanSpeed(), 63);
    EXPECT_EQ(p->GetBits2(), 0x02);
}

// Shows that an operation takes the device lock itself: it must block while another holder has the
// camera and go through once the lock is released.
TEST_F(PelcoDriver, AnOperationFromAnotherThreadWaitsForTheDeviceLock)
{
    // Declared before the worker, so the flag outlives the thread that writes to it.
    std::atomic<bool> done{false};
    // Lives outside the block on purpose. A jthread joins when destroyed, and inside the block it
    // would be destroyed before `held`, waiting for a thread that itself waits for the lock.
    std::jthread worker;
    {
        // The sweep or another client holds the camera.
        LockedDevice held(d.get());
        worker = std::jthread([&] {
            d->PanRight(100);
            done = true;
        });
        // The worker must not get through while the lock is held.
        EXPECT_FALSE(WaitFor([&] { return done.load(); }, 100));
        // The frame must be held back as well, not just the return from PanRight.
        EXPECT_EQ(h.connection.Count(), 0u);
    }
    EXPECT_TRUE(WaitFor([&] { return done.load(); }));
    // Joining before the recording is read makes sure the worker has finished with the device.
    worker.join();
    EXPECT_TRUE(FramesAre(h.connection.Frames(), {"ff 01 00 02 3f 00 42"}));
}

}   // namespace
