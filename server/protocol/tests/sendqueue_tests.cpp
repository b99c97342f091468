// The bounded send queue over a non-blocking local stream pair.

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/net/socket.h"
#include "server/protocol/sendqueue.h"

namespace {

class SendQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        writer.Reset(fds[0]);
        reader.Reset(fds[1]);
        ASSERT_TRUE(SetNonBlocking(writer.Get(), true));
        // The reader must not block either: Drain reads until nothing is left and would otherwise
        // hang there.
        ASSERT_TRUE(SetNonBlocking(reader.Get(), true));
        // A small send buffer makes the socket fill after few chunks.
        const int small = 4096;
        ::setsockopt(writer.Get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }

    // Sends chunks until the socket takes no more and a rest is queued.
    std::string FillUntilQueued(SendQueue& queue)
    {
        std::string sent;
        for (int i = 0; i < 10000; ++i) {
            // The letter changes with each chunk, so lost or swapped chunks show up when the texts
            // are compared.
            const std::string chunk(1000, static_cast<char>('a' + i % 26));
            const SendQueue::Result result = queue.Send(writer.Get(), chunk.data(), chunk.size());
            EXPECT_NE(result, SendQueue::Result::Failed);
            if (result == SendQueue::Result::Overflow)
                break;
            sent += chunk;
            // A queued chunk counts as sent: part of it may be in the socket and the rest in the
            // queue, and the reader must get both.
            if (result == SendQueue::Result::Queued)
                return sent;
        }
        ADD_FAILURE() << "the socket never filled";
        return sent;
    }

    std::string Drain()
    {
        std::string data;
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::recv(reader.Get(), buffer, sizeof buffer, 0);
            if (n <= 0)
                return data;
            data.append(buffer, static_cast<std::size_t>(n));
        }
    }

    UniqueSocket writer;
    UniqueSocket reader;
};

TEST_F(SendQueueTest, QueuedBytesFollowInOrderOnceTheReaderDrains)
{
    SendQueue queue(1 << 20);
    std::string expected = FillUntilQueued(queue);
    ASSERT_GT(queue.Pending(), 0u);

    // While bytes wait, a new send goes behind them even if the socket has room.
    const std::string tail = "qvn2\nh\r";
    EXPECT_EQ(queue.Send(writer.Get(), tail.data(), tail.size()), SendQueue::Result::Queued);
    expected += tail;

    std::string received;
    // The bound turns a stalled queue into a failed test instead of an endless loop. Each round
    // empties the socket, then lets Flush refill it from the queue.
    for (int i = 0; i < 10000 && received.size() < expected.size(); ++i) {
        received += Drain();
        ASSERT_TRUE(queue.Flush(writer.Get()));
    }
    // Picks up any bytes beyond the expected ones, so duplicates would be noticed.
    received += Drain();
    EXPECT_EQ(queue.Pending(), 0u);
    EXPECT_EQ(received, expected);
}

TEST_F(SendQueueTest, OverflowQueuesNothingPastTheLimit)
{
    SendQueue queue(3000);
    FillUntilQueued(queue);
    const std::size_t before = queue.Pending();
    ASSERT_LE(before, 3000u);
    // One byte too many: with 600 bytes waiting this is 2401, making 3001. It is refused whole and
    // the queue stays at 600.
    const std::string big(3001 - before, 'x');
    EXPECT_EQ(queue.Send(writer.Get(), big.data(), big.size()), SendQueue::Result::Overflow);
    EXPECT_EQ(queue.Pending(), before);
    // Exactly fills the queue: 600 + 2400 = 3000, so the limit itself is allowed.
    const std::string fits(3000 - before, 'y');
    EXPECT_EQ(queue.Send(writer.Get(), fits.data(), fits.size()), SendQueue::Result::Queued);
    EXPECT_EQ(queue.Pending(), 3000u);
}

// Writing to a stream whose other end is closed raises SIGPIPE, which by default ends the process.
// The send has to suppress it and report Failed, leaving nothing queued.
TEST_F(SendQueueTest, AVanishedPeerFailsWithoutASignal)
{
    SendQueue queue;
    reader.Reset();
    const std::string text = "qvn2\nh\r";
    EXPECT_EQ(queue.Send(writer.Get(), text.data(), text.size()), SendQueue::Result::Failed);
    EXPECT_EQ(queue.Pending(), 0u);
}

}   // namespace
