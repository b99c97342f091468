// The Bosch driver against the SDK simulator: the chain from connector to bound PTZ
// controller, the command table, the status texts, the 5 s reconnection on the manual
// clock, the queue's replacement and stale rule, and shutdown during a command.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/connections/statustext.h"
#include "server/drivers/bosch/boschdevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "tools/boschsim/boschsim.h"

namespace {

using Calls = std::vector<std::string>;

const Calls kChain = {
    "connector",
    "proxy GCA.VIP.DeviceProxy http://admin:p%40ss%3A1@127.0.0.1:8080",
    "connection",
    "reachable",
    "device 22 1",
    "controller",
    "models",
    "item 2",
    "bind MIC||1",
};

class BoschDriver : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(sim.Register(), S_OK); }

    static CCamConfig MakeRecord()
    {
        CCamConfig record = DriverHarness::Record(kCamBosch, kConnBosch);
        record.addrINet = "127.0.0.1:8080";
        record.iNetUser = "admin";
        record.iNetPass = "p@ss:1";
        record.comm = 2;
        record.model = 1;
        return record;
    }

    std::unique_ptr<CBoschDevice> Make(const CCamConfig& record = MakeRecord())
    {
        return h.MakeWith<CBoschDevice>(record, nullptr);
    }
    std::unique_ptr<CBoschDevice> MakeConnected()
    {
        auto device = Make();
        EXPECT_TRUE(WaitFor([&] { return device->GetStatusText() == "Connected"; }));
        return device;
    }

    // The controller commands the SDK received.
    Calls Commands() const
    {
        Calls out;
        for (const std::string& call : sim.Calls())
            for (const char* prefix : {"move ", "goto ", "store ", "focus ", "iris "})
                if (call.rfind(prefix, 0) == 0)
                    out.push_back(call);
        return out;
    }

    void SetKnobs(const std::function<void(BoschSimulator::Knobs&)>& change)
    {
        BoschSimulator::Knobs knobs = sim.GetKnobs();
        change(knobs);
        sim.SetKnobs(knobs);
    }

    // Waits until the worker has begun its n-th retry wait, then moves the clock by ms.
    static void AfterRetryWait(DriverHarness& harness, CBoschDevice& device, int n, std::int64_t ms)
    {
        ASSERT_TRUE(WaitFor([&] { return device.Worker().GetRetryWaits() >= n; }));
        harness.clock.Advance(ms);
    }

    BoschSimulator sim;
    DriverHarness h;
};

TEST_F(BoschDriver, WalksFromTheConnectorToABoundController)
{
    auto device = MakeConnected();
    EXPECT_EQ(sim.Calls(), kChain);
    // Only the controller, the proxy and the connector are kept.
    EXPECT_EQ(sim.LiveObjects(), 3);
    device.reset();
    EXPECT_EQ(sim.LiveObjects(), 0);
}

TEST_F(BoschDriver, UrlWithoutCredentialsAndTheModelAndLineOfTheRecord)
{
    CCamConfig record = MakeRecord();
    record.iNetUser.clear();
    record.iNetPass.clear();
    record.model = 0;
    record.comm = 1;
    auto device = Make(record);
    ASSERT_TRUE(WaitFor([&] { return device->GetStatusText() == "Connected"; }));
    EXPECT_EQ(sim.CallsOf("proxy"), Calls{"proxy GCA.VIP.DeviceProxy http://127.0.0.1:8080"});
    EXPECT_EQ(sim.CallsOf("item"), Calls{"item 1"});
    EXPECT_EQ(sim.CallsOf("bind"), Calls{"bind AutoDome||0"});
}

