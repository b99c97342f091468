// The COM-port worker against the hub simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/serial/serialport.h"
#include "server/connections/commconnections.h"
#include "server/connections/tests/commfixture.h"
#include "testsupport/waitfor.h"
#include "tools/hubsim/hubsim.h"

namespace {

const BYTE kPanRight[] = {0x50, 0x02, 0x28, 0x28};

bool IsConnected(CCommThread& w)
{
    return w.GetStatus() == "Connected";
}

}   // namespace

// A line that takes raw 7-byte frames and answers each with `reply` (nothing when empty).
HubSimulator::Knobs RawLine(std::vector<BYTE> reply = {})
{
    HubSimulator::Knobs knobs;
    knobs.rawMode = true;
    knobs.rawFrameLength = 7;
    knobs.cameraReply = std::move(reply);
    return knobs;
}

using CommThreadTest = SerialLineTest;

// Lets one request out (its pacing passes on `clock`), then waits in real time until
// `done` holds: a silent exchange takes the port's own read time-out.
template <class Done>
bool StepUntil(ManualClock& clock, Done&& done)
{
    clock.Advance(kCommPacingMs);
    return WaitFor(done, 10000);
}

TEST_F(CommThreadTest, HubCommandGoesOutFramedAndIsAcknowledged)
{
    HubSimulator hub;
    MapPort(3, hub.DevicePath());
    CQV485CommConnection conn(3);
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return IsConnected(conn); }));

    conn.SendHubCommand(3, 4, kPanRight, 4, kKindPan, 0, 0, {});
    ASSERT_TRUE(WaitFor([&] { return hub.PacketCount() == 1; }));
    // The second command goes out only after the first exchange ended well.
    const BYTE stop[] = {0x50, 0x00, 0x00, 0x00};
    conn.SendHubCommand(200, 13, stop, 4, kKindPan, 0, 0, {});
    ASSERT_TRUE(WaitFor([&] { return hub.PacketCount() == 2; }));

    const auto packets = hub.Packets();
    EXPECT_EQ(HubHex(packets[0].frame), "aa 55 06 00 03 50 02 28 28 05 97 9f");
    EXPECT_TRUE(packets[1].crcOk);
    EXPECT_EQ(HubHex(packets[1].payload), "c8 50 00 00 00 0e");
    const CommStats stats = conn.GetStats();
    EXPECT_EQ(stats.opens, 1);
    EXPECT_EQ(stats.failedExchanges, 0);
    EXPECT_EQ(conn.GetStatus(), "Connected");
}

// A server serves its clients as soon as it listens, and the worker's thread may start
// later on a busy machine: what a client asked before the first try at the port goes out
// once it is open, in order. Only a try after a failure starts with an empty queue.
TEST_F(CommThreadTest, RequestsQueuedBeforeTheFirstTryGoOutOnceThePortIsOpen)
{
    HubSimulator hub;
    MapPort(3, hub.DevicePath());
    CQV485CommConnection conn(3);
    const BYTE store[] = {0x53, 0x05}, query[] = {0x51};
    conn.SendHubCommand(1, 4, kPanRight, 4, kKindPan, 0, 0, {});
    conn.SendHubCommand(2, 4, store, 2, 0, 0, 0, {});
    conn.SendHubCommand(3, 4, query, 1, 0, 0, 0, {});
    ASSERT_TRUE(conn.Start());

    ASSERT_TRUE(WaitFor([&] { return hub.PacketCount() == 3; })) << hub.PacketCount() << " of 3 went out";
    const auto packets = hub.Packets();
    EXPECT_EQ(HubHex(packets[0].payload), "01 50 02 28 28 05");
    EXPECT_EQ(HubHex(packets[1].payload), "02 53 05 05");
    EXPECT_EQ(HubHex(packets[2].payload), "03 51 05");
    EXPECT_EQ(conn.GetStats().droppedRequests, 0);
}

