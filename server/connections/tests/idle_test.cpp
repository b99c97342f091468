// WaitIdle: a worker reports idle once it has written everything it was given, not while
// a request waits or is still being exchanged, and never makes its owner wait on a worker
// that will not write again.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "server/connections/commconnections.h"
#include "server/connections/commrequest.h"
#include "server/connections/connectionregistry.h"
#include "server/connections/httpconnection.h"
#include "server/connections/tests/commfixture.h"
#include "server/connections/workqueue.h"
#include "testsupport/waitfor.h"
#include "tools/hubsim/hubsim.h"
#include "tools/httpcam/httpcam.h"

namespace {

const BYTE kIdleTestPanRight[] = {0x50, 0x02, 0x28, 0x28};
// Long enough for any test machine; a drained worker answers long before.
constexpr DWORD kGenerousMs = 10000;
// Short limits for waits that must run out.
constexpr DWORD kShortMs = 30;

}   // namespace

using ConnectionIdleTest = SerialLineTest;

TEST_F(ConnectionIdleTest, SerialWorkerIsIdleOnceEveryQueuedCommandWasAcknowledged)
{
    HubSimulator hub;
    MapPort(3, hub.DevicePath());
    CQV485CommConnection conn(3);
    EXPECT_TRUE(conn.WaitIdle(0)) << "nothing queued yet";
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "Connected"; }));

    // Different addresses, so none replaces another; they go out 100 ms apart.
    for (int address = 1; address <= 3; ++address)
        conn.SendHubCommand(address, 4, kIdleTestPanRight, 4, kKindPan, 0, 0, {});
    EXPECT_FALSE(conn.WaitIdle(0));
    ASSERT_TRUE(conn.WaitIdle(kGenerousMs));
    EXPECT_EQ(hub.PacketCount(), 3u);
    EXPECT_TRUE(conn.PeekQueue().empty());
    EXPECT_EQ(conn.GetStats().failedExchanges, 0);
    EXPECT_TRUE(conn.WaitIdle(0)) << "stays idle until something is queued";
}

TEST_F(ConnectionIdleTest, SerialExchangeStillWaitingForItsAcknowledgementIsNotIdle)
{
    HubSimulator::Knobs slow;
    slow.ackDelayMs = 250;   // inside the worker's read time-out
    HubSimulator hub(slow);
    MapPort(3, hub.DevicePath());
    CQV485CommConnection conn(3);
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "Connected"; }));

    conn.SendHubCommand(1, 4, kIdleTestPanRight, 4, kKindPan, 0, 0, {});
    ASSERT_TRUE(WaitFor([&] { return hub.PacketCount() == 1; }));
    // The queue is empty, but the exchange has not ended.
    EXPECT_TRUE(conn.PeekQueue().empty());
    EXPECT_FALSE(conn.WaitIdle(kShortMs));
    EXPECT_TRUE(conn.WaitIdle(kGenerousMs));
    EXPECT_EQ(conn.GetStats().failedExchanges, 0);
}

// While the port cannot be opened a request waits through the retry pause; it is dropped
// unsent at the next attempt. Idle means nothing is left to write, not that it was
// written: the drop ends the wait, since holding the owner longer gains nothing.
TEST_F(ConnectionIdleTest, RequestWaitingForAPortThatCannotOpenTimesOutUntilItIsDropped)
{
    ManualClock clock;   // the retry pause ends only when the test moves the clock
    MapPort(9, m_dir.File("com9"));
    CRS485CommConnection conn(9, 9600, clock);
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "Unable to open COM9"; }));

    const BYTE stop[] = {0x01};
    conn.Send(stop, 1, kKindPanTilt, 1, 0, 0, {});
    EXPECT_FALSE(conn.WaitIdle(kShortMs));
    EXPECT_EQ(conn.PeekQueue().size(), 1u);

    clock.Advance(kCommRetryMs);
    EXPECT_TRUE(conn.WaitIdle(kGenerousMs));
    EXPECT_EQ(conn.GetStats().droppedRequests, 1);
}

TEST_F(ConnectionIdleTest, StoppedOrUnstartedWorkerWithRequestsLeftDoesNotWait)
{
    ManualClock clock;
    MapPort(9, m_dir.File("com9"));
    const BYTE b[] = {0x01};

    CRS485CommConnection unstarted(9, 9600, clock);
    unstarted.Send(b, 1, 0, 1, 0, 0, {});
    EXPECT_FALSE(unstarted.WaitIdle(kWaitForever));

    CRS485CommConnection stopped(9, 9600, clock);
    ASSERT_TRUE(stopped.Start());
    ASSERT_TRUE(WaitFor([&] { return stopped.GetStatus() == "Unable to open COM9"; }));
    ASSERT_TRUE(stopped.Stop(kWaitForever));
    stopped.Send(b, 1, 0, 1, 0, 0, {});
    EXPECT_FALSE(stopped.WaitIdle(kWaitForever));
}

