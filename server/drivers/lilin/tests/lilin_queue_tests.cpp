// Both LiLin drivers against the real COM-port queue (made, never started, so it keeps
// what it is given): repeated requests replace their waiting copy, stops are never
// replaced by moves, and a pattern step keeps its "go to" in front of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/connections/commconnections.h"
#include "server/drivers/lilin/lilin2device.h"
#include "server/drivers/lilin/lilindevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace lilinqueue {

std::vector<std::string> LiLinWaiting(CCommThread& queue)
{
    std::vector<std::string> out;
    for (const CCommRequest& r : queue.PeekQueue())
        out.push_back(ToHex(r.bytes) + " /" + std::to_string(ReplacementMask(r.kindMask)) +
                      (IsStopKind(r.kindMask) ? "S" : ""));
    return out;
}

class LiLinQueueTest : public ::testing::Test {
protected:
    DriverHarness h;
    CRS485CommConnection queue{7, 9600, h.clock};
};

}   // namespace lilinqueue

using lilinqueue::LiLinQueueTest;
using lilinqueue::LiLinWaiting;

TEST_F(LiLinQueueTest, LiLin2RepeatedRequestsKeepOneCopyEach)
{
    auto dome = h.MakeWith<CLiLin2Device>(DriverHarness::Record(kCamLiLinMLP2), &queue);
    for (int n = 0; n < 100; ++n) {
        dome->CenterOnPoint(n % 100, 50);
        dome->SetAbsolutePosition(static_cast<float>(n), 10.0f, 2.0f);
        dome->FocusFar(0);
        dome->StopFocus();
        dome->IrisOpen(0);
        dome->StopIris();
        dome->ResetCamera();
        dome->StartScan(0);
        dome->StopPanTilt();
    }
    // Three queries, three absolute axes, the focus and iris selects, moves and stops,
    // the reset, the scan set-up and scan, the stop of both axes.
    const auto waiting = LiLinWaiting(queue);
    EXPECT_EQ(waiting.size(), 16u);
    // The newest absolute pan is the one that waits: 99 degrees.
    EXPECT_NE(std::find(waiting.begin(), waiting.end(), "e0 01 00 31 2d 4f ae /1048576"), waiting.end());
}

TEST_F(LiLinQueueTest, LiLin2PatternStepKeepsItsGotoAndStopsOutliveMoves)
{
    auto dome = h.MakeWith<CLiLin2Device>(DriverHarness::Record(kCamLiLinMLP2), &queue);
    dome->SetPatternStep(3, 0, 9);
    dome->SetPreset(4);
    dome->SetPreset(5);   // both stores go out
    EXPECT_EQ(LiLinWaiting(queue),
              (std::vector<std::string>{"e0 01 00 04 00 03 08 /0", "e0 01 80 03 09 ff 8c /0",
                                        "e0 01 80 04 05 ff 89 /0", "e0 01 80 05 05 ff 8a /0"}));

    CRS485CommConnection other{8, 9600, h.clock};
    auto dome2 = h.MakeWith<CLiLin2Device>(DriverHarness::Record(kCamLiLinMLP2), &other);
    dome2->MoveDiagonal(100, 100);
    dome2->StopPanTilt();
    dome2->PanRight(50);   // replaces the waiting diagonal, not the stop of both axes
    dome2->StopPan();
    dome2->PanLeft(50);    // replaces the waiting pan, not the pan stop
    const auto waiting = LiLinWaiting(other);
    ASSERT_EQ(waiting.size(), 3u);
    EXPECT_EQ(waiting[0], "e0 01 00 00 00 ff 00 /1024S");
    EXPECT_EQ(waiting[1].substr(waiting[1].size() - 5), "/256S");
    EXPECT_EQ(waiting[2].substr(waiting[2].size() - 2), "/1");
}

// A template's steps queued faster than the line takes them: every step's go-to stays in
// front of its step, and a step identical to an earlier one is not merged into it.
TEST_F(LiLinQueueTest, LiLin2TemplateStepsEachFollowTheirGoto)
{
    auto dome = h.MakeWith<CLiLin2Device>(DriverHarness::Record(kCamLiLinMLP2), &queue);
    dome->SetPatternStep(3, 0, 9);
    dome->SetPatternStep(4, 0, 9);
    dome->SetPatternStep(3, 0, 9);
    const auto waiting = LiLinWaiting(queue);
    ASSERT_EQ(waiting.size(), 6u);
    for (std::size_t i = 0; i < waiting.size(); i += 2) {
        EXPECT_EQ(waiting[i].substr(0, 12), "e0 01 00 04 ") << i;   // the go-to
        EXPECT_EQ(waiting[i + 1].substr(0, 9), "e0 01 80 ") << i;   // its step
        EXPECT_EQ(waiting[i].substr(12, 5), waiting[i + 1].substr(9, 2) == "03" ? "00 03" : "00 04") << i;
    }
}

TEST_F(LiLinQueueTest, LiLinStopsNeverPileUpAndMovesNeverReplaceThem)
{
    auto dome = h.MakeWith<CLiLinDevice>(DriverHarness::Record(kCamLilinVeyra), &queue);
    dome->PanRight(100);
    for (int n = 0; n < 50; ++n) {
        dome->StopPanTilt();
        dome->StopPan();
        dome->StopTilt();
    }
    dome->PanLeft(100);
    dome->GotoPreset(1);
    dome->GotoPreset(2);   // replaces the waiting "go to 1"
    // The newer pan takes the place of the one still waiting; the one stop stays.
    EXPECT_EQ(LiLinWaiting(queue), (std::vector<std::string>{"01 00 ff /1024S", "01 02 87 /1", "41 02 00 /8"}));
}

// Starting the automatic pan and stopping a scan are one frame, which the dome takes as a
// toggle: two quick presses are two frames, neither replacing the other.
TEST_F(LiLinQueueTest, LiLinAutoPanAndScanStopPressesAllGoOut)
{
    auto dome = h.MakeWith<CLiLinDevice>(DriverHarness::Record(kCamLilinVeyra), &queue);
    dome->StartAutoPan(50);
    dome->StopScan();
    dome->StartAutoPan(50);
    EXPECT_EQ(LiLinWaiting(queue), (std::vector<std::string>{"01 00 0a /0", "01 00 0a /0", "01 00 0a /0"}));
}