// The neighbour of the case above: when the first try fails, what waited is as stale as
// what comes during the retry pause, and none of it reaches the line once the port is there.
TEST_F(CommThreadTest, RequestsQueuedBeforeAFailedFirstTryAreDroppedBeforeTheNext)
{
    ManualClock clock;
    const std::string link = m_dir.File("com3");
    MapPort(3, link);   // nothing there yet
    CQV485CommConnection conn(3, clock);
    const BYTE early[] = {0xE0}, during[] = {0xD0}, later[] = {0x1A};
    conn.SendHubCommand(1, 4, early, 1, 0, 0, 0, {});
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return conn.GetStats().openFailures == 1; }));
    conn.SendHubCommand(2, 4, during, 1, 0, 0, 0, {});

    HubSimulator hub;
    std::filesystem::create_symlink(hub.DevicePath(), link);
    clock.Advance(kCommRetryMs);
    ASSERT_TRUE(WaitFor([&] { return IsConnected(conn); }));
    EXPECT_EQ(conn.GetStats().droppedRequests, 2);
    conn.SendHubCommand(1, 4, later, 1, 0, 0, 0, {});
    clock.Advance(kCommPacingMs);
    ASSERT_TRUE(WaitFor([&] { return hub.PacketCount() == 1; }));
    EXPECT_EQ(HubHex(hub.Packets()[0].payload), "01 1a 05");
}

TEST_F(CommThreadTest, SlowOrNoisyButValidAcknowledgementsAreAccepted)
{
    HubSimulator::Knobs knobs;
    knobs.garbage = 40;      // junk before the acknowledgement, under the skip bound
    knobs.ackDelayMs = 150;  // well inside the read time-out
    HubSimulator hub(knobs);
    MapPort(3, hub.DevicePath());
    CQV485CommConnection conn(3);
    ASSERT_TRUE(conn.Start());
    // Requests queued before the port is open are dropped when it opens.
    ASSERT_TRUE(WaitFor([&] { return IsConnected(conn); }));
    for (int i = 0; i < 3; ++i)
        conn.SendHubCommand(i + 1, 4, kPanRight, 4, 0, 0, 0, {});
    ASSERT_TRUE(WaitFor([&] { return hub.PacketCount() == 3 && hub.AcksSent() == 3; }))
        << conn.GetStats().lastFailure << " packets " << hub.PacketCount() << " acks " << hub.AcksSent()
        << " opens " << conn.GetStats().opens << " " << HubHex(hub.Received());
    const BYTE last[] = {0x01};
    conn.SendHubCommand(9, 4, last, 1, 0, 0, 0, {});
    ASSERT_TRUE(WaitFor([&] { return hub.PacketCount() == 4; }));
    EXPECT_EQ(conn.GetStats().failedExchanges, 0);
    EXPECT_EQ(conn.GetStats().opens, 1);
}

TEST_F(CommThreadTest, BadAcknowledgementClosesThePortAndDropsTheQueue)
{
    HubSimulator::Knobs noAck;
    noAck.ack = false;
    HubSimulator::Knobs refused;
    refused.ackStatus = 1;   // 55 AA 01 00 01 CRC
    HubSimulator::Knobs badCrc;
    badCrc.badAckCrc = true;
    HubSimulator::Knobs chatty;
    chatty.chatty = true;    // junk without end instead of an acknowledgement
    HubSimulator::Knobs junk;
    junk.garbage = kMaxAckSkip + 1;
    const struct {
        const char* what;
        HubSimulator::Knobs knobs;
    } cases[] = {{"missing ACK", noAck}, {"status 1", refused}, {"bad CRC", badCrc}, {"chatty hub", chatty},
                 {"too much junk", junk}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HubSimulator hub(c.knobs);
        MapPort(3, hub.DevicePath());
        CQV485CommConnection conn(3);
        ASSERT_TRUE(conn.Start());
        ASSERT_TRUE(WaitFor([&] { return IsConnected(conn); }));

        // A goes out; B and C wait behind it and are dropped with it.
        const BYTE a[] = {0xA0}, b[] = {0xB0}, stop[] = {0x00};
        conn.SendHubCommand(1, 4, a, 1, 0, 0, 0, {});
        conn.SendHubCommand(1, 4, b, 1, kKindPan, 0, 0, {});
        conn.SendHubCommand(1, 4, stop, 1, 0, 0, 0, {});
        ASSERT_TRUE(WaitFor([&] {
            const CommStats s = conn.GetStats();
            return s.failedExchanges == 1 && s.opens == 2 && IsConnected(conn);
        }));
        const CommStats s = conn.GetStats();
        EXPECT_EQ(s.droppedRequests, 3);
        EXPECT_FALSE(s.lastFailure.empty());
        ASSERT_EQ(hub.PacketCount(), 1u);
        EXPECT_EQ(HubHex(hub.Packets()[0].payload), "01 a0 05");

        // The reopened port works again once the hub behaves.
        hub.SetKnobs({});
        const BYTE d[] = {0xD0};
        conn.SendHubCommand(1, 4, d, 1, 0, 0, 0, {});
        conn.SendHubCommand(1, 4, d, 1, 0, 0, 0, {});
        ASSERT_TRUE(WaitFor([&] { return hub.PacketCount() == 3; }));
        EXPECT_EQ(HubHex(hub.Packets()[1].payload), "01 d0 05");
        EXPECT_EQ(conn.GetStats().failedExchanges, 1);
    }
}

