// Pelco frames in the real COM-port queue under a flood: what the replacement rule and the
// queue's bound leave for the dome.
#include <gtest/gtest.h>

#include "server/connections/commconnections.h"
#include "server/connections/kindmask.h"
#include "server/connections/linebacklog.h"
#include "server/drivers/pelco/pelcoddevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace {

// 1,000 absolute positions and then a stop leave the newest position (its two frames) and
// the stop, so the stop goes out within three frames, not 2,000 frames later.
TEST(PelcoQueue, PositionFloodLeavesTheNewestPositionThenTheStop)
{
    DriverHarness h;
    CRS485CommConnection queue(3, 9600);   // never started: the queue stays as left
    auto d = h.MakeWith<CPelcoDDevice>(DriverHarness::Record(kCamPelcoDVeyra), &queue);
    for (int i = 0; i < 1000; ++i)
        d->SetAbsolutePosition(static_cast<float>(i % 360), 10.0f, 1.0f);
    d->StopPanTilt();

    const std::vector<CCommRequest> waiting = queue.PeekQueue();
    ASSERT_EQ(waiting.size(), 3u);
    // 999 % 360 = 279 degrees = 27900 = 0x6CFC hundredths.
    EXPECT_EQ(ToHex(waiting[0].bytes), "ff 01 00 4b 6c fc b4");
    EXPECT_EQ(waiting[0].kindMask, kKindPelcoPanPosition);
    EXPECT_EQ(waiting[1].kindMask, kKindPelcoTiltPosition);
    EXPECT_EQ(ToHex(waiting[2].bytes), "ff 01 00 00 00 00 01");
    EXPECT_EQ(waiting[2].kindMask, kKindPanTilt | kKindStop);
}

// Requests of mask 0 (focus moves) count as recordings: none is dropped, however many;
// past the memory bound of what is kept the line says so to the thread that queued, whose
// client then pauses its reading. The stops queued among them all stay.
TEST(PelcoQueue, MaskZeroFloodIsKeptWholeAndPastItsBoundThePusherIsTold)
{
    DriverHarness h;
    CRS485CommConnection queue(3, 9600);
    queue.SetQueueCapForTesting(kTargetQueueCap, 16 * 1024);
    auto d = h.MakeWith<CPelcoDDevice>(DriverHarness::Record(kCamPelcoDVeyra), &queue);
    Event stop;
    stop.Set();
    (void)WaitForLineRoom(stop, 0);   // forget notes of earlier tests on this thread
    d->StopZoom();
    for (int i = 0; i < 10'000; ++i)
        d->FocusFar(50);
    d->StopFocus();

    const std::vector<CCommRequest> waiting = queue.PeekQueue();
    ASSERT_EQ(waiting.size(), 10'002u);
    EXPECT_EQ(waiting.front().kindMask, kKindZoom | kKindStop);
    EXPECT_EQ(waiting.back().kindMask, kKindPelcoFocusStop | kKindStop);
    EXPECT_EQ(queue.GetStats().overflowDropped, 0);
    EXPECT_TRUE(LineBacklogNoted());
    EXPECT_FALSE(WaitForLineRoom(stop, 0));
    EXPECT_FALSE(LineBacklogNoted());
}

}   // namespace
