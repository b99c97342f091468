// Both Samsung drivers against the real COM-port queue (made, never started, so it keeps
// what it is given): repeated queries, absolute moves and stops replace their waiting
// copy, and nothing piles up however often a client asks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/connections/commconnections.h"
#include "server/drivers/samsung/samsungdevice.h"
#include "server/drivers/samsung/samsungtdevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace {

// "<frame> /<mask>[S]" of each waiting request, oldest first.
std::vector<std::string> WaitingOn(CCommThread& queue)
{
    std::vector<std::string> out;
    for (const CCommRequest& r : queue.PeekQueue())
        out.push_back(ToHex(r.bytes) + " /" + std::to_string(ReplacementMask(r.kindMask)) +
                      (IsStopKind(r.kindMask) ? "S" : ""));
    return out;
}

class SamsungQueueTest : public ::testing::Test {
protected:
    DriverHarness h;
    CRS485CommConnection queue{7, 9600, h.clock};
};


TEST_F(SamsungQueueTest, RepeatedRequestsKeepOneCopyEach)
{
    auto dome = h.MakeWith<CSamsungDevice>(DriverHarness::Record(kCamSamsungVeyra), &queue);
    for (int n = 0; n < 100; ++n) {
        dome->RequestPosition({"T" + std::to_string(n), "127.0.0.1", 9});
        dome->CenterOnPoint(n % 100, 50);
        dome->SetAbsolutePosition(static_cast<float>(n), 10.0f, 2.0f);
        dome->ResetCamera();
        dome->FocusFar(0);
        dome->StopFocus();
        dome->IrisOpen(0);
        dome->StopIris();
    }
    // The query, the absolute position and the move after it, the reset, and one focus
    // and iris move and stop each.
    const auto waiting = WaitingOn(queue);
    EXPECT_EQ(waiting.size(), 8u);
    EXPECT_EQ(waiting[0], "a0 ff 01 50 ff ff ff ff b3 /1024");
    // The newest absolute position is the one that waits (pan 99 degrees = 495 units).
    EXPECT_EQ(waiting[1], "a0 ff 01 10 3d e3 27 3a 6e /2048");
}

TEST_F(SamsungQueueTest, AStopIsReplacedOnlyByANewerMoveOfItsAxis)
{
    auto dome = h.MakeWith<CSamsungDevice>(DriverHarness::Record(kCamSamsungVeyra), &queue);
    dome->PanLeft(100);
    dome->StopPan();   // replaces the pan that never went out
    dome->TiltUp(50);
    dome->FocusNear(0);
    dome->StopFocus();   // a focus move does not replace the stop that follows it
    EXPECT_EQ(WaitingOn(queue), (std::vector<std::string>{"a0 ff 01 01 00 00 00 00 fe /1S",
                                                           "a0 ff 01 01 00 04 00 20 da /2",
                                                           "a0 ff 01 01 02 04 00 20 d8 /256",
                                                           "a0 ff 01 01 00 04 00 20 da /512S"}));
}

TEST_F(SamsungQueueTest, SamsungTAbsoluteMovesKeepTheirOrderAndTheNewestTarget)
{
    auto dome = h.MakeWith<CSamsungTDevice>(DriverHarness::Record(kCamSamsungT), &queue);
    dome->SetAbsolutePosition(0.0f, 0.0f, 2.0f);
    dome->SetAbsolutePosition(90.0f, 40.0f, 2.0f);
    EXPECT_EQ(WaitingOn(queue), (std::vector<std::string>{"a0 01 00 e0 04 2b bf 15 df af 3c /2048",
                                                           "a0 01 00 e0 07 02 40 00 00 af d5 /4096",
                                                           "a0 01 00 e0 15 00 00 00 00 af 09 /8192"}));
    // Stops pile up no more than queries do.
    for (int n = 0; n < 50; ++n) {
        dome->StopPan();
        dome->StopTilt();
        dome->StopZoom();
        dome->RequestPosition({"T", "127.0.0.1", 9});
    }
    EXPECT_EQ(WaitingOn(queue).size(), 3u + 4u);
    // A pan queued after its stop leaves the stop in place ahead of it.
    dome->PanLeft(100);
    EXPECT_EQ(WaitingOn(queue)[3], "a0 01 00 00 06 00 00 00 00 af f8 /256S");
    EXPECT_EQ(WaitingOn(queue).back(), "a0 01 00 00 04 3f 00 00 00 af bb /1");
}

}   // namespace

// The tilt fields hold a bounded span (Samsung 0..90 degrees in nine bits, Samsung T
// -5..185 in sixteen): a tilt beyond it goes out as the nearer end, never wrapped round to
// the other side of the field.
TEST(SamsungTilt, BeyondTheFieldIsTheNearerEndNotAWrap)
{
    const auto positionFrame = [](int camType, float tilt) {
        DriverHarness h;
        auto d = camType == kCamSamsungT ? std::unique_ptr<CCamDevice>(h.Make<CSamsungTDevice>(DriverHarness::Record(camType)))
                                         : std::unique_ptr<CCamDevice>(h.Make<CSamsungDevice>(DriverHarness::Record(camType)));
        {
            ScopedLock lock(d->DeviceLock());
            d->SetAbsolutePosition(10.0f, tilt, 2.0f);
        }
        const auto requests = h.connection.Requests();
        return requests.empty() ? std::string() : ToHex(requests.front().bytes);
    };
    const struct {
        int camType;
        float beyond, end;
    } cases[] = {
        {kCamSamsungVeyra, -1.0f, 0.0f},  {kCamSamsungVeyra, -1000.0f, 0.0f}, {kCamSamsungVeyra, 100.0f, 90.0f},
        {kCamSamsungVeyra, 1e30f, 90.0f}, {kCamSamsungT, -10.0f, -5.0f},      {kCamSamsungT, -1e30f, -5.0f},
        {kCamSamsungT, 200.0f, 185.0f},   {kCamSamsungT, 1e30f, 185.0f},
    };
    for (const auto& c : cases) {
        const std::string frame = positionFrame(c.camType, c.beyond);
        EXPECT_FALSE(frame.empty());
        EXPECT_EQ(frame, positionFrame(c.camType, c.end)) << c.camType << " tilt " << c.beyond;
    }
    // Within the span the tilt still counts: the ends differ from the middle.
    EXPECT_NE(positionFrame(kCamSamsungVeyra, 45.0f), positionFrame(kCamSamsungVeyra, 90.0f));
    EXPECT_NE(positionFrame(kCamSamsungT, 45.0f), positionFrame(kCamSamsungT, 185.0f));
}