// When a bad acknowledgement opens the port anew, a waiting stop is kept and goes out
// before anything queued later (a lost stop leaves a dome moving); a waiting recording is
// dropped whole, and the rest with it.
TEST_F(CommThreadTest, AReopenSendsTheWaitingStopsFirstAndDropsARecordingWhole)
{
    ManualClock clock;
    HubSimulator::Knobs noAck;
    noAck.ack = false;
    HubSimulator hub(noAck);
    MapPort(3, hub.DevicePath());
    CQV485CommConnection conn(3, clock);
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return IsConnected(conn); }));

    const BYTE a[] = {0xA0}, move[] = {0xB0}, stop[] = {0x5B}, step[] = {0xC0}, frame[] = {0xC1}, later[] = {0xD0};
    conn.SendHubCommand(1, 4, a, 1, KindPrivate(3), 0, 0, {});
    conn.SendHubCommand(1, 4, move, 1, kKindPan, 0, 0, {});
    conn.SendHubCommand(2, 4, stop, 1, kKindPan | kKindStop, 0, 0, {});
    conn.SendHubCommand(1, 4, step, 1, kKindRecordedStore, 0, 0, {});
    conn.SendHubCommand(3, 4, frame, 1, kKindNone, 0, 0, {});
    clock.Advance(kCommPacingMs);   // A goes out and is never acknowledged
    ASSERT_TRUE(WaitFor([&] {
        const CommStats s = conn.GetStats();
        return s.failedExchanges == 1 && s.opens == 2 && IsConnected(conn);
    }));
    hub.SetKnobs({});
    const CommStats s = conn.GetStats();
    EXPECT_EQ(s.droppedRequests, 4);     // A, the move and the two recording requests
    EXPECT_EQ(s.recordingsDropped, 2);
    EXPECT_EQ(s.stopsKept, 1);

    conn.SendHubCommand(1, 4, later, 1, kKindPreset, 0, 0, {});
    for (std::size_t n = 2; n <= 3; ++n) {
        clock.Advance(kCommPacingMs);
        ASSERT_TRUE(WaitFor([&] { return hub.PacketCount() == n; })) << n;
    }
    EXPECT_EQ(HubHex(hub.Packets()[1].payload), "02 5b 05");
    EXPECT_EQ(HubHex(hub.Packets()[2].payload), "01 d0 05");
}

