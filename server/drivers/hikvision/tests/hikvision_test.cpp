// The Hikvision driver against the SDK simulator: the command table as the SDK sees it,
// the BCD position block, position reports and centring, the login and batch timeline on
// the manual clock, the queue's replacement, bound and stale rule, and shutdown.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/drivers/hikvision/hikvisiondevice.h"
#include "server/drivers/hikvision/hikvisionposition.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "tools/hikvisionsim/hikvisionsim.h"

namespace {

using Calls = std::vector<std::string>;

// Fixture with the simulator installed before a device is made, because a worker takes the SDK
// once, when it starts. The devices run their real worker thread, so a test first waits, with
// WaitFor for a recorded call or status or with WaitIdle for an emptied queue, and compares
// afterwards.
class HikvisionDriver : public ::testing::Test {
protected:
    void SetUp() override { sim.Install(); }

    CCamConfig MakeRecord(const std::string& address = "127.0.0.1:8001")
    {
        CCamConfig record = DriverHarness::Record(kCamHikvision, kConnHikvision);
        record.addrINet = address;
        record.iNetUser = "admin";
        record.iNetPass = "12345";
        // The channel, which shows up as the second number of the PTZ calls: "ptz 0 2 24 0 3" is
        // user id 0, channel 2, command 24, stop flag 0, speed 3.
        record.comm = 2;
        return record;
    }

    // A driver that has logged in (user id 0).
    std::unique_ptr<CHikvisionDevice> MakeLoggedIn(const CCamConfig& record)
    {
        auto device = h.MakeWith<CHikvisionDevice>(record, nullptr);
        // Counts the logins recorded so far, so it holds only for the first device of a test or
        // after ClearCalls. The worker may still be inside LogIn when this returns; commands
        // queued then simply wait for Serve.
        EXPECT_TRUE(WaitFor([&] { return sim.CallsOf("login").size() == 1; }));
        return device;
    }
    std::unique_ptr<CHikvisionDevice> MakeLoggedIn() { return MakeLoggedIn(MakeRecord()); }

    // The PTZ-side calls the SDK received (moves, presets, cruises, reads and writes).
    Calls Commands() const
    {
        // Keeps the order of the calls and leaves out init, connecttime, login, lasterror and
        // logout, so a comparison does not depend on the session's own traffic.
        Calls out;
        for (const std::string& call : sim.Calls())
            for (const char* prefix : {"ptz ", "preset ", "cruise ", "get ", "set "})
                if (call.rfind(prefix, 0) == 0)
                    out.push_back(call);
        return out;
    }

    void SetPosition(std::array<BYTE, 8> block)
    {
        // Changes a copy and writes it back, so the other knobs keep their settings. The bytes are
        // low byte first: 0x34, 0x12 in the pan place is the word 0x1234, 123.4 degrees.
        HikvisionSimulator::Knobs knobs = sim.GetKnobs();
        knobs.position = block;
        sim.SetKnobs(knobs);
    }

