#include "platform/serial/serialport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <thread>

#include <poll.h>

#include "platform/sync/event.h"
#include "testsupport/ptypair.h"
#include "testsupport/tempdir.h"
#include "testsupport/waitfor.h"

TEST(SerialPortOpen, RefusesWhatIsNotAnExistingTerminal)
{
    TempDir dir;
    {
        std::ofstream(dir.File("plain")) << "x";
    }
    SerialPort port;
    EXPECT_EQ(port.Open(dir.File("missing")), ENOENT);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Open(dir.File("plain")), ENOTTY);
    EXPECT_EQ(port.Open(""), ENOENT);
    EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPortOpen, IsExclusiveUntilClosed)
{
    PtyPair pty;
    SerialPort first;
    SerialPort second;
    ASSERT_EQ(first.Open(pty.SlavePath()), 0);
    EXPECT_EQ(second.Open(pty.SlavePath()), EBUSY);
    first.Close();
    EXPECT_EQ(second.Open(pty.SlavePath()), 0);
}

TEST(SerialPortLine, AcceptsAnyRateInRangeAndRefusesTheRest)
{
    PtyPair pty;
    SerialPort port;
    ASSERT_EQ(port.Open(pty.SlavePath()), 0);
    for (int rate : {1, 9600, 14400, 115200, 4000000})
        EXPECT_TRUE(port.SetLine(rate)) << rate;
    for (int rate : {0, -1, -9600, 4000001})
        EXPECT_FALSE(port.SetLine(rate)) << rate;
    SerialPort closed;
    EXPECT_FALSE(closed.SetLine(9600));
}

TEST(SerialPortIo, PassesBytesUnchangedBothWays)
{
    PtyPair pty;
    SerialPort port;
    ASSERT_EQ(port.Open(pty.SlavePath()), 0);
    ASSERT_TRUE(port.SetLine(9600));
    SerialTimeouts t;
    t.readTotalConstant = 2000;
    t.writeTotalConstant = 2000;
    port.SetTimeouts(t);

    // Bytes a cooked terminal would translate or swallow: CR, LF, XON, XOFF, DEL, ^C.
    const std::vector<BYTE> out = {0x0D, 0x0A, 0x11, 0x13, 0x7F, 0x03, 0x00, 0xFF};
    ASSERT_EQ(port.Write(out.data(), out.size(), nullptr), SerialIo::Ok);
    EXPECT_EQ(ToHex(pty.ReadExactly(out.size(), 2000)), ToHex(out));

    ASSERT_TRUE(pty.WriteAll(out));
    std::vector<BYTE> in(out.size());
    std::size_t got = 0;
    EXPECT_EQ(port.Read(in.data(), in.size(), nullptr, &got), SerialIo::Ok);
    EXPECT_EQ(got, out.size());
    EXPECT_EQ(ToHex(in), ToHex(out));
}

TEST(SerialPortIo, ReadEndsAtTheIntervalAfterAPartialAnswer)
{
    PtyPair pty;
    SerialPort port;
    ASSERT_EQ(port.Open(pty.SlavePath()), 0);
    SerialTimeouts t;
    t.readInterval = 50;   // no total time-out: only the gap after the second byte ends it
    port.SetTimeouts(t);
    ASSERT_TRUE(pty.WriteAll(FromHex("01 02")));
    BYTE buffer[4] = {};
    std::size_t got = 0;
    EXPECT_EQ(port.Read(buffer, 4, nullptr, &got), SerialIo::Timeout);
    EXPECT_EQ(got, 2u);
}