TEST_F(CommThreadTest, CameraBytesAreWrappedAndTheirAnswerHandedOver)
{
    ReplyRecorder replies;
    HubSimulator::Knobs knobs;
    knobs.cameraReply = {0xA1, 0xB2, 0xC3};
    HubSimulator hub(knobs);
    MapPort(4, hub.DevicePath());
    CQV485CommConnection conn(4);
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return IsConnected(conn); }));

    const BYTE frame[] = {0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23};
    conn.Send(frame, 7, kKindPan, 1, 0, 0, {});
    conn.Send(frame, 4, 0, 1, 6, 3, "Gate");
    // The simulator counts its last acknowledgement after writing it, so the answer may
    // come first.
    ASSERT_TRUE(WaitFor([&] { return replies.Replies().size() == 1 && hub.AcksSent() == 4; }))
        << hub.AcksSent() << " acknowledgements";

    const auto packets = hub.Packets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(HubHex(packets[0].frame), "aa 55 0b 00 ff 0d 07 00 00 00 00 00 00 00 03 38 c2");
    EXPECT_EQ(HubHex(packets[0].cameraBytes), "ff 01 00 02 20 00 23");
    EXPECT_EQ(HubHex(packets[1].payload), "ff 0d 04 00 00 00 03 00 00 00 03");
    EXPECT_EQ(HubHex(packets[1].cameraBytes), "ff 01 00 02");
    EXPECT_EQ(hub.AcksSent(), 4);   // header and end of each request

    const auto r = replies.Replies()[0];
    EXPECT_EQ(r.deviceName, "Gate");
    EXPECT_EQ(r.replyKind, 6);
    EXPECT_EQ(HubHex(r.data), "a1 b2 c3");
    EXPECT_EQ(conn.GetStats().failedExchanges, 0);
}

TEST_F(CommThreadTest, ConverterSendsRawBytesAndReadsTheAnswer)
{
    ReplyRecorder replies;
    HubSimulator line(RawLine({0x59, 0x00, 0x10, 0x20}));
    MapPort(5, line.DevicePath());
    CRS485CommConnection conn(5, 19200);
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return IsConnected(conn); }));

    const BYTE frame[] = {0xFF, 0x01, 0x00, 0x51, 0x00, 0x00, 0x52};
    conn.Send(frame, 7, 0, 1, 9, 4, "Dome");
    ASSERT_TRUE(WaitFor([&] { return replies.Replies().size() == 1; }));
    EXPECT_EQ(HubHex(line.Received()), "ff 01 00 51 00 00 52");
    EXPECT_EQ(replies.Replies()[0].deviceName, "Dome");
    EXPECT_EQ(replies.Replies()[0].replyKind, 9);
    EXPECT_EQ(HubHex(replies.Replies()[0].data), "59 00 10 20");
}

// A converter answer that ends early is handed over as it came, for the driver to count;
// the port stays open, the request queued behind goes out at once (well within a second,
// not after a reopen), and nothing queued is lost.
TEST_F(CommThreadTest, ShortAnswerIsHandedOverAndKeepsThePortAndTheQueue)
{
    ReplyRecorder replies;
    HubSimulator line(RawLine({0x59, 0x00}));   // two of the four bytes asked for
    MapPort(5, line.DevicePath());
    CRS485CommConnection conn(5, 9600);
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return IsConnected(conn); }));

    const BYTE query[] = {0xFF, 0x01, 0x00, 0x51, 0x00, 0x00, 0x52};
    const BYTE stop[] = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
    const auto queued = std::chrono::steady_clock::now();
    conn.Send(query, 7, 0, 1, 9, 4, "Dome");
    conn.Send(stop, 7, 0, 1, 0, 0, "Dome");
    ASSERT_TRUE(WaitFor([&] { return line.Received().size() == 14; }));
    EXPECT_LT(std::chrono::steady_clock::now() - queued, std::chrono::seconds(1));
    EXPECT_EQ(HubHex(line.Received()), "ff 01 00 51 00 00 52 ff 01 00 00 00 00 01");

    ASSERT_TRUE(WaitFor([&] { return replies.Replies().size() == 1; }));
    EXPECT_EQ(HubHex(replies.Replies()[0].data), "59 00");
    EXPECT_EQ(replies.Replies()[0].replyKind, 9);
    ASSERT_TRUE(conn.WaitIdle(5000));
    const CommStats stats = conn.GetStats();
    EXPECT_EQ(stats.opens, 1);
    EXPECT_EQ(stats.failedExchanges, 0);
    EXPECT_EQ(stats.droppedRequests, 0);
    EXPECT_EQ(stats.shortAnswers, 1);
    EXPECT_EQ(conn.GetStatus(), "Connected");
}

