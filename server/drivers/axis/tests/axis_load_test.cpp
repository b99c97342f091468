// A flood of position queries and absolute positions on a real HTTP connection: the
// queue stays within its bound and the stop goes out right after the newest position
// request, not behind every copy. The flood is queued before the worker starts, as it
// would pile up behind a camera that answers slowly.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/connections/httpconnection.h"
#include "server/connections/kindmask.h"
#include "server/drivers/axis/axisdevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "tools/httpcam/httpcam.h"

namespace {

constexpr int kQueries = 100'000;
constexpr int kPositions = 1'000;

TEST(AxisLoad, FloodOfQueriesAndPositionsLeavesTheStopNext)
{
    HttpCamResponder camera;
    camera.AnswerPrefix("/axis-cgi/", HttpCamReply::Text("pan=1\r\ntilt=2\r\nzoom=3\r\n"));

    DriverHarness h;
    CCamConfig record = DriverHarness::Record(kCamAxis, kConnIPCamera);
    record.addrINet = camera.HostPort();
    record.comm = 1;
    CHTTPConnection connection(record.addrINet, "", "");
    auto axis = h.MakeWith<CAxisDevice>(record, &connection);

    for (int i = 0; i < kQueries; ++i)
        axis->RequestPosition(CPositionRequest{"t", "127.0.0.1", 5000});
    for (int i = 0; i < kPositions; ++i)
        axis->SetAbsolutePosition(static_cast<float>(i % 360), 10.0f, 1.0f);
    axis->StopPanTilt();

    const std::vector<CHTTPRequest> waiting = connection.PeekQueue();
    EXPECT_LE(waiting.size(), kTargetQueueCap);
    ASSERT_EQ(waiting.size(), 4u);
    EXPECT_NE(waiting[0].url.find("query=position"), std::string::npos);
    EXPECT_NE(waiting[1].url.find("pan=-81&"), std::string::npos);   // the newest: 999 % 360 = 279, or -81
    EXPECT_TRUE(IsStopKind(waiting[2].kindMask));
    EXPECT_TRUE(IsStopKind(waiting[3].kindMask));

    ASSERT_TRUE(connection.Start());
    ASSERT_TRUE(camera.WaitForRequests(4, 10'000));
    ASSERT_TRUE(connection.WaitIdle(10'000));
    const std::vector<HttpCamRequest> seen = camera.Requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NE(seen[0].query.find("query=position"), std::string::npos);
    EXPECT_NE(seen[1].query.find("pan=-81&"), std::string::npos);
    EXPECT_NE(seen[2].query.find("continuouspantiltmove=0,0"), std::string::npos);
    EXPECT_NE(seen[3].query.find("continuouspantiltmove=0,0"), std::string::npos);
    EXPECT_EQ(connection.GetOverflowDropped(), 0u);
    connection.Stop(kWaitForever);
}

}   // namespace