    // Declared before the harness and so destroyed after it. The devices are locals of the test
    // bodies and are gone before either.
    HikvisionSimulator sim;
    DriverHarness h;
};

TEST(HikvisionBcd, EncodesTheLowFourDigitsAndDecodesEveryNibble)
{
    EXPECT_EQ(EncodeHikvisionBcd(1234), 0x1234);
    EXPECT_EQ(EncodeHikvisionBcd(450), 0x0450);
    EXPECT_EQ(EncodeHikvisionBcd(12345), 0x2345);   // the fifth digit is lost
    EXPECT_EQ(EncodeHikvisionBcd(0), 0);
    EXPECT_EQ(DecodeHikvisionBcd(0x1234), 1234);
    // Each nibble counts as 15: 15 x (1 + 10 + 100 + 1000) = 16665.
    EXPECT_EQ(DecodeHikvisionBcd(0xFFFF), 16665);   // nibbles are not checked
    // Tenths are kept within what four digits hold, never wrapped.
    EXPECT_EQ(HikvisionTenths(1000.0), 9999);
    EXPECT_EQ(HikvisionTenths(-5.0), 0);
    // 25.9 tenths are cut to 25, not rounded to 26.
    EXPECT_EQ(HikvisionTenths(2.59), 25);
}

// 730 lies 370 above 360, so two turns come off and 10 is left. 720 loses only one turn, because
// 360 itself is not above 360, and the clamp then makes it 359.9.
TEST(HikvisionBcd, PanWrapsIntoZeroTo359Point9)
{
    const struct { double in, out; } cases[] = {
        {-10, 350}, {360, 359.9}, {720, 359.9}, {730, 10}, {-360, 0}, {123.4, 123.4}, {1e30, 359.9},
    };
    for (const auto& c : cases) {
        const double out = WrapHikvisionPanOut(c.in);
        EXPECT_GE(out, 0.0) << c.in;
        EXPECT_LE(out, 359.9) << c.in;
        // Near 1e30 neighbouring doubles lie far more than a turn apart, so the angle left over
        // means nothing and only the range is checked.
        if (std::abs(c.in) < 1e6) {
            EXPECT_NEAR(out, c.out, 1e-9) << c.in;
        }
    }
}

// 7 x 14 / 100 is 0 in whole numbers and is raised to 1; 15 gives 1 by itself, 29 gives 2 (203 /
// 100) and 50 gives 3 (350 / 100). 1000 would give 70 and is held at 7.
TEST(HikvisionSpeed, SevenStepsAtLeastOne)
{
    const struct { int speed, step; } cases[] = {{0, 1}, {14, 1}, {15, 1}, {29, 2}, {50, 3}, {100, 7}, {1000, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(CHikvisionDevice::SpeedStep(c.speed), c.step) << c.speed;
}

// Covers an address without a port, one with a port, and one whose text after the ':' is no
// number: the last loses that text from the host and gets the default port.
TEST_F(HikvisionDriver, LogsInToHostAndPortOfTheAddress)
{
    const struct { const char* address; const char* login; } cases[] = {
        {"127.0.0.1", "login 127.0.0.1 8000 admin 12345"},
        {"127.0.0.1:8001", "login 127.0.0.1 8001 admin 12345"},
        {"cam.local:x", "login cam.local 8000 admin 12345"},
    };
    for (const auto& c : cases) {
        sim.ClearCalls();
        auto device = h.MakeWith<CHikvisionDevice>(MakeRecord(c.address), nullptr);
        ASSERT_TRUE(WaitFor([&] { return sim.CallsOf("login").size() == 1; })) << c.address;
        EXPECT_EQ(sim.CallsOf("login"), Calls{c.login});
        // Joins the worker, so its logout is recorded before the next turn clears the list and
        // cannot turn up among that turn's calls.
        device.reset();
        EXPECT_EQ(sim.Calls().front(), "init");
        EXPECT_EQ(sim.Calls().at(1), "connecttime 3000 0");
    }
}

TEST_F(HikvisionDriver, CommandTableAsTheSdkSeesIt)
{
    auto device = MakeLoggedIn();
    // A diagonal goes out at the smaller of its two steps: (-100, -29) has steps 7 and 2 and is
    // sent with 2. A negative tilt is up, and a part of 0 counts as right or down, at step 1. The
    // bad presets are the two ends where n + 1 is no usable index: -1 would give 0, and the
    // largest int would overflow.
    const struct {
        const char* name;
        std::function<void(CHikvisionDevice&)> op;
        Calls calls;
    } cases[] = {
        {"TiltUp", [](auto& d) { d.TiltUp(29); }, {"ptz 0 2 21 0 2"}},
        {"TiltDown", [](auto& d) { d.TiltDown(100); }, {"ptz 0 2 22 0 7"}},
        {"PanLeft", [](auto& d) { d.PanLeft(14); }, {"ptz 0 2 23 0 1"}},
        {"PanRight", [](auto& d) { d.PanRight(50); }, {"ptz 0 2 24 0 3"}},
        {"UpLeft", [](auto& d) { d.MoveDiagonal(-100, -29); }, {"ptz 0 2 25 0 2"}},
        {"UpRight", [](auto& d) { d.MoveDiagonal(0, -100); }, {"ptz 0 2 26 0 1"}},
        {"DownLeft", [](auto& d) { d.MoveDiagonal(-50, 100); }, {"ptz 0 2 27 0 3"}},
        {"DownRight", [](auto& d) { d.MoveDiagonal(100, 0); }, {"ptz 0 2 28 0 1"}},
        {"StopPanTilt", [](auto& d) { d.StopPanTilt(); }, {"ptz 0 2 27 1 0"}},
        {"StopPan", [](auto& d) { d.StopPan(); }, {"ptz 0 2 23 1 0"}},
        {"StopTilt", [](auto& d) { d.StopTilt(); }, {"ptz 0 2 21 1 0"}},
        {"ZoomIn", [](auto& d) { d.ZoomIn(80); }, {"ptz 0 2 11 0 1"}},
        {"ZoomOut", [](auto& d) { d.ZoomOut(80); }, {"ptz 0 2 12 0 1"}},
        {"StopZoom", [](auto& d) { d.StopZoom(); }, {"ptz 0 2 12 1 0"}},
        {"FocusNear", [](auto& d) { d.FocusNear(80); }, {"ptz 0 2 13 0 1"}},
        {"FocusFar", [](auto& d) { d.FocusFar(80); }, {"ptz 0 2 14 0 1"}},
        {"StopFocus", [](auto& d) { d.StopFocus(); }, {"ptz 0 2 14 1 0"}},
        {"IrisOpen", [](auto& d) { d.IrisOpen(80); }, {"ptz 0 2 15 0 1"}},
        {"IrisClose", [](auto& d) { d.IrisClose(80); }, {"ptz 0 2 16 0 1"}},
        {"StopIris", [](auto& d) { d.StopIris(); }, {"ptz 0 2 16 1 0"}},
        {"SetPreset", [](auto& d) { d.SetPreset(4); }, {"preset 0 2 8 5"}},
        {"GotoPreset", [](auto& d) { d.GotoPreset(0); }, {"preset 0 2 39 1"}},
        {"BadPresets", [](auto& d) { d.GotoPreset(-1); d.SetPreset(std::numeric_limits<int>::max()); }, {}},
        {"StartAutoPan", [](auto& d) { d.StartAutoPan(50); }, {"ptz 0 2 29 0 1"}},
        {"RequestPosition", [](auto& d) { d.RequestPosition({"T", "127.0.0.1", 5}); }, {"get 0 293 2"}},
        {"Nothing", [](auto& d) { d.StartScan(1); d.StopAutoPan(); d.StopPattern(1); d.AddPatternPreset(1); d.EndPatternRecord(); }, {}},
    };
    for (const auto& c : cases) {
        sim.ClearCalls();
        c.op(*device);
        // Waiting in each turn keeps the rows apart: a command still in the queue could be
        // replaced by the next row's, or be recorded under its name. A row that queues nothing
        // passes at once.
        ASSERT_TRUE(device->Worker().WaitIdle(5000)) << c.name;
        EXPECT_EQ(Commands(), c.calls) << c.name;
    }
}

// A cruise call reads user id, channel, command, route, point, input. RunPattern(2) therefore runs
// route 3, and StopScan ends that same route before it stops the auto pan.
TEST_F(HikvisionDriver, PatternsAreCruisesOfOneRoute)
{
    auto device = MakeLoggedIn();
    device->RunPattern(2);
    device->StopScan();
    ASSERT_TRUE(device->Worker().WaitIdle(5000));
    EXPECT_EQ(Commands(), (Calls{"cruise 0 2 37 3 0 0", "cruise 0 2 38 3 0 0", "ptz 0 2 29 1 0"}));

    sim.ClearCalls();
    device->BeginPatternRecord(0);
    // Each step becomes three calls on one point, and the point moves on from 1 to 2 with the
    // second step. The second call of each three carries the time, 12 and then 30.
    device->SetPatternStep(5, 50, 12);
    device->SetPatternStep(7, 1, 30);
    device->StopScan();   // stops the route just recorded
    ASSERT_TRUE(device->Worker().WaitIdle(5000));
    EXPECT_EQ(Commands(), (Calls{
                              "cruise 0 2 30 1 1 7", "cruise 0 2 31 1 1 12", "cruise 0 2 32 1 1 20",
                              "cruise 0 2 30 1 2 9", "cruise 0 2 31 1 2 30", "cruise 0 2 32 1 2 1",
                              "cruise 0 2 38 1 0 0", "ptz 0 2 29 1 0",
                          }));

    // A route must fit its byte.
    sim.ClearCalls();
    // The route would be 256, which a byte cuts to 0; for -1 below it would be 0 outright. Neither
    // is sent.
    device->RunPattern(255);
    device->RunPattern(-1);
    ASSERT_TRUE(device->Worker().WaitIdle(5000));
    EXPECT_TRUE(Commands().empty());
}

TEST_F(HikvisionDriver, AbsolutePositionIsWrittenInBcdTenths)
{
    // The offset is added to a pan that is written: 103.4 + 20 is 123.4, 1234 tenths, word 0x1234,
    // bytes 34 12.
    h.SetTweak("Cam", "PanOffset", "20");
    auto device = MakeLoggedIn();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float pan, tilt, zoom;
        const char* call;   // nullptr: nothing written
    } cases[] = {
        {103.4f, 45, 0, "set 0 292 2 05 00 34 12 50 04 00 00"},     // pan + offset 20 = 123.4; zoom 0: action 5
        {103.4f, 45, 2.5f, "set 0 292 2 01 00 34 12 50 04 25 00"},  // zoom 2.5: action 1
        {-30, 0, 0, "set 0 292 2 05 00 00 35 00 00 00 00"},         // -10 wraps to 350.0
        {340, 0, 0, "set 0 292 2 05 00 99 35 00 00 00 00"},         // exactly 360: 359.9
        {0, -5, 1000, "set 0 292 2 01 00 00 02 00 00 99 99"},       // out of BCD range: clamped
        {nan, 0, 0, nullptr},
        {0, std::numeric_limits<float>::infinity(), 0, nullptr},
    };
    // A set call reads user id, command 292, channel and then the eight bytes of the block. The
    // rows with a NaN or an infinity queue nothing, so WaitIdle returns at once and the list has
    // to be empty.
    for (const auto& c : cases) {
        sim.ClearCalls();
        device->SetAbsolutePosition(c.pan, c.tilt, c.zoom);
        ASSERT_TRUE(device->Worker().WaitIdle(5000));
        EXPECT_EQ(Commands(), c.call ? Calls{c.call} : Calls{}) << c.pan << " " << c.tilt << " " << c.zoom;
    }
}

TEST_F(HikvisionDriver, ReportsThePositionReadBack)
{
    // On a position read the offset is taken off again, the reverse of a write: 10.0 - 20 is -10,
    // reported as 350.
    h.SetTweak("Cam", "PanOffset", "20");
    // action, pan 10.0, tilt 45.5, zoom 3.0
    SetPosition({0, 0, 0x00, 0x01, 0x55, 0x04, 0x30, 0x00});
    auto device = MakeLoggedIn();
    device->RequestPosition({"T7", "127.0.0.1", 4000});
    ASSERT_TRUE(WaitFor([&] { return h.reports.Reports().size() == 1; }));
    const auto report = h.reports.Reports().at(0);
    EXPECT_EQ(report.request, (CPositionRequest{"T7", "127.0.0.1", 4000}));
    EXPECT_FLOAT_EQ(report.pan, 350.0f);   // 10.0 - 20 wraps
    EXPECT_FLOAT_EQ(report.tilt, 45.5f);
    EXPECT_FLOAT_EQ(report.zoom, 3.0f);
    EXPECT_EQ(report.status, 1);

    // One report per request: a later read reports nothing more.
    device->CenterOnPoint(50, 50);
    // Covers both the read and the write that follows it: the sink is called inside the read's
    // batch, so the write it queues is taken before that batch finishes.
    ASSERT_TRUE(device->Worker().WaitIdle(5000));
    EXPECT_EQ(h.reports.Reports().size(), 1u);
}

// A request stays pending until a complete answer arrives, and a newer request takes its place. A
// meets a failed call and B an answer of 4 bytes, so the single report at the end belongs to C.
TEST_F(HikvisionDriver, AFailedOrShortReadLeavesTheRequestWaiting)
{
    SetPosition({0, 0, 0x00, 0x01, 0x00, 0x02, 0x10, 0x00});
    auto device = MakeLoggedIn();

    HikvisionSimulator::Knobs knobs = sim.GetKnobs();
    knobs.failNext = 1;
    sim.SetKnobs(knobs);
    device->RequestPosition({"A", "127.0.0.1", 1});
    // The sink is called before the batch finishes, so a report made from the failed read would
    // already be in the list here.
    ASSERT_TRUE(device->Worker().WaitIdle(5000));
    EXPECT_TRUE(h.reports.Reports().empty());

    // Fetched again, because writing the older copy back would set failNext to 1 a second time.
    knobs = sim.GetKnobs();
    knobs.returned = 4;
    sim.SetKnobs(knobs);
    device->RequestPosition({"B", "127.0.0.1", 1});
    ASSERT_TRUE(device->Worker().WaitIdle(5000));
    EXPECT_TRUE(h.reports.Reports().empty());

    knobs.returned = 8;
    sim.SetKnobs(knobs);
    device->RequestPosition({"C", "127.0.0.1", 1});
    ASSERT_TRUE(WaitFor([&] { return h.reports.Reports().size() == 1; }));
    EXPECT_EQ(h.reports.Reports().at(0).request.tag, "C");
    EXPECT_FLOAT_EQ(h.reports.Reports().at(0).pan, 10.0f);
}

TEST_F(HikvisionDriver, CentringMovesPanAndTiltAndLeavesTheZoom)
{
    // pan 90.0, tilt 30.0, zoom 1.0
    SetPosition({0, 0, 0x00, 0x09, 0x00, 0x03, 0x10, 0x00});
    auto device = MakeLoggedIn();

    // At the centre nothing is added in either direction, so pan 90.0 and tilt 30.0 go back as
    // read. The zoom word is 0, which selects action 5 and leaves the camera's zoom alone.
    device->CenterOnPoint(50, 50);   // the centre itself: the same position
    ASSERT_TRUE(WaitFor([&] { return sim.CallsOf("set").size() == 1; }));
    EXPECT_EQ(sim.CallsOf("set").at(0), "set 0 292 2 05 00 00 09 00 03 00 00");

    sim.ClearCalls();
    device->CenterOnPoint(100, 50);   // right edge: the pan grows, the tilt stays near
    ASSERT_TRUE(WaitFor([&] { return sim.CallsOf("set").size() == 1; }));
    ASSERT_TRUE(device->Worker().WaitIdle(5000));
    const std::string set = sim.CallsOf("set").at(0);
    // The first 17 characters end with the action word, 05 00; the degrees that follow are not
    // compared here.
    EXPECT_EQ(set.substr(0, 17), "set 0 292 2 05 00");   // pan and tilt only
    EXPECT_GT(set.substr(18, 5), std::string("00 09"));

    // A zoom word of 0 would divide by zero: the widest view is taken instead.
    SetPosition({0, 0, 0x00, 0x09, 0x00, 0x03, 0x00, 0x00});
    sim.ClearCalls();
    device->CenterOnPoint(0, 0);
    ASSERT_TRUE(WaitFor([&] { return sim.CallsOf("set").size() == 1; }));
    EXPECT_EQ(sim.CallsOf("set").at(0).substr(0, 17), "set 0 292 2 05 00");
}

TEST_F(HikvisionDriver, StatusFollowsTheBatchesAndAFailedBatchLogsInAgain)
{
    auto device = h.MakeWith<CHikvisionDevice>(MakeRecord(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return sim.CallsOf("login").size() == 1; }));
    // Logged in, but nothing carried out yet.
    EXPECT_EQ(device->GetStatusText(), "Not connected");

    device->PanRight(50);
    ASSERT_TRUE(device->Worker().WaitIdle(5000));
    EXPECT_EQ(device->GetStatusText(), "Connected");

    // Cleared so that the login waited for below is the new one, not the first.
    sim.ClearCalls();
    HikvisionSimulator::Knobs knobs = sim.GetKnobs();
    knobs.failNext = 1;
    sim.SetKnobs(knobs);
    device->PanLeft(50);
    ASSERT_TRUE(WaitFor([&] { return sim.CallsOf("login").size() == 1; }));
    EXPECT_EQ(sim.Calls(), (Calls{"ptz 0 2 23 0 3", "lasterror", "logout 0", "login 127.0.0.1 8001 admin 12345"}));
    // Already settled when the second login is recorded, since Serve sets the status before
    // EntryPoint logs out.
    EXPECT_EQ(device->GetStatusText(), "Not connected");

    // The next batch runs under the new login.
    device->StopPan();
    ASSERT_TRUE(WaitFor([&] { return device->GetStatusText() == "Connected"; }));
    // The leading 1 is the user id the second login returned; the commands of the first session
    // carried 0.
    EXPECT_EQ(sim.CallsOf("ptz").back(), "ptz 1 2 23 1 0");
}

TEST_F(HikvisionDriver, ABatchTakesTheResultOfItsLastCommand)
{
    HikvisionSimulator::Knobs knobs = sim.GetKnobs();
    // Holds the worker inside its first command, so what is queued meanwhile falls into the same
    // batch.
    knobs.hold = true;
    sim.SetKnobs(knobs);
    auto device = MakeLoggedIn();
    // Focus and iris moves have kind mask 0, so none of the three replaces another while it waits.
    device->FocusNear(1);
    ASSERT_TRUE(WaitFor([&] { return sim.IsHolding(); }));
    // Queued behind the held call, in one batch: the first fails, the last succeeds.
    device->FocusFar(1);
    device->IrisOpen(1);
    knobs.hold = false;
    knobs.failNext = 2;
    // Ends the hold and sets the failures in one step. The two failures fall on the held call and
    // on FocusFar; IrisOpen comes last and succeeds, so the worker stays logged in.
    sim.SetKnobs(knobs);
    ASSERT_TRUE(device->Worker().WaitIdle(5000));
    EXPECT_EQ(device->GetStatusText(), "Connected");
    EXPECT_EQ(sim.CallsOf("login").size(), 1u);
}

TEST_F(HikvisionDriver, LoginIsRetriedEverySecondOfTheClock)
{
    HikvisionSimulator::Knobs knobs = sim.GetKnobs();
    knobs.password = "other";
    sim.SetKnobs(knobs);
    auto device = h.MakeWith<CHikvisionDevice>(MakeRecord(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return sim.CallsOf("login").size() == 1; }));
    // The worker read the time of this attempt before it made the login call, so moving the clock
    // now cannot shift the next due time.
    h.clock.Advance(999);
    // Real time, in which a worker that retried too early would have shown a second login.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sim.CallsOf("login").size(), 1u);
    h.clock.Advance(1);
    ASSERT_TRUE(WaitFor([&] { return sim.CallsOf("login").size() == 2; }));
    knobs.password = "12345";
    sim.SetKnobs(knobs);
    h.clock.Advance(1000);
    ASSERT_TRUE(WaitFor([&] { return sim.CallsOf("login").size() == 3; }));
    // A command is needed to see the login succeed, because only a finished batch turns the status
    // to "Connected".
    device->ZoomIn(1);
    ASSERT_TRUE(WaitFor([&] { return device->GetStatusText() == "Connected"; }));
    EXPECT_EQ(device->GetStatusText(), "Connected");
}