TEST_F(CommThreadTest, RequestsGoOutAHundredMillisecondsApartOnTheInjectedClock)
{
    ManualClock clock;
    HubSimulator hub;
    MapPort(3, hub.DevicePath());
    CQV485CommConnection conn(3, clock);
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return IsConnected(conn); }));
    for (int address = 1; address <= 3; ++address)
        conn.SendHubCommand(address, 4, kPanRight, 4, 0, 0, 0, {});

    // The first request waits for 100 ms after construction, each further one for 100 ms
    // after the previous one was taken; the clock does not move by itself.
    ASSERT_TRUE(WaitFor([&] { return conn.PeekQueue().size() == 2; }));
    EXPECT_EQ(hub.PacketCount(), 0u);
    for (std::size_t sent = 1; sent <= 3; ++sent) {
        SCOPED_TRACE(sent);
        clock.Advance(kCommPacingMs - 1);
        EXPECT_EQ(hub.PacketCount(), sent - 1);
        clock.Advance(1);
        ASSERT_TRUE(WaitFor([&] { return hub.AcksSent() == static_cast<int>(sent); }));
        // The worker is back in its pacing wait once it has taken the next request.
        ASSERT_TRUE(WaitFor([&] { return conn.PeekQueue().size() == 3 - std::min<std::size_t>(sent + 1, 3); }));
        EXPECT_EQ(hub.PacketCount(), sent);
    }
    const auto packets = hub.Packets();
    for (std::size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(packets[i].payload.at(0), i + 1) << "queue order";
}

TEST_F(CommThreadTest, PortThatCannotBeOpenedIsRetriedEveryFiveSeconds)
{
    ManualClock clock;
    const std::string link = m_dir.File("com9");
    MapPort(9, link);   // nothing there yet
    CRS485CommConnection conn(9, 9600, clock);
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "Unable to open COM9"; }));
    EXPECT_EQ(conn.GetStats().openFailures, 1);

    // Requests queued meanwhile are discarded at the next attempt.
    const BYTE b[] = {0x42};
    conn.Send(b, 1, 0, 1, 0, 0, {});

    HubSimulator::Knobs raw;
    raw.rawMode = true;
    raw.rawFrameLength = 1;
    HubSimulator line(raw);
    std::filesystem::create_symlink(line.DevicePath(), link);
    clock.Advance(kCommRetryMs - 1);
    EXPECT_EQ(conn.GetStats().openFailures, 1);
    clock.Advance(1);
    ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "Connected"; }));
    EXPECT_EQ(conn.GetStats().openFailures, 1);
    EXPECT_EQ(conn.GetStats().droppedRequests, 1);
    EXPECT_TRUE(line.Received().empty());
}

TEST_F(CommThreadTest, StopEndsTheRetryPauseAtOnce)
{
    ManualClock clock;   // never advanced: only the stop event can end the pause
    MapPort(9, m_dir.File("missing"));
    CRS485CommConnection conn(9, 9600, clock);
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "Unable to open COM9"; }));
    EXPECT_TRUE(conn.Stop(5000));
}

TEST_F(CommThreadTest, StopEndsAPendingRead)
{
    // At 1 baud a read of 4 answer bytes may take 700 + 4 × 500000 ms; the peer never
    // answers, so only the stop event can end it.
    HubSimulator::Knobs silent;
    silent.rawMode = true;
    silent.rawFrameLength = 3;
    HubSimulator line(silent);
    MapPort(6, line.DevicePath());
    CRS485CommConnection conn(6, 1);
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return IsConnected(conn); }));
    const BYTE frame[] = {0x01, 0x02, 0x03};
    conn.Send(frame, 3, 0, 1, 1, 4, "Slow");
    ASSERT_TRUE(WaitFor([&] { return line.PacketCount() == 1; }));
    EXPECT_TRUE(conn.Stop(5000));
    EXPECT_EQ(conn.GetStats().failedExchanges, 0) << "a stop is not a failed exchange";
}

