// Skinned buttons offscreen: state choice, cached state images, edges, caption and tooltip.

#include <QBuffer>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "guikit/skinbutton.h"
#include "testsupport/offscreen.h"
#include "platform/ui/resources.h"

// fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this function up by its fixed name, hence the C linkage. A leak with
    // this library in its call stack is not reported.
    return "leak:libfontconfig.so\n";
}

namespace guikit_button_test {

// Registers one button strip and one edge piece for the whole suite and selects their module
// around each test, so that a test leaves no skin module behind.
class SkinButtonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EnsureOffscreenApplication();
        QImage strip(80, 20, QImage::Format_RGB32);
        // The frame's position is the state number: 0 normal, 1 hot, 2 pressed or checked, 3
        // disabled.
        const QRgb frames[4] = {qRgb(200, 200, 200), qRgb(120, 200, 255), qRgb(90, 90, 160), qRgb(128, 128, 128)};
        // Each frame has dark margins of 2 columns at both sides. They show where a frame begins
        // and ends in a stretched button.
        for (int x = 0; x < 80; ++x)
            for (int y = 0; y < 20; ++y)
                strip.setPixel(x, y, (x % 20 < 2 || x % 20 >= 18) ? qRgb(10, 10, 10) : frames[x / 20]);
        QImage edge(3, 20, QImage::Format_RGB32);
        // Red occurs nowhere in the strip, so a red pixel can only be the edge piece.
        edge.fill(qRgb(255, 0, 0));
        s_module = RegisterResourceModule(u"guikit_button_test", u"guikit_button_test.so",
                                          {MakeBitmapItem(1326, 0, Png(strip)), MakeBitmapItem(1362, 0, Png(edge))});
    }
    void SetUp() override { SetSkinResourceModule(s_module); }
    void TearDown() override { SetSkinResourceModule(nullptr); }

    static std::vector<BYTE> Png(const QImage& image)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return std::vector<BYTE>(bytes.begin(), bytes.end());
    }
    static inline HMODULE s_module = nullptr;
};

TEST_F(SkinButtonTest, StateChoiceTable)
{
    struct Case { bool disabled; int checked; bool pressed; bool hot; int state; };
    // Disabled beats everything, then checked or pressed, then hot. A check value of 2 does not
    // count as checked: with the pointer over the button it still gives 1.
    for (const Case& c : {Case{false, 0, false, false, 0}, Case{false, 0, false, true, 1},
                          Case{false, 0, true, true, 2}, Case{false, 1, false, true, 2},
                          Case{false, 2, false, true, 1}, Case{true, 1, true, true, 3},
                          Case{true, 0, false, false, 3}}) {
        EXPECT_EQ(SkinButtonState(c.disabled, c.checked, c.pressed, c.hot), c.state)
            << c.disabled << c.checked << c.pressed << c.hot;
    }
}

TEST_F(SkinButtonTest, CaptionSplitsAtTheFirstLineFeed)
{
    EXPECT_EQ(SplitCaption("Search").caption, "Search");
    EXPECT_FALSE(SplitCaption("Search").tooltip.has_value());
    // Only the first line feed splits; later ones stay in the tooltip.
    const CaptionSplit split = SplitCaption("Search\nLooks for servers.\nAgain");
    EXPECT_EQ(split.caption, "Search");
    EXPECT_EQ(split.tooltip.value_or(""), "Looks for servers.\nAgain");

    CNivoButton with;
    with.setText("Search\nLooks for servers on the network.");
    with.resize(80, 20);
    with.SetSkin(1326, 1362);
    EXPECT_EQ(with.text(), "Search");
    EXPECT_EQ(with.toolTip(), "Looks for servers on the network.");
    CNivoButton without;
    without.setText("Cancel");
    without.SetSkin(1326, 1362);
    EXPECT_EQ(without.text(), "Cancel");
    EXPECT_TRUE(without.toolTip().isEmpty());
    // This button is never resized, so its height has to come from the skin, whose strip is 20
    // high.
    EXPECT_EQ(without.height(), 20);
}

