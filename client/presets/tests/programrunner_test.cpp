// The program runner on a manual clock, the frames read back by the server's reader.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <memory>

#include "client/devices/tests/devicetesting.h"
#include "client/presets/programrunner.h"
#include "platform/base/clock.h"
#include "testsupport/offscreen.h"
#include "platform/ui/qt/timerset.h"
#include "server/protocol/qvn2frame.h"

namespace programrunnertest {

CClientSocket* const kStream1 = reinterpret_cast<CClientSocket*>(0x1000);
constexpr int kCap = 13 * 256 + 259;

std::string Decode(const std::string& frame)
{
    const auto request = ReadQvn2Frame(std::string_view(frame).substr(0, frame.size() - 1));
    EXPECT_TRUE(request.has_value()) << frame;
    if (!request)
        return "?";
    const std::string name(request->name);
    switch (request->verb) {
    case Qvn2Verb::Move:
        return "n " + name + " " + std::to_string(request->x) + " " + std::to_string(request->y) + " " +
               std::to_string(request->z);
    case Qvn2Verb::Stop:
        return "f " + name + " " + std::to_string(request->x);
    case Qvn2Verb::Command:
        return "c " + name + " " + std::to_string(request->value);
    default:
        return "other";
    }
}

class Runner : public ::testing::Test, public IProgramHost {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApplication(); }

    Runner()
    {
        channel.streams = {kStream1};
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_port = htons(2221);
        ::inet_pton(AF_INET, "127.0.0.1", &from.sin_addr);
        control.MergeDeviceList(kStream1, from, "id1", "PC1", {Qvn2Device{"Gate", kCap}, Qvn2Device{"Yard", kCap}});
        channel.sent.clear();
    }

    SMainWndState& State() override { return window.state; }
    CDeviceControl& Devices() override { return control; }
    CTimerSet& Timers() override { return timers; }
    void ExecuteCommandAction(int device, int command) override
    {
        log.push_back("command:" + std::to_string(device) + ":" + std::to_string(command));
    }
    void PostCommand(UINT id) override
    {
        log.push_back("post:" + std::to_string(id));
        if (id == ID_STOP_PROGRAM)
            runner.reset();
    }
    void Trace(const std::string& text) override { traces.push_back(text); }

    void Start(SProgram program) { runner = std::make_unique<CProgramRunner>(*this, std::move(program)); }

    // Advances in 10 ms steps, ticking due timers.
    void Advance(std::int64_t ms)
    {
        for (std::int64_t passed = 0; passed < ms; passed += 10) {
            clock.Advance(10);
            timers.ProcessDue();
        }
    }

    std::vector<std::string> TakeFrames()
    {
        std::vector<std::string> decoded;
        for (const std::string& frame : channel.Frames())
            decoded.push_back(Decode(frame));
        channel.sent.clear();
        return decoded;
    }

    static SProgramCommand Step(int cmd, int param1, int duration, std::string device = {}, int param3 = 50)
    {
        SProgramCommand step;
        step.device = std::move(device);
        step.cmd = cmd;
        step.nParam1 = param1;
        step.duration = duration;
        step.nParam3 = param3;
        return step;
    }

    ManualClock clock{10'000'000};
    FakeDeviceWindow window;
    FakeAsk ask;
    FakeChannel channel;
    CDeviceControl control{window, ask, clock, channel};
    std::vector<std::string> log;
    std::vector<std::string> traces;
    CTimerSet timers{clock, [this](UINT_PTR id) {
                         if (!runner) {
                             timers.KillTimer(id);
                             return;
                         }
                         if (id == kTimerProgramStep)
                             runner->OnStepTimer();
                         else if (id == kTimerProgramKey)
                             runner->OnKeyTimer();
                     }};
    // After the timers: a runner stops its timers when it goes.
    std::unique_ptr<CProgramRunner> runner;
};

using Frames = std::vector<std::string>;

