// The address search with the server's probe line: real drivers made by the driver factory
// on connections of the search's own, answers brought back on the search's own reply path
// while no reply thread exists, against a dome answering on a serial line and against the
// camera simulator that the nudge reaches.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "platform/base/clock.h"
#include "server/connections/replyhandover.h"
#include "server/devices/driverfactory.h"
#include "server/drivers/pelco/pelcodrivers.h"
#include "server/options/addresssearch.h"
#include "server/options/driverprobeline.h"
#include "server/options/probereplysink.h"
#include "server/options/tests/probetesting.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "testsupport/waitfor.h"
#include "tools/camsim/camsim.h"

namespace {

constexpr int kCom = 7;

// Runs the search's timer steps at once instead of after their time; a test that needs
// the peer to have seen a step first passes a hook that waits for it.
class ImmediateView final : public ISearchView {
public:
    void ShowSearchAddress(int address) override { shown.push_back(address); }
    void StartSearchTimer(int ms) override { timer = ms; }
    void StopSearchTimer() override { timer.reset(); }
    void SearchEnded(SearchEnd e, int address) override
    {
        end = e;
        endAddress = address;
    }

    // Fires until the search has ended and released its line; beforeFire(ms) runs before
    // each step and may wait for the peer.
    template <class Hook>
    void RunOut(AddressSearch& search, Hook&& beforeFire)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (timer && std::chrono::steady_clock::now() < deadline) {
            const int ms = *timer;
            beforeFire(ms);
            timer.reset();
            search.OnTimer();
        }
        ASSERT_FALSE(timer) << "the search did not end";
    }

    std::vector<int> shown;
    std::optional<int> timer;
    std::optional<SearchEnd> end;
    int endAddress = -2;
};

class ProbeSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScopedLock hold(ReplyLock());
        ASSERT_EQ(GetReplySink(), nullptr) << "the server's reply thread is stopped while the sheet is open";
    }

    TempDir data;
    ScopedEnv common{"QV_COMMON_APPDATA", data.Path()};
};

