// One dome on a shared line never answers, through the real server: a LiLin2 dome asked
// for its position stays silent to its three queries, and a Pelco D dome's go-to, store
// and pan queued behind them all reach the line on the port as it was opened. A line whose
// other end is gone (writes fail) is still opened anew.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "server/connections/commconnections.h"
#include "server/drivers/pelco/pelcodevicebase.h"
#include "server/drivers/tests/kit/e2eharness.h"
#include "testsupport/waitfor.h"

using SilentNeighbour = SerialServerTest;

TEST_F(SilentNeighbour, ADomeThatNeverAnswersCostsTheOtherDomeNothing)
{
    ASSERT_TRUE(Start({SerialCameraRecord(kCamLiLinMLP2, line.ComNumber(), "Dark", 1),
                       SerialCameraRecord(kCamPelcoDVeyra, line.ComNumber(), "Lit", 2)}));
    auto* pelco = dynamic_cast<PelcoDeviceBase*>(server.devices.LockAt(1).Get());
    ASSERT_NE(pelco, nullptr);
    auto* comm = dynamic_cast<CCommThread*>(pelco->Connection());
    ASSERT_NE(comm, nullptr);

    Qvn2TestClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("qvn2\nrcvesk\nDark\nT7\r"));
    EXPECT_EQ(NextDomeFrame(7), "e0 01 00 3b 31 00 6d");   // the pan query, never answered
    ASSERT_TRUE(client.Send("qvn2\nc\nLit\n" + std::to_string(38 + 256 * 4) + "\r"     // go to 4
                            "qvn2\nc\nLit\n" + std::to_string(49 + 256 * 5) + "\r"     // store 5
                            "qvn2\nn1\nLit\n2\n100\n0\r"));                           // pan right
    // The dome's tilt and zoom queries were queued with the pan query: once it went
    // unanswered they are answered "no answer" without the line.
    EXPECT_EQ(NextDomeFrame(7), "ff 02 00 07 00 05 0e");
    EXPECT_EQ(NextDomeFrame(7), "ff 02 00 03 00 06 0b");
    EXPECT_EQ(NextDomeFrame(7).substr(0, 11), "ff 02 00 02");
    const CommStats stats = comm->GetStats();
    EXPECT_EQ(stats.opens, 1);
    EXPECT_EQ(stats.failedExchanges, 0);
    EXPECT_EQ(stats.droppedRequests, 0);
    EXPECT_EQ(stats.unanswered, 1);
    EXPECT_EQ(stats.answeredSilent, 2);

    // The line's other end goes away: the next write fails and the port is opened anew.
    const int devnull = ::open("/dev/null", O_RDWR);
    ASSERT_GE(devnull, 0);
    ASSERT_GE(::dup2(devnull, line.Peer().MasterFd()), 0);   // closes the camera's end
    ::close(devnull);
    ASSERT_TRUE(client.Send("qvn2\nc\nLit\n" + std::to_string(38 + 256 * 6) + "\r"));
    ASSERT_TRUE(WaitFor([&] {
        AllowNextFrame();
        const CommStats s = comm->GetStats();
        return s.failedExchanges == 1 && s.opens + s.openFailures >= 2;
    }, 10000)) << comm->GetStats().lastFailure;
}
