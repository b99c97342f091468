// Pelco frames in the real COM-port queue under a flood: what the replacement rule and the
// queue's bound leave for the dome.
#include <gtest/gtest.h>

#include "server/connections/commconnections.h"
#include "server/connections/kindmask.h"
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

// Requests of mask 0 (focus moves) flood the queue: the bound keeps it at its cap, the
// oldest go, and the stops queued among them all stay.
TEST(PelcoQueue, MaskZeroFloodIsBoundedAndKeepsEveryStop)
{
    DriverHarness h;
    CRS485CommConnection queue(3, 9600);
    auto d = h.MakeWith<CPelcoDDevice>(DriverHarness::Record(kCamPelcoDVeyra), &queue);
    d->StopZoom();
    for (int i = 0; i < 100'000; ++i)
        d->FocusFar(50);
    d->StopFocus();

    const std::vector<CCommRequest> waiting = queue.PeekQueue();
    ASSERT_EQ(waiting.size(), kConnectionQueueCap);
    EXPECT_EQ(waiting.front().kindMask, kKindZoom | kKindStop);
    EXPECT_EQ(waiting.back().kindMask, kKindPelcoFocusStop | kKindStop);
    EXPECT_EQ(queue.GetStats().overflowDropped, 100'000 + 2 - static_cast<int>(kConnectionQueueCap));
}

}   // namespace
