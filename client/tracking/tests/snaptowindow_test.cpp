// Placing the main window at the lower right of a host camera window, over a fake of the
// foreign window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/tracking/control/snaptowindow.h"

namespace snaptest {

class FakeTarget final : public ISnapTarget {
public:
    bool Exists() const override { return exists; }
    QRect ClientRect() const override { return client; }
    bool exists = true;
    QRect client{100, 50, 640, 480};
};

class FakeWindow final : public ISnapWindow {
public:
    bool CalibrationRunning() const override { return calibration; }
    bool IsVisible() const override { return visible; }
    QRect FrameRect() const override { return frame; }
    std::optional<QRect> VisibleBox() const override { return box; }
    bool SnapSetting() const override { return snap; }
    void ShowOnTop() override { calls.push_back("top"); }
    void MoveTo(const QPoint& p) override { calls.push_back("move " + std::to_string(p.x()) + "," + std::to_string(p.y())); }
    void Redraw() override { calls.push_back("redraw"); }

    bool calibration = false;
    bool visible = true;
    bool snap = true;
    QRect frame{0, 0, 200, 150};
    std::optional<QRect> box;
    std::vector<std::string> calls;
};

TEST(SnapToWindow, CornerLiesTwoPixelsInsideTheClientArea)
{
    const struct {
        const char* what;
        QRect frame;
        std::optional<QRect> box;
        QRect client;
        QPoint expected;
    } cases[] = {
        // Client area right edge 740, bottom 530 (exclusive): window 200 x 150.
        {"window rectangle", {0, 0, 200, 150}, std::nullopt, {100, 50, 640, 480}, {538, 378}},
        // Pad-only form: the visible region ends at (170, 160) inside the window.
        {"visible region", {0, 0, 200, 200}, QRect(10, 20, 160, 140), {100, 50, 640, 480}, {568, 368}},
        // A camera window smaller than the main window puts it partly above and left of it.
        {"small target", {0, 0, 200, 150}, std::nullopt, {0, 0, 100, 100}, {-102, -52}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SnapCorner(c.frame, c.box, c.client), c.expected) << c.what;
}

TEST(SnapToWindow, ShowsOnTopAndMovesOnlyWhenAllowed)
{
    FakeTarget target;
    FakeWindow window;
    SnapToWindow(window, &target);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"top", "move 538,378", "redraw"}));

    window.calls.clear();
    window.snap = false;
    SnapToWindow(window, &target);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"top", "redraw"}));

    const struct {
        const char* what;
        bool exists, calibration, visible;
    } refused[] = {{"gone", false, false, true}, {"calibrating", true, true, true}, {"hidden", true, false, false}};
    for (const auto& c : refused) {
        window.calls.clear();
        target.exists = c.exists;
        window.calibration = c.calibration;
        window.visible = c.visible;
        SnapToWindow(window, &target);
        EXPECT_TRUE(window.calls.empty()) << c.what;
    }
    window.calls.clear();
    SnapToWindow(window, nullptr);
    EXPECT_TRUE(window.calls.empty());
}

}   // namespace snaptest
