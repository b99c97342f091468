/*
 * Hands answers to a ReplyRecorder acting as the sink and checks the copy it keeps, and checks
 * that false comes back with no sink or while another thread holds ReplyLock().
 */
#include "server/connections/replyhandover.h"

#include <gtest/gtest.h>

#include <thread>

#include "server/connections/tests/commfixture.h"

TEST(ReplyHandOver, CopiesTheAnswerToTheSink)
{
    ReplyRecorder sink;
    BYTE data[] = {1, 2, 3};
    EXPECT_TRUE(HandOverReply("Gate", 4, data, 3));
    data[0] = 9;   // the sink holds its own copy
    ASSERT_EQ(sink.Replies().size(), 1u);
    EXPECT_EQ(sink.Replies()[0].deviceName, "Gate");
    EXPECT_EQ(sink.Replies()[0].replyKind, 4);
    EXPECT_EQ(sink.Replies()[0].data, (std::vector<BYTE>{1, 2, 3}));
}

TEST(ReplyHandOver, DropsWithoutSink)
{
    const BYTE data[] = {1};
    EXPECT_FALSE(HandOverReply("Gate", 1, data, 1));
}

TEST(ReplyHandOver, DropsInsteadOfWaitingWhileTheOwnerHoldsTheLock)
{
    ReplyRecorder sink;
    const BYTE data[] = {1};
    bool handed = true;
    {
        ScopedLock hold(ReplyLock());   // the owner is replacing the reply thread
        // Declared after `hold`, the worker is joined before the lock is released, so its one try
        // runs wholly against a held lock.
        std::jthread worker([&] { handed = HandOverReply("Gate", 1, data, 1); });
    }
    EXPECT_FALSE(handed);
    EXPECT_TRUE(sink.Replies().empty());
}