TEST_F(HikvisionDriver, ANewerMoveReplacesAWaitingOneButNoStop)
{
    HikvisionSimulator::Knobs knobs = sim.GetKnobs();
    // With no login the worker never reaches Serve, so the queue can be looked at in peace.
    knobs.unreachable = true;
    sim.SetKnobs(knobs);
    auto device = h.MakeWith<CHikvisionDevice>(MakeRecord(), nullptr);
    device->PanRight(50);
    device->MoveDiagonal(30, 30);
    device->StopPan();
    device->StopPan();   // a second copy of the same stop replaces the first
    device->GotoPreset(1);
    device->GotoPreset(2);
    device->PanLeft(100);
    device->RequestPosition({"A", "127.0.0.1", 1});
    device->RequestPosition({"B", "127.0.0.1", 1});
    std::vector<std::pair<int, int>> queued;
    for (const CHikvisionCommand& c : device->Worker().PeekQueue())
        queued.emplace_back(c.command, c.value);
    // Left are one pan stop, the newer go-to (preset 2 as index 3), the left move at step 7 and
    // one position read. Stop and left move share command 23 and differ in the value, where 0 is
    // the stop. The stop keeps its place ahead of the later move, so the camera ends up turning
    // left.
    EXPECT_EQ(queued, (std::vector<std::pair<int, int>>{{23, 0}, {39, 3}, {23, 7}, {293, 0}}));
}