TEST_F(ConnectionIdleTest, StopRequestEndsAWaitForAWorkerThatCannotDrain)
{
    ManualClock clock;
    MapPort(9, m_dir.File("com9"));
    CRS485CommConnection conn(9, 9600, clock);
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "Unable to open COM9"; }));
    const BYTE b[] = {0x01};
    conn.Send(b, 1, 0, 1, 0, 0, {});

    BOOL idle = TRUE;
    std::jthread waiter([&] { idle = conn.WaitIdle(kWaitForever); });
    EXPECT_TRUE(conn.Stop(kWaitForever));
    waiter.join();
    EXPECT_FALSE(idle);
}

TEST(HttpConnectionIdle, IdleOnlyAfterTheAnswerWasHandedOver)
{
    HttpCamResponder cam;
    ReplyRecorder replies;
    HttpCamReply slow = HttpCamReply::Text("pos=1");
    slow.delayMs = 250;
    cam.Answer("/ptz.cgi", slow);
    CHTTPConnection conn(cam.HostPort(), {}, {});
    EXPECT_TRUE(conn.WaitIdle(0));
    ASSERT_TRUE(conn.Start());

    conn.Get(cam.Url("/ptz.cgi?move=stop"), kKindPanTilt, 7, kHttpTextReply, "Gate");
    ASSERT_TRUE(WaitFor([&] { return cam.RequestCount() == 1; }));
    EXPECT_FALSE(conn.WaitIdle(kShortMs)) << "the answer is still on its way";
    ASSERT_TRUE(conn.WaitIdle(kGenerousMs));
    EXPECT_EQ(replies.Replies().size(), 1u);
    EXPECT_TRUE(conn.Stop(kWaitForever));
}

TEST_F(ConnectionIdleTest, RegistryWaitsForAllItsConnectionsWithinOneLimit)
{
    HubSimulator hub;
    MapPort(3, hub.DevicePath());
    CConnectionRegistry registry;
    CCamConfig hubRecord;
    hubRecord.connection = kConnQV485Comm;
    hubRecord.comm = 3;
    CCamConfig converterRecord = hubRecord;
    converterRecord.connection = kConnRS485Comm;   // competes for COM3 and loses
    converterRecord.commSpeed = 9600;
    CConnection* live = registry.CreateConnection(hubRecord);
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(WaitFor([&] { return live->GetStatus() == "Connected"; }));
    ASSERT_NE(registry.CreateConnection(converterRecord), nullptr);
    EXPECT_TRUE(registry.WaitAllIdle(0)) << "nothing queued anywhere";

    live->Send(kIdleTestPanRight, 4, kKindPan, 1, 0, 0, {});
    ASSERT_TRUE(registry.WaitAllIdle(kGenerousMs));
    EXPECT_EQ(hub.PacketCount(), 1u);

    // An exchange that outlasts the limit ends the wait with FALSE at the limit.
    HubSimulator::Knobs slow;
    slow.ackDelayMs = 250;
    hub.SetKnobs(slow);
    live->Send(kIdleTestPanRight, 4, kKindPan, 2, 0, 0, {});
    ASSERT_TRUE(WaitFor([&] { return hub.PacketCount() == 2; }));
    EXPECT_FALSE(registry.WaitAllIdle(kShortMs));
    EXPECT_TRUE(registry.WaitAllIdle(kGenerousMs));
    registry.CloseAll();
}

TEST(WorkQueueIdle, IdleEventFollowsTheQueueAndTheRequestInProgress)
{
    WorkQueue<CCommRequest> work;
    const CCommRequest queued;   // mask 0: replaces nothing
    CCommRequest request;
    EXPECT_TRUE(work.IdleEvent().IsSet());

    work.Push(0, queued);
    EXPECT_FALSE(work.IdleEvent().IsSet());
    ASSERT_TRUE(work.TakeOldest(request));
    EXPECT_FALSE(work.IdleEvent().IsSet()) << "taken but not done";
    EXPECT_FALSE(work.TakeOldest(request));
    EXPECT_TRUE(work.IdleEvent().IsSet()) << "asking for more ends the last one";

    // A failed request ends by FinishRequest; what is still queued keeps the worker busy.
    work.Push(0, queued);
    work.Push(0, queued);
    ASSERT_TRUE(work.TakeOldest(request));
    work.FinishRequest();
    EXPECT_FALSE(work.IdleEvent().IsSet());
    ASSERT_TRUE(work.TakeOldest(request));
    work.FinishRequest();
    EXPECT_TRUE(work.IdleEvent().IsSet());

    // Dropping the queue on a new link leaves nothing to write.
    work.Push(0, queued);
    ASSERT_TRUE(work.TakeOldest(request));
    work.Push(0, queued);
    (void)work.Reset("Not connected");
    EXPECT_TRUE(work.IdleEvent().IsSet());
}
