// What the line tells beyond its turns: where a camera's commands stand (for the automatic
// stop) and whether its kept requests have room (for the client's reading).
#include <gtest/gtest.h>

#include <vector>

#include "server/connections/linequeue.h"

namespace {

struct Item {
    int kindMask = 0;
    int replyKind = 0;
    int tag = 0;
};

Item Of(int kindMask, int tag, int replyKind = 0)
{
    return Item{kindMask, replyKind, tag};
}

}   // namespace

// A command waits until it goes out on the line; only then does the camera's time on the
// line move. Stops, stores and queries are no commands.
TEST(LineMoveState, ACommandWaitsUntilItIsOnTheLine)
{
    LineQueue<Item> line;
    bool over = false;
    std::vector<Item> silent;
    Item taken;
    int target = 0;
    EXPECT_FALSE(line.MoveState(1).waiting);
    EXPECT_EQ(line.MoveState(1).onLineMs, kNeverOnLine);

    (void)line.Push(2, Of(kKindPreset, 1), over);   // another camera first in line
    (void)line.Push(3, Of(kKindPan | kKindStop, 2), over);
    (void)line.Push(1, Of(KindPrivate(0), 3, 7), over);
    (void)line.Push(1, Of(kKindStore, 4), over);
    EXPECT_FALSE(line.MoveState(3).waiting) << "a stop";
    EXPECT_FALSE(line.MoveState(1).waiting) << "a query and a store";
    (void)line.Push(1, Of(kKindPan, 5), over);
    EXPECT_TRUE(line.MoveState(1).waiting);

    ASSERT_TRUE(line.TakeNext(100, taken, target, silent));   // camera 1: the query
    ASSERT_EQ(taken.tag, 3);
    line.OnLine(100);
    EXPECT_TRUE(line.MoveState(1).waiting);
    EXPECT_EQ(line.MoveState(1).onLineMs, kNeverOnLine);
    ASSERT_TRUE(line.TakeNext(200, taken, target, silent));   // camera 2
    ASSERT_TRUE(line.TakeNext(250, taken, target, silent));   // camera 3
    ASSERT_TRUE(line.TakeNext(300, taken, target, silent));   // camera 1: the store
    ASSERT_TRUE(line.TakeNext(400, taken, target, silent));   // camera 1: the pan
    ASSERT_EQ(taken.tag, 5);
    EXPECT_TRUE(line.MoveState(1).waiting) << "taken, not out yet";
    line.OnLine(450);
    EXPECT_FALSE(line.MoveState(1).waiting);
    EXPECT_EQ(line.MoveState(1).onLineMs, 450);
    EXPECT_EQ(line.MoveState(2).onLineMs, kNeverOnLine) << "camera 2's go-to was never put on the line";
}

// Kept requests past their memory bound close the line's room; the room opens again once
// every camera is back within it. Nothing is dropped meanwhile.
TEST(LineRoom, KeptRequestsPastTheirBoundCloseTheRoomUntilTheLineCatchesUp)
{
    const std::size_t perUnit = QueueUnit<Item>{{Item{}}, 0}.Footprint();
    LineQueue<Item> line;
    line.SetBounds(kTargetQueueCap, 3 * perUnit);
    bool over = false;
    for (int i = 0; i < 3; ++i) {
        (void)line.Push(1, Of(kKindRecordedStore, i), over);
        EXPECT_FALSE(over);
    }
    EXPECT_TRUE(line.Room()->HasRoom());
    (void)line.Push(2, Of(kKindNone, 10), over);
    EXPECT_FALSE(over) << "each camera has a bound of its own";
    (void)line.Push(1, Of(kKindStop, 3), over);
    EXPECT_TRUE(over);
    EXPECT_FALSE(line.Room()->HasRoom());
    (void)line.Push(1, Of(kKindNone, 4), over);
    EXPECT_TRUE(over);

    std::vector<Item> silent;
    Item taken;
    int target = 0;
    std::vector<int> tags;
    while (!line.Room()->HasRoom()) {
        ASSERT_TRUE(line.TakeNext(0, taken, target, silent));
        tags.push_back(taken.tag);
    }
    EXPECT_EQ(tags, (std::vector<int>{0, 10, 1})) << "camera 1 back to three kept requests";
    while (line.TakeNext(0, taken, target, silent))
        tags.push_back(taken.tag);
    EXPECT_EQ(tags, (std::vector<int>{0, 10, 1, 2, 3, 4}));
}