TEST_F(HikvisionDriver, CommandsWaitingTooLongAreDroppedAtLoginStopsKept)
{
    HikvisionSimulator::Knobs knobs = sim.GetKnobs();
    knobs.unreachable = true;
    sim.SetKnobs(knobs);
    auto device = h.MakeWith<CHikvisionDevice>(MakeRecord(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return sim.CallsOf("login").size() == 1; }));
    device->GotoPreset(3);
    device->StopZoom();
    h.clock.Advance(4000);
    ASSERT_TRUE(WaitFor([&] { return sim.CallsOf("login").size() >= 2; }));
    device->GotoPreset(4);   // recent: 1000 ms old at the login
    knobs.unreachable = false;
    sim.SetKnobs(knobs);
    // The retry is due at 5000 but the clock jumps from 4000 to 6000, so the login happens at
    // 6000. The zoom stop is then 6000 ms old, over the limit of 5000, and goes out all the same;
    // preset 4 has waited 2000 ms and follows as index 5.
    h.clock.Advance(2000);
    ASSERT_TRUE(WaitFor([&] { return Commands().size() == 2; }));
    ASSERT_TRUE(device->Worker().WaitIdle(5000));
    EXPECT_EQ(Commands(), (Calls{"ptz 0 2 12 1 0", "preset 0 2 39 5"}));
}