TEST_F(SkinButtonTest, StateImagesEdgesAndPaintedState)
{
    QWidget host;
    host.resize(200, 40);
    auto* button = new CNivoButton(&host);
    button->setGeometry(10, 10, 90, 20);
    button->setText("OK");
    button->SetEdgeFlags(1);
    button->SetSkin(1326, 1362);
    host.show();
    // Left edge piece, then the frame of each state; the right side has no edge piece.
    for (int state = 0; state < 4; ++state) {
        const QImage& image = button->StateImage(state);
        ASSERT_EQ(image.size(), QSize(90, 20));
        // The edge piece covers columns 0 to 2, so column 3 is the frame's dark margin. Column 89
        // is the margin on the other side, which has no edge piece.
        EXPECT_EQ(image.pixel(0, 5), qRgb(255, 0, 0)) << state;
        EXPECT_EQ(image.pixel(3, 5), qRgb(10, 10, 10)) << state;
        EXPECT_EQ(image.pixel(89, 5), qRgb(10, 10, 10)) << state;
    }
    // Column 6 lies past the edge piece and the margin, 3 + 2 = 5, and row 1 lies above the
    // caption, so the pixel shows the plain frame colour.
    EXPECT_EQ(button->StateImage(0).pixel(6, 1), qRgb(200, 200, 200));
    EXPECT_EQ(button->StateImage(1).pixel(6, 1), qRgb(120, 200, 255));
    EXPECT_EQ(button->StateImage(3).pixel(6, 1), qRgb(128, 128, 128));

    // Sent straight to the button, so the test needs no real pointer. The button stays hot until
    // the leave event below, which is why the checked and disabled states have to win over it.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(15, 15));
    QCoreApplication::sendEvent(button, &enter);
    EXPECT_EQ(button->CurrentState(), 1);
    EXPECT_EQ(button->grab().toImage().pixel(6, 1), qRgb(120, 200, 255));
    button->SetCheck(1);
    EXPECT_EQ(button->CurrentState(), 2);   // checked beats hot
    EXPECT_EQ(button->GetCheck(), 1);
    button->setEnabled(false);
    EXPECT_EQ(button->CurrentState(), 3);
    EXPECT_EQ(button->grab().toImage().pixel(6, 1), qRgb(128, 128, 128));
    button->setEnabled(true);
    button->SetCheck(0);
    QEvent leave(QEvent::Leave);
    // Comes after the check is cleared and the button enabled, so nothing is left that could
    // choose a state other than 0.
    QCoreApplication::sendEvent(button, &leave);
    EXPECT_EQ(button->CurrentState(), 0);
    GrabToFile(&host, "guikit_button");
}

TEST_F(SkinButtonTest, NarrowButtonEllipsisAndFailedSkinKeepsTheLook)
{
    CNivoButton button;
    button.resize(40, 20);
    button.setText("A much longer caption than fits");
    button.SetSkin(1326, 0);
    // A copy and not a reference: it has to keep the old picture for the comparison after the
    // failed load.
    const QImage before = button.StateImage(0);
    ASSERT_FALSE(before.isNull());
    // Text drawn inside the frame's margins only: the edge columns keep the strip's colour.
    for (int y = 0; y < 20; ++y) {
        EXPECT_EQ(before.pixel(0, y), qRgb(10, 10, 10));
        EXPECT_EQ(before.pixel(39, y), qRgb(10, 10, 10));
    }
    EXPECT_EQ(button.CaptionFormat(), kSkinCaptionFormat);
    const RECT inner{2, 0, 18, 20};
    // No bitmap 9999 is registered. The load has to fail without touching the state images already
    // built.
    EXPECT_FALSE(button.LoadSkin(9999, &inner, nullptr, 0, TRUE));
    EXPECT_EQ(button.StateImage(0), before);

    // The region colour cuts its pixels out of the widget.
    CSkinButton cut;
    cut.resize(40, 20);
    QImage strip(80, 20, QImage::Format_RGB32);
    strip.fill(qRgb(50, 60, 70));
    // Marks the top left pixel of all four frames, so the mask is the same whichever state it is
    // taken from. Only (0, 0) may be cut out; its neighbours at (1, 0) and (0, 1) stay.
    for (int x = 0; x < 80; x += 20)
        strip.setPixel(x, 0, qRgb(255, 0, 255));
    const RECT outer{0, 0, 20, 20};
    ASSERT_TRUE(cut.LoadSkin(strip, &inner, &outer, RGB(255, 0, 255), FALSE));
    EXPECT_FALSE(cut.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(cut.mask().contains(QPoint(1, 0)));
    EXPECT_TRUE(cut.mask().contains(QPoint(0, 1)));
}

}  // namespace guikit_button_test
