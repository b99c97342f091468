// The progress snake: its steps, gradient bands and timer on a manual clock.

#include <QImage>

#include <gtest/gtest.h>

#include "guikit/snakectrl.h"
#include "platform/base/clock.h"
#include "testsupport/offscreen.h"

namespace guikit_snake_test {

class SnakeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApplication(); }
};

TEST_F(SnakeTest, ForwardRunRestReverseAndBack)
{
    SnakeState s;
    s.headColor = RGB(0, 0, 200);
    s.tailColor = RGB(200, 200, 255);
    s.leftColor = s.tailColor;
    s.rightColor = s.headColor;
    for (int tick = 1; tick <= 49; ++tick) {
        SnakeStep(s);
        ASSERT_EQ(s.head, tick);
        ASSERT_EQ(s.tail, 0) << tick;
    }
    SnakeStep(s);   // head reaches 50: the tail starts with it
    EXPECT_EQ(s.head, 50);
    EXPECT_EQ(s.tail, 1);
    while (s.head < 100)
        SnakeStep(s);
    EXPECT_EQ(s.tail, 51);
    EXPECT_FALSE(s.endPause);
    SnakeStep(s);   // rests one tick
    EXPECT_TRUE(s.endPause);
    EXPECT_EQ(s.tail, 51);
    for (int tick = 0; tick < 49; ++tick)
        SnakeStep(s);
    EXPECT_EQ(s.tail, 100);
    EXPECT_FALSE(s.reversed);
    SnakeStep(s);   // reverses with its colours swapped
    EXPECT_TRUE(s.reversed);
    EXPECT_FALSE(s.endPause);
    EXPECT_EQ(s.head, 99);
    EXPECT_EQ(s.tail, 100);
    EXPECT_EQ(s.leftColor, s.headColor);
    EXPECT_EQ(s.rightColor, s.tailColor);
    SnakeStep(s);
    EXPECT_EQ(s.head, 98);
    EXPECT_EQ(s.tail, 100);   // range - head < length: the tail waits
    for (int guard = 0; guard < 1000 && s.reversed; ++guard)
        SnakeStep(s);
    EXPECT_FALSE(s.reversed);
    EXPECT_EQ(s.head, 1);
    EXPECT_EQ(s.tail, 0);
    EXPECT_EQ(s.leftColor, s.tailColor);
    EXPECT_EQ(s.rightColor, s.headColor);
}

TEST_F(SnakeTest, GradientBands)
{
    EXPECT_TRUE(SnakeGradientBands(RGB(5, 6, 7), RGB(5, 6, 7), 0, 50).empty());
    const auto bands = SnakeGradientBands(RGB(10, 0, 0), RGB(14, 2, 0), 0, 10);
    ASSERT_EQ(bands.size(), 4u);   // the red difference is the largest
    struct Expected { int left; int right; COLORREF color; };
    const Expected expected[] = {{0, 2, RGB(10, 0, 0)}, {2, 5, RGB(11, 0, 0)}, {5, 7, RGB(12, 1, 0)},
                                 {7, 10, RGB(13, 1, 0)}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bands[i].left, expected[i].left) << i;
        EXPECT_EQ(bands[i].right, expected[i].right) << i;
        EXPECT_EQ(bands[i].color, expected[i].color) << i;
    }
    // Falling channels and more bands than pixels: every band stays inside the span.
    const auto dense = SnakeGradientBands(RGB(255, 255, 255), RGB(0, 0, 0), 3, 13);
    ASSERT_EQ(dense.size(), 255u);
    EXPECT_EQ(dense.back().right, 13);
    for (const SnakeBand& band : dense) {
        EXPECT_GE(band.left, 3);
        EXPECT_LE(band.right, 13);
        EXPECT_LE(band.left, band.right);
    }
}

TEST_F(SnakeTest, TimerOnTheManualClockStopStartAndReset)
{
    ManualClock clock;
    CEZSnakeCtrl snake(nullptr, clock);
    snake.resize(200, 16);
    snake.Start();
    EXPECT_EQ(snake.Timers().PeriodMs(CEZSnakeCtrl::kTimerId), 50);
    clock.Advance(50);
    snake.Timers().ProcessDue();
    clock.Advance(50);
    snake.Timers().ProcessDue();
    EXPECT_EQ(snake.State().head, 2);
    snake.Stop();
    EXPECT_FALSE(snake.Timers().IsSet(CEZSnakeCtrl::kTimerId));
    clock.Advance(500);
    snake.Timers().ProcessDue();
    EXPECT_EQ(snake.State().head, 2);
    snake.Start();   // continues where it stopped
    clock.Advance(50);
    snake.Timers().ProcessDue();
    EXPECT_EQ(snake.State().head, 3);
    snake.Stop();
    snake.ResetPosition();
    snake.Start();
    clock.Advance(50);
    snake.Timers().ProcessDue();
    EXPECT_EQ(snake.State().head, 1);
    snake.Stop();
}

TEST_F(SnakeTest, DrawsBackgroundSpanAndText)
{
    ManualClock clock;
    CEZSnakeCtrl snake(nullptr, clock);
    snake.resize(202, 20);
    snake.SetBackground(RGB(240, 240, 240));
    snake.SetGradientColors(RGB(255, 255, 255), RGB(0, 0, 160));
    snake.Start();
    for (int i = 0; i < 70; ++i) {
        clock.Advance(50);
        snake.Timers().ProcessDue();
    }
    EXPECT_EQ(snake.State().head, 70);
    EXPECT_EQ(snake.State().tail, 21);
    const auto [from, to] = SnakeSpan(snake.State(), 202);
    EXPECT_EQ(from, 42);
    EXPECT_EQ(to, 140);
    QImage image = snake.grab().toImage();
    EXPECT_EQ(image.pixel(10, 10), qRgb(240, 240, 240));
    EXPECT_EQ(image.pixel(160, 10), qRgb(240, 240, 240));
    // Tail end: near the left colour (the first bands are narrower than a pixel).
    EXPECT_GE(qRed(image.pixel(42, 2)), 250);
    EXPECT_EQ(image.pixel(41, 2), qRgb(240, 240, 240));
    EXPECT_LT(qBlue(image.pixel(139, 2)) - qRed(image.pixel(139, 2)), 161);
    EXPECT_GT(qBlue(image.pixel(139, 2)), qRed(image.pixel(139, 2)));
    snake.SetText("Searching...");
    GrabToFile(&snake, "guikit_snake");
    snake.Stop();
}

}  // namespace guikit_snake_test