TEST_F(HikvisionDriver, TheQueueIsBoundedWhileLoggedOut)
{
    HikvisionSimulator::Knobs knobs = sim.GetKnobs();
    knobs.unreachable = true;
    sim.SetKnobs(knobs);
    auto device = h.MakeWith<CHikvisionDevice>(MakeRecord(), nullptr);
    // Go-tos of distinct presets replace each other; absolute positions too: each kind
    // leaves its newest. Stores of distinct presets are what the count bound holds.
    for (int i = 0; i < 100; ++i)
        device->SetPreset(i);
    device->StopFocus();
    const auto queued = device->Worker().PeekQueue();
    // The stop comes on top of the bound: as many stores as the cap allows, plus one.
    EXPECT_EQ(queued.size(), kTargetQueueCap + 1);
    EXPECT_EQ(queued.back().value, 0);   // the stop is kept
    // Accounts for the 100 stores: those no longer waiting are counted as dropped.
    EXPECT_EQ(device->Worker().GetStoresDropped(), 100u - kTargetQueueCap);
}

TEST_F(HikvisionDriver, WithoutAnSdkTheDriverSaysSoAndKeepsNothing)
{
    // The first turn has no SDK at all, the second one whose initialisation fails; both must end
    // in the same status. The knob is set before Install, so the worker cannot meet the SDK while
    // it still initialises.
    for (bool installed : {false, true}) {
        sim.Uninstall();
        if (installed) {
            HikvisionSimulator::Knobs knobs = sim.GetKnobs();
            knobs.initFails = true;
            sim.SetKnobs(knobs);
            sim.Install();
        }
        auto device = h.MakeWith<CHikvisionDevice>(MakeRecord(), nullptr);
        // Waits until the worker has closed the queue; a command queued earlier could still be
        // accepted.
        ASSERT_TRUE(WaitFor([&] { return device->GetStatusText() == "Unable to open Hikvision SDK"; })) << installed;
        device->PanLeft(50);
        device->GotoPreset(1);
        EXPECT_TRUE(device->Worker().PeekQueue().empty());
        EXPECT_TRUE(sim.CallsOf("login").empty());
    }
    // Both calls come from the second turn, as there was nothing to call in the first. The worker
    // reads the error and ends without trying to log in.
    EXPECT_EQ(sim.Calls(), (Calls{"init", "lasterror"}));
}