TEST_F(CommThreadTest, BaudRateOfZeroOrLessIsRefusedWithoutOpeningThePort)
{
    for (int rate : {0, -9600}) {
        SCOPED_TRACE(rate);
        HubSimulator line;
        MapPort(2, line.DevicePath());
        CRS485CommConnection conn(2, rate);
        ASSERT_TRUE(conn.Start());
        ASSERT_TRUE(WaitFor([&] { return conn.GetStatus() == "COM2: baud rate " + std::to_string(rate) +
                                                                  " is outside 1..4000000"; }));
        const BYTE b[] = {0x01};
        conn.Send(b, 1, 0, 1, 0, 0, {});
        EXPECT_TRUE(conn.PeekQueue().empty());
        SerialPort probe;   // nobody holds the port
        EXPECT_EQ(probe.Open(line.DevicePath()), 0);
        EXPECT_EQ(conn.GetStats().opens, 0);
        EXPECT_TRUE(conn.Stop(5000));
    }
}

// A request queued just as the worker goes back to sleep must still wake it: every one of
// a long run of requests, each queued the moment the previous one has reached the line,
// is written.
TEST_F(CommThreadTest, EveryRequestQueuedWhileTheWorkerFallsAsleepIsWritten)
{
    ManualClock clock;
    HubSimulator line(RawLine());
    MapPort(5, line.DevicePath());
    CRS485CommConnection conn(5, 9600, clock);
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return IsConnected(conn); }));

    constexpr int kRequests = 200;
    for (int i = 0; i < kRequests; ++i) {
        clock.Advance(kCommPacingMs);   // the pacing has passed: the request goes out at once
        const BYTE frame[] = {0xFF, static_cast<BYTE>(i), 0x00, 0x02, 0x1F, 0x00, static_cast<BYTE>(i + 0x21)};
        conn.Send(frame, 7, kKindPan, i % 4 + 1, 0, 0, "Dome");
        ASSERT_TRUE(WaitFor([&] { return line.Received().size() == 7u * static_cast<std::size_t>(i + 1); }))
            << "request " << i << " never reached the line";
    }
    EXPECT_TRUE(conn.WaitIdle(5000));
    EXPECT_EQ(conn.GetStats().failedExchanges, 0);
}

// WaitIdle tells the truth to every waiter: after an earlier waiter saw the worker go idle,
// a later one, while the next request waits for its pacing, is not told it is idle.
TEST_F(CommThreadTest, LaterIdleWaiterIsNotMisledByAnEarlierOnesWakeUp)
{
    ManualClock clock;
    HubSimulator line(RawLine());
    MapPort(5, line.DevicePath());
    CRS485CommConnection conn(5, 9600, clock);
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return IsConnected(conn); }));
    const BYTE first[] = {0xFF, 0x01, 0x00, 0x02, 0x1F, 0x00, 0x22};
    const BYTE second[] = {0xFF, 0x02, 0x00, 0x02, 0x1F, 0x00, 0x23};

    // The first request is taken and waits for its pacing on the manual clock.
    conn.Send(first, 7, kKindPan, 1, 0, 0, "Dome");
    ASSERT_TRUE(WaitFor([&] { return conn.PeekQueue().empty(); }));
    std::atomic<bool> waiting{false};
    BOOL sawIdle = FALSE;
    std::jthread waiter([&] {
        waiting = true;
        sawIdle = conn.WaitIdle(10000);
    });
    ASSERT_TRUE(WaitFor([&] { return waiting.load(); }));
    EXPECT_FALSE(conn.WaitIdle(30)) << "the first request is still in progress";
    clock.Advance(kCommPacingMs);
    waiter.join();
    EXPECT_TRUE(sawIdle);
    EXPECT_TRUE(WaitFor([&] { return line.Received().size() == 7u; }));

    conn.Send(second, 7, kKindPan, 2, 0, 0, "Dome");
    ASSERT_TRUE(WaitFor([&] { return conn.PeekQueue().empty(); }));
    EXPECT_FALSE(conn.WaitIdle(30)) << "the second request waits for its pacing";
    clock.Advance(kCommPacingMs);
    EXPECT_TRUE(conn.WaitIdle(10000));
    EXPECT_TRUE(WaitFor([&] { return line.Received().size() == 14u; }));
}