TEST_F(ProbeSearch, StopsAtTheDomeThatAnswersOnTheSerialLine)
{
    CbcDomeFake dome(7);
    WriteSerialPortMap(kCom, dome.SlavePath());
    const DriverTable drivers = ProbingDrivers();
    DriverProbeLine line(&drivers, "", SystemClock::Instance());
    ImmediateView view;
    AddressSearch search(line, view, SystemClock::Instance());

    CCamConfig settings;
    settings.name = "Dome";
    settings.camType = kCamCBCPt;
    settings.connection = kConnRS485Comm;
    settings.comm = kCom;
    search.Start(settings, 5);
    view.RunOut(search, [](int) {});

    EXPECT_EQ(view.end, SearchEnd::Found);
    EXPECT_EQ(view.endAddress, 7);
    EXPECT_EQ(view.shown, (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(dome.Queried(), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(line.AnswersDelivered(), 1u);
    ScopedLock hold(ReplyLock());
    EXPECT_EQ(GetReplySink(), nullptr) << "the reply slot is given back";
}

TEST_F(ProbeSearch, NudgesReachTheCameraSimulatorAndTheSearchEndsAt254)
{
    CameraSimulator sim;
    WriteSerialPortMap(kCom, sim.SlavePath(0));
    DriverTable drivers;
    RegisterPelcoDrivers(drivers);
    DriverProbeLine line(&drivers, "", SystemClock::Instance());
    ImmediateView view;
    AddressSearch search(line, view, SystemClock::Instance());

    CCamConfig settings;
    settings.name = "Dome";
    settings.camType = kCamPelcoDVeyra;
    settings.connection = kConnRS485Comm;
    settings.comm = kCom;
    search.Start(settings, 252);

    auto seen = [&](int address, CamEvent::Kind kind, int pan) {
        for (const CamEvent& e : sim.Events()) {
            if (e.address == address && e.kind == kind && e.pan == pan)
                return true;
        }
        return false;
    };
    // Before the stop goes out the pan must have reached the camera (a stop queued behind
    // it would replace it), and before the next address the stop.
    view.RunOut(search, [&](int ms) {
        const int address = view.shown.back();
        if (ms == AddressSearch::kNudgeMs) {
            ASSERT_TRUE(WaitFor([&] { return seen(address, CamEvent::Kind::Move, -1); })) << address;
        }
        if (ms == AddressSearch::kNudgeGapMs) {
            ASSERT_TRUE(WaitFor([&] { return seen(address, CamEvent::Kind::Stop, 0); })) << address;
        }
    });

    EXPECT_EQ(view.end, SearchEnd::Exhausted);
    EXPECT_EQ(view.shown, (std::vector<int>{252, 253, 254}));
    for (int address : {252, 253, 254}) {
        EXPECT_TRUE(WaitFor([&] { return seen(address, CamEvent::Kind::Move, -1); })) << address;
        // The simulator reads the line on its own thread: the last stop may still be on
        // its way when the search has ended.
        EXPECT_TRUE(WaitFor([&] { return seen(address, CamEvent::Kind::Stop, 0); }))
            << "the last stop goes out before the line closes; " << address;
    }
    for (const CamEvent& e : sim.Events())
        EXPECT_TRUE(e.address >= 252 && e.address <= 254) << DescribeCamEvent(e);
}

TEST_F(ProbeSearch, AFactoryWithoutTheTypeMakesNoDriver)
{
    const DriverTable drivers = ProbingDrivers();
    DriverProbeLine line(&drivers, "", SystemClock::Instance());
    ImmediateView view;
    AddressSearch search(line, view, SystemClock::Instance());
    CCamConfig settings;
    settings.camType = kCamPelcoDVeyra;
    settings.connection = kConnRS485Comm;
    settings.comm = kCom;
    search.Start(settings, 1);
    EXPECT_EQ(view.end, SearchEnd::NoDriver);

    DriverProbeLine none(nullptr, "", SystemClock::Instance());
    EXPECT_FALSE(none.CreateDriver(settings));
}

// Records what reaches it.
class RecordingSink final : public IReplySink {
public:
    void AddReply(std::string deviceName, int replyKind, std::vector<BYTE> data) override
    {
        std::lock_guard hold(m_lock);
        got.push_back(deviceName + "/" + std::to_string(replyKind) + "/" + std::to_string(data.size()));
    }
    std::vector<std::string> Got()
    {
        std::lock_guard hold(m_lock);
        return got;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> got;
};

TEST(ProbeReplies, RoutedByNameAndGenerationOthersGoOnAndTheSlotComesBack)
{
    RecordingSink server;
    {
        ScopedLock hold(ReplyLock());
        SetReplySink(&server);
    }
    std::mutex lock;
    std::vector<std::string> delivered;
    {
        ProbeReplySink sink([&](std::uint64_t generation, int kind, const BYTE* data, int length) {
            std::lock_guard hold(lock);
            delivered.push_back(std::to_string(generation) + "/" + std::to_string(kind) + "/" +
                                std::to_string(length) + "/" + std::to_string(data[length]));
        });
        const BYTE answer[6] = {7, 0, 9, 0x21, 3, 0x1c};
        sink.Route("Dome", 1);
        EXPECT_TRUE(HandOverReply("Dome", 16, answer, 6));
        EXPECT_TRUE(HandOverReply("Other", 1, answer, 6));
        ASSERT_TRUE(WaitFor([&] { return sink.Delivered() == 1; }));
        sink.Route("Dome", 2);
        EXPECT_TRUE(HandOverReply("Dome", 16, answer, 3));
        ASSERT_TRUE(WaitFor([&] { return sink.Delivered() == 2; }));
        sink.Unroute();
        EXPECT_TRUE(HandOverReply("Dome", 16, answer, 6)) << "after Unroute the server's sink takes it";
        ScopedLock hold(ReplyLock());
        EXPECT_EQ(GetReplySink(), &server);
    }
    {
        std::lock_guard hold(lock);
        EXPECT_EQ(delivered, (std::vector<std::string>{"1/16/6/0", "2/16/3/0"}))
            << "each answer carries the generation it came under and a zero byte after it";
    }
    EXPECT_EQ(server.Got(), (std::vector<std::string>{"Other/1/6", "Dome/16/6"}));
    ScopedLock hold(ReplyLock());
    SetReplySink(nullptr);
}

}   // namespace
