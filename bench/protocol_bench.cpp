// The qvn2 frame path on one core: reading a frame, the access check and the call into a
// recording driver, with and without camera passwords. The goal is at least 500,000
// frames per second with passwords set (items_per_second of BM_FramePath/1).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "server/devices/accesshash.h"
#include "server/devices/devicelist.h"
#include "server/devices/tests/devicetesting.h"
#include "server/protocol/qvn2frame.h"
#include "server/protocol/qvn2session.h"

namespace {

class NullSink final : public IQvn2ReplySink {
public:
    bool SendText(const char*, std::size_t) override { return true; }
};

// One camera among a few, as a small server has them; the frames name the last one, so
// the lookup walks no further than a real one would.
struct FrameWorld {
    explicit FrameWorld(bool passwords)
    {
        std::vector<CCamConfig> records;
        for (const char* name : {"Gate 1", "Gate 2", "Yard", "Hall", "Dome"}) {
            CCamConfig r;
            r.name = name;
            r.connection = kConnIPCamera;
            r.camType = kCamPelcoD;
            if (passwords) {
                r.userPass = "operator";
                r.adminPass = "administrator";
            }
            records.push_back(r);
        }
        devices.Build(records);
        const std::string proof = passwords ? AccessHash("operator").value() : std::string();
        auto frame = [&](std::string text) {
            if (!proof.empty())
                (text += '\n') += proof;
            return text + kQvn2FrameEnd;
        };
        // A client's usual mix: moves, stops, a joystick, a preset.
        frames = {
            frame("qvn2\nn101\nDome\n2\n50\n0"),  frame("qvn2\nn102\nDome\n8\n60\n0"),
            frame("qvn2\nf103\nDome\n10"),         frame("qvn2\nj104\nDome\n-40\n25"),
            frame("qvn2\nf105\nDome\n0"),          frame("qvn2\nc\nDome\n1318"),
            frame("qvn2\nn106\nDome\n65\n30\n30"), frame("qvn2\nf107\nDome\n0"),
        };
    }

    CRecordingDevice& Dome() { return dynamic_cast<CRecordingDevice&>(*devices.LockAt(devices.GetCount() - 1)); }

    ManualClock clock;
    CallJournal journal;
    FakeConnectionSource connections{journal};
    CDeviceList devices{clock, "", connections, RecordingDrivers()};
    ServerIdentity identity{"{11111111-2222-3333-4444-555555555555}", "BENCH"};
    NullSink sink;
    std::vector<std::string> frames;
};

void BM_FramePath(benchmark::State& state)
{
    FrameWorld world(state.range(0) != 0);
    Qvn2Session session(world.devices, world.identity, world.sink, "127.0.0.1", 50123);
    std::size_t i = 0;
    for (auto _ : state) {
        session.Feed(world.frames[i % world.frames.size()]);
        // The recorder and its journal keep every call; clear them now and then so memory
        // stays flat.
        if (++i % 4096 == 0) {
            world.Dome().ClearCalls();
            world.journal.Clear();
        }
    }
    if (world.Dome().Calls().empty() && i % 4096 != 0)
        state.SkipWithError("the frames reached no driver");
    if (session.Pending() != 0)
        state.SkipWithError("a frame was left unparsed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetLabel(state.range(0) != 0 ? "passwords" : "no passwords");
}
BENCHMARK(BM_FramePath)->Arg(0)->Arg(1);

void BM_ReadFrame(benchmark::State& state)
{
    FrameWorld world(true);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& frame = world.frames[i++ % world.frames.size()];
        benchmark::DoNotOptimize(ReadQvn2Frame(std::string_view(frame).substr(0, frame.size() - 1)));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ReadFrame);

void BM_AccessCheck(benchmark::State& state)
{
    FrameWorld world(state.range(0) != 0);
    const std::string proof = AccessHash("operator").value();
    const std::optional<std::string_view> field =
        state.range(0) != 0 ? std::optional<std::string_view>(proof) : std::nullopt;
    for (auto _ : state) {
        LockedDevice device = world.devices.FindAuthorized("Dome", "127.0.0.1", 50123, field);
        benchmark::DoNotOptimize(device.Get());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_AccessCheck)->Arg(0)->Arg(1);

}   // namespace

BENCHMARK_MAIN();