TEST_F(BoschDriver, CommandTableAsTheControllerSeesIt)
{
    auto device = MakeConnected();
    const struct {
        const char* name;
        std::function<void(CBoschDevice&)> op;
        Calls calls;
    } cases[] = {
        {"PanLeft", [](auto& d) { d.PanLeft(40); }, {"move -40 0 0 1"}},
        {"PanRight", [](auto& d) { d.PanRight(100); }, {"move 100 0 0 1"}},
        {"TiltUp", [](auto& d) { d.TiltUp(7); }, {"move 0 7 0 1"}},
        {"TiltDown", [](auto& d) { d.TiltDown(7); }, {"move 0 -7 0 1"}},
        {"MoveDiagonal", [](auto& d) { d.MoveDiagonal(30, 40); }, {"move 30 -40 0 1"}},
        {"Stops", [](auto& d) { d.StopPan(); d.StopTilt(); }, {"move 0 0 0 1"}},   // the second replaces the first or follows it
        {"ZoomIn", [](auto& d) { d.ZoomIn(90); }, {"move 0 0 25 1"}},
        {"ZoomOut", [](auto& d) { d.ZoomOut(90); }, {"move 0 0 -25 1"}},
        {"FocusFar", [](auto& d) { d.FocusFar(90); }, {"focus 25"}},
        {"FocusNear", [](auto& d) { d.FocusNear(90); }, {"focus -25"}},
        {"StopFocus", [](auto& d) { d.StopFocus(); }, {"focus 0"}},
        {"IrisOpen", [](auto& d) { d.IrisOpen(90); }, {"iris -25"}},
        {"IrisClose", [](auto& d) { d.IrisClose(90); }, {"iris 25"}},
        {"StopIris", [](auto& d) { d.StopIris(); }, {"iris 0"}},
        {"GotoPreset", [](auto& d) { d.GotoPreset(0); }, {"goto 0"}},
        {"SetPreset", [](auto& d) { d.SetPreset(12); }, {"store 12"}},
    };
    for (const auto& c : cases) {
        sim.ClearCalls();
        c.op(*device);
        ASSERT_TRUE(device->Worker().WaitIdle(5000)) << c.name;
        Calls got = Commands();
        if (std::string(c.name) == "Stops" && got.size() == 2 && got[0] == got[1])
            got.pop_back();
        EXPECT_EQ(got, c.calls) << c.name;
    }
    EXPECT_EQ(device->GetStatusText(), "Connected");
}

TEST_F(BoschDriver, StatusTextsOfEachFailure)
{
    const struct {
        const char* name;
        std::function<void(BoschSimulator::Knobs&)> knobs;
        int model;
        std::string status;
    } cases[] = {
        {"unreachable", [](auto& k) { k.reachable = false; }, 1, StatusConnectionError(5)},
        {"proxy refused", [](auto& k) { k.failAt = "proxy"; k.failure = HR(0x80070005); }, 1, "Connection error: -2147024891"},
        {"bind refused", [](auto& k) { k.failAt = "bind"; }, 1, "Connection error: -2147467259"},
        // Model -1 asks for item 0, which the 1-based list does not have.
        {"no model", [](auto&) {}, -1, "Connection error: -2147352565"},
    };
    for (const auto& c : cases) {
        sim.SetKnobs({});
        SetKnobs(c.knobs);
        sim.ClearCalls();
        CCamConfig record = MakeRecord();
        record.model = c.model;
        auto device = Make(record);
        ASSERT_TRUE(WaitFor([&] { return device->Worker().GetRetryWaits() == 1; })) << c.name;
        EXPECT_EQ(device->GetStatusText(), c.status) << c.name;
        if (c.model == -1) {
            EXPECT_EQ(sim.CallsOf("item"), Calls{"item 0"});
        }
        device.reset();
        EXPECT_EQ(sim.LiveObjects(), 0) << c.name;
    }
}

TEST_F(BoschDriver, WithoutTheSdkRetriesEveryFiveSecondsOfTheClock)
{
    sim.Revoke();
    auto device = Make();
    ASSERT_TRUE(WaitFor([&] { return device->Worker().GetRetryWaits() == 1; }));
    EXPECT_EQ(device->GetStatusText(), "Connection error: -2147467261");   // E_POINTER

    ASSERT_EQ(sim.Register(), S_OK);
    h.clock.Advance(4999);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(sim.Calls().empty());
    h.clock.Advance(1);
    ASSERT_TRUE(WaitFor([&] { return device->GetStatusText() == "Connected"; }));
    EXPECT_EQ(sim.Calls(), kChain);
}