// One dome on a shared converter line never answers: each query is handed over with no
// bytes (the driver counts it) and the other dome's requests queued behind it all reach
// the line on the port as it was opened.
// A silent dome costs its neighbours one time-out: its first query goes unanswered, its
// other waiting queries are answered "no answer" at once, and the neighbour's go-to,
// store and pan follow in their turns.
TEST_F(CommThreadTest, ASilentDomeCostsItsNeighboursOneTimeOut)
{
    ManualClock clock;
    ReplyRecorder replies;
    HubSimulator line(RawLine());   // no answer to anything
    MapPort(5, line.DevicePath());
    CRS485CommConnection conn(5, 9600, clock);
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return IsConnected(conn); }));

    const BYTE query[] = {0xFF, 0x01, 0x00, 0x51, 0x00, 0x00, 0x52};
    const BYTE go[] = {0xFF, 0x02, 0x00, 0x07, 0x00, 0x04, 0x0D};
    const BYTE store[] = {0xFF, 0x02, 0x00, 0x03, 0x00, 0x05, 0x0A};
    const BYTE pan[] = {0xFF, 0x02, 0x00, 0x02, 0x20, 0x00, 0x24};
    conn.Send(query, 7, KindPrivate(0), 1, 9, 4, "Dark");
    conn.Send(go, 7, kKindPreset, 2, 0, 0, "Lit");
    conn.Send(store, 7, kKindStore, 2, 0, 0, "Lit");
    conn.Send(pan, 7, kKindPan, 2, 0, 0, "Lit");
    for (int i = 0; i < 3; ++i)
        conn.Send(query, 7, 0, 1, 9, 4, "Dark");
    for (std::size_t frames = 1; frames <= 4; ++frames)
        ASSERT_TRUE(StepUntil(clock, [&] { return line.Received().size() == 7 * frames; })) << frames;
    ASSERT_TRUE(conn.WaitIdle(10000));
    EXPECT_EQ(conn.GetStats().answeredSilent, 3);
    EXPECT_EQ(HubHex(line.Received()),
              "ff 01 00 51 00 00 52 ff 02 00 07 00 04 0d ff 02 00 03 00 05 0a ff 02 00 02 20 00 24");
    const CommStats stats = conn.GetStats();
    EXPECT_EQ(stats.opens, 1);
    EXPECT_EQ(stats.failedExchanges, 0);
    EXPECT_EQ(stats.droppedRequests, 0);
    EXPECT_EQ(stats.unanswered, 1);
    const auto handed = replies.Replies();
    ASSERT_EQ(handed.size(), 4u);
    for (const auto& r : handed) {
        EXPECT_EQ(r.deviceName, "Dark");
        EXPECT_TRUE(r.data.empty());
    }
}

