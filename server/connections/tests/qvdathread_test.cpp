// The adapter worker against the in-process adapter server simulator.

#include "server/connections/qvdathread.h"

#include <gtest/gtest.h>

#include <memory>

#include "server/connections/adapterconnections.h"
#include "server/connections/tests/commfixture.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "testsupport/waitfor.h"
#include "tools/qvdasim/qvdasim.h"

namespace {

// The worker runs on a manual clock, so its pauses end only when a test moves the time on. Tests
// choose whether to register the simulated server, and with which knobs, before they call Connect;
// this decides how the first open attempt ends.
class QvdaWorkerTest : public ::testing::Test {
protected:
    // The numbers 2 and 7 come back in the port name "128-2-7" and in the status text "COM2:7".
    // The reference stays valid as long as m_conn holds this connection.
    CQV485QVDAConnection& Connect()
    {
        m_conn = std::make_unique<CQV485QVDAConnection>(2, 7, m_clock);
        m_conn->Start();
        return *m_conn;
    }

    // Polls `condition`, moving the worker's clock on so that its pauses (the 5 s retry,
    // the 100 ms pacing) pass.
    template <class Condition>
    bool WaitRunning(Condition&& condition)
    {
        // Each poll adds 100 ms before it tests the condition, so a 5 s retry takes about 50 polls
        // rather than five real seconds. A plain WaitFor leaves the clock still, which holds the
        // worker in its pause.
        return WaitFor([&] {
            m_clock.Advance(100);
            return condition();
        });
    }

    TempDir m_dir;
    ScopedEnv m_registry{"QV_REGISTRY_DIR", m_dir.Path()};   // no adapter server is installed
    ManualClock m_clock;
    QvdaSimulator m_sim;
    ReplyRecorder m_replies;
    std::unique_ptr<CQV485QVDAConnection> m_conn;   // stopped before the simulator goes
};

}   // namespace

TEST_F(QvdaWorkerTest, MissingServerIsRetriedEveryFiveSeconds)
{
    auto& conn = Connect();
    // The clock is not moved here, so the worker stays in its retry pause while the frame below is
    // queued and the server is still missing.
    ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "Unable to open QVDA"; }));
    const BYTE frame[] = {1, 2};
    conn.Send(frame, 2, 0, 7, 0, 0, {});

    ASSERT_EQ(m_sim.Register(), S_OK);
    ASSERT_TRUE(WaitRunning([&] { return conn.GetStatus() == "Connected"; }));
    EXPECT_TRUE(conn.PeekQueue().empty()) << "requests queued while the adapter was missing are dropped";
    const auto opens = m_sim.Opens();
    // The attempts without a server never got as far as opening a port, so just the successful one
    // is listed.
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].portName, "128-2-7");
    EXPECT_EQ(opens[0].mode, 3);
}

TEST_F(QvdaWorkerTest, PortThatCannotBeOpenedIsRetried)
{
    ASSERT_EQ(m_sim.Register(), S_OK);
    QvdaSimulator::Knobs knobs;
    knobs.refuseOpen = true;
    m_sim.SetKnobs(knobs);
    auto& conn = Connect();
    ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "Unable to open QVDA COM2:7"; }));

    knobs.refuseOpen = false;
    knobs.noPortInterface = true;
    m_sim.SetKnobs(knobs);
    // The second open shows that a new attempt was made after the refusal; the status alone would
    // not prove that the worker had reached the simulator again.
    ASSERT_TRUE(WaitRunning([&] { return m_sim.Opens().size() >= 2 && conn.GetStatus() == "Not connected"; }));

    knobs.noPortInterface = false;
    m_sim.SetKnobs(knobs);
    ASSERT_TRUE(WaitRunning([&] { return conn.GetStatus() == "Connected"; }));
    // Polled, because the status may read "Connected" shortly before the worker releases the other
    // objects.
    EXPECT_TRUE(WaitFor([&] { return m_sim.LiveObjects() == 1; })) << "only the port is kept";
}

TEST_F(QvdaWorkerTest, HubPacketsAndCameraBytesGoToTheirSlots)
{
    ASSERT_EQ(m_sim.Register(), S_OK);
    QvdaSimulator::Knobs knobs;
    knobs.answer = {0xA0, 0xA1, 0xA2};
    m_sim.SetKnobs(knobs);
    auto& conn = Connect();
    ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "Connected"; }));

    const BYTE command[] = {0x50, 0x02};
    // Protocol 4 gives the trailing byte 05, and address 3 appears nowhere in the bytes sent.
    // Reply kind 0 asks for no answer, so this call adds nothing to the recorder although the
    // simulator has an answer set.
    conn.SendHubCommand(3, 4, command, 2, 0, 0, 0, {});
    const BYTE frame[] = {0xFF, 0x01, 0x00, 0x53};
    conn.Send(frame, 4, 0, 3, 9, 3, "Dome");
    // The frame was queued behind the hub command, so once its reply is in, both calls have been
    // made and can be checked by index.
    ASSERT_TRUE(WaitRunning([&] { return m_replies.Replies().size() == 1; }));

    const auto calls = m_sim.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].slot, 7);
    EXPECT_EQ(ToHex(calls[0].bytes), "50 02 05") << "the port knows the address; protocol + 1 follows";
    EXPECT_EQ(calls[1].slot, 8);
    EXPECT_EQ(ToHex(calls[1].bytes), "ff 01 00 53");
    EXPECT_EQ(calls[1].expectedLength, 3);
    EXPECT_EQ(calls[1].mode, 3);
    EXPECT_EQ(calls[0].portName, "128-2-7");

    const auto reply = m_replies.Replies()[0];
    EXPECT_EQ(reply.deviceName, "Dome");
    EXPECT_EQ(reply.replyKind, 9);
    EXPECT_EQ(ToHex(reply.data), "a0 a1 a2");
}

TEST_F(QvdaWorkerTest, FailedCallOpensThePortAnew)
{
    ASSERT_EQ(m_sim.Register(), S_OK);
    QvdaSimulator::Knobs knobs;
    // This is a count, not a switch: the first call fails and the next one succeeds.
    knobs.failCalls = 1;
    m_sim.SetKnobs(knobs);
    auto& conn = Connect();
    ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "Connected"; }));

    const BYTE frame[] = {1};
    conn.Send(frame, 1, 0, 7, 1, 1, "Dome");
    // "Connected" was already true before the failure, so the second server object is what proves
    // the reconnect. It also shows that the server is created anew, not just the port.
    ASSERT_TRUE(WaitRunning([&] { return m_sim.ServersCreated() == 2 && conn.GetStatus() == "Connected"; }));
    EXPECT_TRUE(m_replies.Replies().empty());

    conn.Send(frame, 1, 0, 7, 0, 0, {});
    // Two calls in total, one failed and one good, mean that the failed frame was not sent again
    // after the reconnect.
    ASSERT_TRUE(WaitRunning([&] { return m_sim.Calls().size() == 2; }));
    EXPECT_TRUE(m_sim.Calls()[0].failed);
    EXPECT_FALSE(m_sim.Calls()[1].failed);

    EXPECT_TRUE(conn.Stop(kWaitForever));
    // Counted only after Stop has returned, since until then the worker may still hold the port.
    EXPECT_EQ(m_sim.LiveObjects(), 0) << "the worker let go of the port and the server";
}