TEST_F(Runner, RepetitionRunsTheStepsFourTimesThenGoesOn)
{
    SProgram program;
    program.cycle = 0;
    program.name = "Tour";
    program.commands = {Step(StepPreset, 1, 2, "Gate"), Step(StepPreset, 2, 2, "Yard"), Step(StepRepeat, 2, 3),
                        Step(StepPreset, 9, 2, "Gate")};
    Start(program);
    // The first step starts after 1 s; each preset step lasts 2 s.
    Advance(1000);
    Frames frames = TakeFrames();
    for (int pass = 0; pass < 4; ++pass) {
        Advance(2000);
        Advance(2000);
    }
    frames = [&] {
        Frames all = {"c Gate 294"};
        Frames rest = TakeFrames();
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    }();
    const Frames expected = {"c Gate 294", "c Yard 550", "c Gate 294", "c Yard 550", "c Gate 294", "c Yard 550",
                             "c Gate 294", "c Yard 550", "c Gate 2342"};
    EXPECT_EQ(frames, expected);
    // The last step ends the program: the stop command goes to the window.
    Advance(2000);
    EXPECT_EQ(log, std::vector<std::string>{"post:32952"});
    EXPECT_FALSE(runner);
}

TEST_F(Runner, CyclingProgramResetsItsCounts)
{
    SProgram program;
    program.cycle = 1;
    program.commands = {Step(StepPreset, 1, 1, "Gate"), Step(StepRepeat, 1, 1)};
    Start(program);
    Advance(1000 + 6 * 1000);
    // Each pass: the step twice (once plus one repetition); three passes in 6 s.
    EXPECT_EQ(TakeFrames().size(), 7u);   // 1 s start, then one frame a second
    EXPECT_TRUE(log.empty());
}

TEST_F(Runner, KeyStepMovesAndStopsItsOwnCamera)
{
    SProgram program;
    program.cycle = 0;
    program.commands = {Step(StepKey, 2, 1, "Yard", 70)};
    Start(program);
    Advance(1000);
    EXPECT_EQ(TakeFrames(), Frames{"n Yard 2 70 70"});
    Advance(250);
    EXPECT_EQ(TakeFrames(), Frames{"n Yard 2 70 70"});
    Advance(740);
    EXPECT_EQ(TakeFrames(), (Frames{"n Yard 2 70 70", "n Yard 2 70 70"}));
    Advance(10);
    EXPECT_EQ(TakeFrames(), Frames{"f Yard 2"});
    EXPECT_FALSE(runner);

    // In camera-menu mode: one start and one stop frame.
    window.state.cameraMenuMode = true;
    Start(program);
    Advance(3000);
    EXPECT_EQ(TakeFrames(), (Frames{"n Yard 2 70 70", "f Yard 2"}));

    // The device list re-sorted during the step: the stop still reaches Yard.
    window.state.cameraMenuMode = false;
    Start(program);
    Advance(1000);
    TakeFrames();
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &from.sin_addr);
    control.MergeDeviceList(kStream1, from, "id2", "PC1",
                            {Qvn2Device{"Arch", kCap}, Qvn2Device{"Gate", kCap}, Qvn2Device{"Yard", kCap}});
    channel.sent.clear();
    Advance(1000);
    const Frames frames = TakeFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), "f Yard 2");
}

TEST_F(Runner, MissingDevicesAndBadStepsStillLastTheirTime)
{
    SProgram program;
    program.cycle = 0;
    program.commands = {Step(StepPreset, 1, 3, "Nowhere"), Step(StepKey, 40, 0, "Gate"), Step(StepCommand, 99, -5),
                        Step(StepCommand, 2, 1)};
    Start(program);
    Advance(1000);
    ASSERT_TRUE(runner);
    EXPECT_EQ(runner->Statuses()[0], "Device is not found");
    Advance(3000);   // the missing device's step lasted its 3 s
    EXPECT_EQ(runner->CurrentStep(), 1);
    EXPECT_TRUE(runner->Statuses()[0].empty());
    Advance(1000);   // a duration of 0 lasts 1 s
    EXPECT_EQ(runner->CurrentStep(), 2);
    Advance(1000);
    EXPECT_EQ(runner->CurrentStep(), 3);
    EXPECT_TRUE(channel.sent.empty());
    EXPECT_EQ(traces.size(), 4u);   // key index, 0 s, command index, -5 s
    // A command step of the current device goes through the command actions.
    EXPECT_EQ(log, std::vector<std::string>{"command:0:2"});
}