// The silent dome's back-off: no query goes to it before it has passed (each one answered
// "no answer" at once), it doubles while the dome stays silent, and a line silent for every
// camera three exchanges in a row is opened anew. A line whose other end is gone is too.
TEST_F(CommThreadTest, ASilentDomeIsAskedAgainAfterItsBackOffAndASilentLineIsReopened)
{
    ManualClock clock;
    HubSimulator line(RawLine());
    MapPort(5, line.DevicePath());
    CRS485CommConnection conn(5, 9600, clock);
    ASSERT_TRUE(conn.Start());
    ASSERT_TRUE(WaitFor([&] { return IsConnected(conn); }));
    const BYTE query[] = {0xFF, 0x01, 0x00, 0x51, 0x00, 0x00, 0x52};
    const auto ask = [&] {
        const CommStats before = conn.GetStats();
        conn.Send(query, 7, 0, 1, 9, 4, "Dark");
        EXPECT_TRUE(StepUntil(clock, [&] {
            const CommStats now = conn.GetStats();
            return now.unanswered + now.answeredSilent == before.unanswered + before.answeredSilent + 1;
        }));
    };
    ask();
    EXPECT_EQ(conn.GetStats().unanswered, 1);
    const std::int64_t silentSince = clock.NowMs();
    ask();   // within the back-off: not sent
    EXPECT_EQ(conn.GetStats().answeredSilent, 1);
    EXPECT_EQ(line.Received().size(), 7u);
    clock.Advance(kSilenceBackoffMs - (clock.NowMs() - silentSince));
    ask();
    EXPECT_EQ(conn.GetStats().unanswered, 2);
    EXPECT_EQ(conn.GetStats().opens, 1) << "two unanswered exchanges keep the port";
    const std::int64_t secondSilence = clock.NowMs();
    clock.Advance(kSilenceBackoffMs);
    ask();   // the back-off has doubled
    EXPECT_EQ(conn.GetStats().answeredSilent, 2);
    clock.Advance(2 * kSilenceBackoffMs - (clock.NowMs() - secondSilence));
    conn.Send(query, 7, 0, 1, 9, 4, "Dark");
    ASSERT_TRUE(StepUntil(clock, [&] { return conn.GetStats().opens == 2 && IsConnected(conn); }));
    EXPECT_EQ(conn.GetStats().failedExchanges, 1);
    EXPECT_EQ(conn.GetStats().unanswered, 3);

    auto gone = std::make_unique<HubSimulator>(RawLine());
    MapPort(6, gone->DevicePath());
    CRS485CommConnection broken(6, 9600);
    ASSERT_TRUE(broken.Start());
    ASSERT_TRUE(WaitFor([&] { return IsConnected(broken); }));
    gone.reset();   // the line's other end closes: writes fail
    const BYTE stop[] = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
    broken.Send(stop, 7, 0, 1, 0, 0, "Gone");
    ASSERT_TRUE(WaitFor([&] { return broken.GetStats().failedExchanges == 1; }, 10000));
    ASSERT_TRUE(WaitFor([&] { return broken.GetStats().openFailures + broken.GetStats().opens >= 2; },
                        10000));
}

TEST_F(CommThreadTest, AShortAnswerThroughTheHubKeepsThePortAndTheQueue)
{
    const struct {
        const char* what;
        std::vector<BYTE> cameraReply;
        const char* handed;
    } cases[] = {{"one of three bytes", {0xA1}, "a1"}, {"silent camera", {}, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReplyRecorder replies;
        HubSimulator::Knobs knobs;
        knobs.cameraReply = c.cameraReply;
        knobs.shortReply = true;
        HubSimulator hub(knobs);
        MapPort(4, hub.DevicePath());
        CQV485CommConnection conn(4);
        ASSERT_TRUE(conn.Start());
        ASSERT_TRUE(WaitFor([&] { return IsConnected(conn); }));
        const BYTE frame[] = {0xFF, 0x01, 0x00, 0x51};
        conn.Send(frame, 4, 0, 1, 6, 3, "Gate");
        conn.Send(kPanRight, 4, kKindPan, 2, 0, 0, "Other");
        ASSERT_TRUE(WaitFor([&] { return hub.PacketCount() == 2 && hub.AcksSent() == 4; }));
        ASSERT_TRUE(conn.WaitIdle(5000));
        ASSERT_TRUE(WaitFor([&] { return replies.Replies().size() == 1; }));
        EXPECT_EQ(HubHex(replies.Replies()[0].data), c.handed);
        const CommStats stats = conn.GetStats();
        EXPECT_EQ(stats.opens, 1);
        EXPECT_EQ(stats.failedExchanges, 0);
        EXPECT_EQ(stats.droppedRequests, 0);
        EXPECT_EQ(stats.shortAnswers, 1);
        EXPECT_EQ(HubHex(hub.Packets()[1].cameraBytes), "50 02 28 28");
    }
}