TEST(SerialPortIo, PurgeDiscardsPendingInput)
{
    PtyPair pty;
    SerialPort port;
    ASSERT_EQ(port.Open(pty.SlavePath()), 0);
    SerialTimeouts t;
    t.readTotalConstant = 50;
    port.SetTimeouts(t);
    ASSERT_TRUE(pty.WriteAll(FromHex("aa bb cc")));
    ASSERT_TRUE(WaitFor([&] {
        pollfd p{port.Fd(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }));
    EXPECT_TRUE(port.Purge(true, true));
    BYTE b = 0;
    EXPECT_EQ(port.Read(&b, 1, nullptr), SerialIo::Timeout);
}

TEST(SerialPortIo, ReadWithoutTimeoutsWakesOnTheStopEvent)
{
    PtyPair pty;
    SerialPort port;
    ASSERT_EQ(port.Open(pty.SlavePath()), 0);
    port.SetTimeouts(SerialTimeouts{});   // would wait without limit
    Event stop;
    std::atomic<bool> entered{false};
    SerialIo result = SerialIo::Ok;
    std::jthread reader([&] {
        BYTE b = 0;
        entered = true;
        result = port.Read(&b, 1, &stop);
    });
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
    stop.Set();
    reader.join();
    EXPECT_EQ(result, SerialIo::Stopped);
}

TEST(SerialPortIo, ClosedPortReportsAnError)
{
    SerialPort port;
    BYTE b = 0;
    EXPECT_EQ(port.Read(&b, 1, nullptr), SerialIo::Error);
    EXPECT_EQ(port.Write(&b, 1, nullptr), SerialIo::Error);
    EXPECT_FALSE(port.Purge(true, true));
}

// After a write the bytes are drained from the output queue before the next purge; a
// pseudo-terminal hands them on at once. A closed port cannot drain.
TEST(SerialPortIo, DrainReturnsOnceTheWrittenBytesHaveLeft)
{
    PtyPair pty;
    SerialPort port;
    ASSERT_EQ(port.Open(pty.SlavePath()), 0);
    ASSERT_TRUE(port.SetLine(9600));
    const std::vector<BYTE> frame(64, 0x5A);
    ASSERT_EQ(port.Write(frame.data(), frame.size(), nullptr), SerialIo::Ok);
    Event stop(true, false);
    EXPECT_EQ(port.Drain(&stop, 1000), SerialIo::Ok);
    EXPECT_EQ(pty.ReadExactly(frame.size(), 2000).size(), frame.size());

    port.Close();
    EXPECT_EQ(port.Drain(&stop, 1000), SerialIo::Error);
}

// The drain waits as long as the queued characters take on the line, then looks again.
TEST(SerialPortDrain, CharactersTakeTheirBitsAtTheLineRate)
{
    using std::chrono::nanoseconds;
    const struct {
        int count, baud, bits;
        std::int64_t ns;
    } cases[] = {
        {7, 9600, 10, 7'291'667},              // a Pelco D frame, 8N1, rounded up
        {1, 115200, 10, 86'806},
        {3, 2400, 11, 13'750'000},             // 8E1: one parity bit more
        {0, 9600, 10, 0},
        {2'000'000'000, 9600, 12, 2'500'000'000'000'000},  // bits x 10^9 would not fit 64 bits
        {5, 0, 10, 2'000'000},                 // rate not known: looked at again in 2 ms
    };
    for (const auto& c : cases)
        EXPECT_EQ(SerialCharactersTime(c.count, c.baud, c.bits), nanoseconds(c.ns))
            << c.count << " characters at " << c.baud << " baud";
}

// A write goes on while the device takes bytes and waits for room only when its output
// queue is full: with nobody reading, the stop event ends it there; with the peer reading,
// every byte arrives.
TEST(SerialPortIo, WriteWaitsForRoomOnlyWhenTheLineIsFull)
{
    PtyPair pty;
    SerialPort port;
    ASSERT_EQ(port.Open(pty.SlavePath()), 0);
    ASSERT_TRUE(port.SetLine(9600));
    port.SetTimeouts(SerialTimeouts{});   // no time-out: only room or the stop event end a wait
    const std::vector<BYTE> big(1 << 20, 0x5A);   // far more than a pseudo-terminal buffers

    Event stop(true, true);   // set before the write: it still writes what fits
    std::size_t written = 0;
    EXPECT_EQ(port.Write(big.data(), big.size(), &stop, -1, &written), SerialIo::Stopped);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());
    ASSERT_TRUE(port.Purge(true, true));
    while (!pty.ReadAvailable(0).empty()) {
    }

    stop.Reset();
    std::size_t received = 0;
    std::jthread peer([&] {
        while (received < big.size()) {
            const std::vector<std::uint8_t> got = pty.ReadAvailable(5000);
            if (got.empty())
                return;
            received += got.size();
        }
    });
    EXPECT_EQ(port.Write(big.data(), big.size(), &stop, -1, &written), SerialIo::Ok);
    EXPECT_EQ(written, big.size());
    peer.join();
    EXPECT_EQ(received, big.size());
}