TEST_F(BoschDriver, AFailedCommandDropsTheControllerAndIsNotRepeated)
{
    auto device = MakeConnected();
    SetKnobs([](auto& k) { k.failNext = 1; });
    device->PanLeft(40);
    ASSERT_TRUE(WaitFor([&] { return device->Worker().GetRetryWaits() == 1; }));
    EXPECT_EQ(device->GetStatusText(), "Connection error: -2147467259");
    device->GotoPreset(2);   // waits for the new controller
    EXPECT_EQ(device->Worker().PeekQueue().size(), 1u);

    sim.ClearCalls();
    h.clock.Advance(kBoschRetryMs);
    ASSERT_TRUE(WaitFor([&] { return Commands().size() == 1; }));
    ASSERT_TRUE(device->Worker().WaitIdle(5000));
    Calls expected = kChain;
    expected.push_back("goto 2");
    EXPECT_EQ(sim.Calls(), expected);   // a new connector; the failed move not again
    EXPECT_EQ(device->GetStatusText(), "Connected");
    EXPECT_EQ(sim.LiveObjects(), 3);
}

TEST_F(BoschDriver, ANewerMoveReplacesAWaitingOneButNoStop)
{
    SetKnobs([](auto& k) { k.reachable = false; });
    auto device = Make();
    device->PanRight(10);
    device->MoveDiagonal(30, 30);
    device->StopPan();
    device->StopPanTilt();   // the same call: one copy waits
    device->PanLeft(20);
    device->StopFocus();
    device->StopFocus();
    std::vector<std::pair<int, int>> queued;
    for (const CBoschCommand& c : device->Worker().PeekQueue())
        queued.emplace_back(c.operation, c.value);
    EXPECT_EQ(queued, (std::vector<std::pair<int, int>>{{kBoschMove, 0}, {kBoschMove, -20}, {kBoschFocus, 0}}));
}

TEST_F(BoschDriver, CommandsWaitingTooLongAreDroppedOnConnectingStopsKept)
{
    SetKnobs([](auto& k) { k.reachable = false; });
    auto device = Make();
    device->GotoPreset(3);
    device->StopZoom();
    AfterRetryWait(h, *device, 1, kBoschRetryMs);
    AfterRetryWait(h, *device, 2, kBoschRetryMs);
    ASSERT_TRUE(WaitFor([&] { return device->Worker().GetRetryWaits() == 3; }));
    device->GotoPreset(4);   // 5 s old when the camera is reached
    SetKnobs([](auto& k) { k.reachable = true; });
    h.clock.Advance(kBoschRetryMs);
    ASSERT_TRUE(WaitFor([&] { return Commands().size() == 2; }));
    ASSERT_TRUE(device->Worker().WaitIdle(5000));
    EXPECT_EQ(Commands(), (Calls{"move 0 0 0 1", "goto 4"}));
    EXPECT_EQ(sim.CallsOf("connector").size(), 4u);
}

TEST_F(BoschDriver, ShutdownDuringACommandEndsAfterIt)
{
    SetKnobs([](auto& k) { k.hold = true; });
    auto device = MakeConnected();
    device->PanRight(50);
    ASSERT_TRUE(WaitFor([&] { return sim.IsHolding(); }));
    device->TiltUp(50);
    device->ZoomIn(50);

    CBoschThread* worker = &device->Worker();
    std::thread destroyer([&] { device.reset(); });
    ASSERT_TRUE(WaitFor([&] { return worker->IsStopRequested(); }));
    SetKnobs([](auto& k) { k.hold = false; });
    destroyer.join();
    EXPECT_EQ(Commands(), Calls{"move 50 0 0 1"});
    EXPECT_EQ(sim.LiveObjects(), 0);
}

}   // namespace