TEST_F(HikvisionDriver, ShutdownDuringABatchEndsAfterTheCallInProgress)
{
    HikvisionSimulator::Knobs knobs = sim.GetKnobs();
    knobs.hold = true;
    sim.SetKnobs(knobs);
    auto device = MakeLoggedIn();
    device->PanRight(50);
    ASSERT_TRUE(WaitFor([&] { return sim.IsHolding(); }));
    device->TiltUp(50);
    device->ZoomIn(50);

    // Taken beforehand, because `device` belongs to the other thread from then on. The worker
    // object stays alive while its call is held, since the destructor waits for the body to end.
    CHikvisionThread* worker = &device->Worker();
    // The destructor blocks until the held call returns, so it needs a thread of its own while
    // this one releases the call.
    std::thread destroyer([&] { device.reset(); });
    // The stop must be requested before the hold ends, or the worker could go on to the waiting
    // tilt and zoom.
    ASSERT_TRUE(WaitFor([&] { return worker->IsStopRequested(); }));
    knobs.hold = false;
    sim.SetKnobs(knobs);
    destroyer.join();
    EXPECT_EQ(Commands(), Calls{"ptz 0 2 24 0 3"});
    // A stop still logs out: Serve returns false and EntryPoint closes the session before the body
    // ends.
    EXPECT_EQ(sim.Calls().back(), "logout 0");
}

}   // namespace