TEST_F(Runner, ProgramsThatWouldSpinEndOrWait)
{
    // Empty, not cycling or cycling: ends at the first tick.
    for (BOOL cycle : {0, 1}) {
        log.clear();
        SProgram empty;
        empty.cycle = cycle;
        Start(empty);
        Advance(1000);
        EXPECT_EQ(log, std::vector<std::string>{"post:32952"}) << cycle;
    }
    // Repetitions only, cycling: a pass each second, no hang.
    log.clear();
    SProgram repeats;
    repeats.cycle = 1;
    repeats.commands = {Step(StepRepeat, -3, 2), Step(StepRepeat, 1000, 2)};
    Start(repeats);
    Advance(5000);
    ASSERT_TRUE(runner);
    EXPECT_TRUE(log.empty());
    EXPECT_GE(traces.size(), 4u);
    runner.reset();
    EXPECT_FALSE(timers.IsSet(kTimerProgramStep));
}

// Repetitions that jump among themselves are worked off at most kMaxJumpsPerTick jumps per
// tick: the window is never held, and the steps come in the order they would without the
// bound, only later.
TEST_F(Runner, RepetitionJumpsAreBoundedPerTickAndKeepTheirOrder)
{
    const SProgramCommand repeat100 = Step(StepRepeat, 1, 100);
    const SProgramCommand gate5 = Step(StepPreset, 5, 1, "Gate");   // "c Gate 1318"
    const SProgramCommand yard6 = Step(StepPreset, 6, 1, "Yard");   // "c Yard 1574"
    const struct {
        const char* name;
        std::vector<SProgramCommand> steps;
        std::int64_t runMs;
        Frames frames;
        bool stillRunning;
    } cases[] = {
        // 101 passes of the same step: within one tick, as before.
        {"self-repeat at step 0", {repeat100, gate5}, 1000, {"c Gate 1318"}, true},
        {"self-repeat of 0 steps back", {gate5, Step(StepRepeat, 0, 100), yard6}, 2000, {"c Gate 1318", "c Yard 1574"},
         true},
        // About 10^4 passes: worked off over 11 ticks of 10 ms, then the steps as before.
        {"two nested", {repeat100, repeat100, gate5, yard6}, 1200, {"c Gate 1318"}, true},
        {"two nested, to the end", {repeat100, repeat100, gate5, yard6}, 3200, {"c Gate 1318", "c Yard 1574"}, false},
        // 10^10 passes: the window goes on; the step is still far away.
        {"five nested", {repeat100, repeat100, repeat100, repeat100, repeat100, gate5}, 3000, {}, true},
        // A timed step inside the chain is reached at every jump, as before.
        {"timed step first", {gate5, repeat100, repeat100}, 1000 + 3 * 1000, {"c Gate 1318", "c Gate 1318",
         "c Gate 1318", "c Gate 1318"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SProgram program;
        program.cycle = 0;
        program.name = c.name;
        program.commands = c.steps;
        log.clear();
        traces.clear();
        Start(program);
        Advance(c.runMs);
        EXPECT_EQ(TakeFrames(), c.frames);
        EXPECT_EQ(runner != nullptr, c.stillRunning);
        if (runner) {
            // The next tick is never more than a second away: the runner is alive.
            ASSERT_TRUE(timers.NextDueMs().has_value());
            EXPECT_LE(*timers.NextDueMs() - clock.NowMs(), 1000);
        }
        runner.reset();
    }
}

}   // namespace programrunnertest
