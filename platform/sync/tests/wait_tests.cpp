/*
 * Runs WaitAny against real kernel objects. The fixture puts a manual-reset stop event at index 0
 * and one end of a socket pair at index 1; its tests fire one, both or neither and compare the
 * returned index. The tests outside the fixture check how auto-reset events are consumed and when
 * the wait reports failure.
 */
#include "platform/sync/wait.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sync/event.h"

namespace {

class SocketPair {
public:
    SocketPair()
    {
        // ASSERT macros leave the function with a return expression, which a constructor does not
        // allow, so the failure is only recorded.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0)
            ADD_FAILURE() << "socketpair failed";
    }
    ~SocketPair() { CloseBoth(); }
    int Ours() const { return m_fds[0]; }
    void PeerWrite() const { ASSERT_EQ(::write(m_fds[1], "x", 1), 1); }
    void ClosePeer()
    {
        ::close(m_fds[1]);
        // Marks the end as closed, so the destructor does not close a number that may belong to
        // another file by then.
        m_fds[1] = -1;
    }
    void CloseBoth()
    {
        for (int& fd : m_fds) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }

private:
    int m_fds[2] = {-1, -1};
};

}   // namespace

class WaitAnyStopAndSocket : public ::testing::Test {
protected:
    int Wait(std::int64_t timeoutMs)
    {
        const WaitItem items[] = {WaitItem::ForEvent(m_stop), WaitItem::ForFd(m_pair.Ours(), POLLIN)};
        return WaitAny(items, timeoutMs);
    }

    Event m_stop{true};
    SocketPair m_pair;
};

TEST_F(WaitAnyStopAndSocket, StopEventWakesABlockedWait)
{
    std::atomic<int> result{-100};
    std::jthread waiter([&] { result = Wait(-1); });
    // Set may run before the waiter reaches poll(); the event stays signalled, so the result is 0
    // either way.
    m_stop.Set();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

TEST_F(WaitAnyStopAndSocket, SocketBecomesReadable)
{
    std::atomic<int> result{-100};
    std::jthread waiter([&] { result = Wait(-1); });
    m_pair.PeerWrite();
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_FALSE(m_stop.IsSet());
}

TEST_F(WaitAnyStopAndSocket, PeerCloseEndsTheWait)
{
    m_pair.ClosePeer();
    EXPECT_EQ(Wait(-1), 1);
}

TEST_F(WaitAnyStopAndSocket, TimesOutWhenNothingFires)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Wait(30), kWaitTimeout);
    // Holds because WaitAny rounds the remaining time up to whole milliseconds and checks the
    // deadline itself.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(Wait(0), kWaitTimeout);
}

TEST_F(WaitAnyStopAndSocket, LowerIndexWinsWhenBothFire)
{
    m_pair.PeerWrite();
    m_stop.Set();
    EXPECT_EQ(Wait(0), 0);
    EXPECT_TRUE(m_stop.IsSet());   // manual reset: seen, not consumed
}

TEST(WaitAny, ConsumesTheAutoResetEventThatFired)
{
    Event first(false), second(false);
    second.Set();
    const WaitItem items[] = {WaitItem::ForEvent(first), WaitItem::ForEvent(second)};
    EXPECT_EQ(WaitAny(items, 0), 1);
    EXPECT_FALSE(second.IsSet());
    EXPECT_EQ(WaitAny(items, 0), kWaitTimeout);
}

TEST(WaitAny, FailsOnClosedDescriptorAndOnEndlessEmptyWait)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    ::close(fds[1]);
    // The array still holds the old number, for which poll() reports POLLNVAL.
    const WaitItem closed[] = {WaitItem::ForFd(fds[0], POLLIN)};
    EXPECT_EQ(WaitAny(closed, 0), kWaitFailed);

    EXPECT_EQ(WaitAny({}, -1), kWaitFailed);
    EXPECT_EQ(WaitAny({}, 0), kWaitTimeout);
}
