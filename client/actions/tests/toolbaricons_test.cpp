// Icon data through the image-list stream, the toolbar's icons and the control run helper.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>

#include "client/actions/toolbaricons.h"
#include "platform/ui/imageliststream.h"
#include "platform/ui/qt/resdialog.h"
#include "testsupport/offscreen.h"

// The offscreen platform's font set-up keeps its fontconfig state until exit.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds the function by its exact name, hence the C linkage; a line of the
    // returned text drops leaks whose stack passes through the named module.
    return "leak:libfontconfig.so\n";
}

namespace toolbaricontest {

// Gives the tests the fixture's offscreen set-up, which they need for real widgets and images.
class ToolbarIcons : public OffscreenTest {};

// The picture depends on nothing but side and seed, so a test can build it again and compare
// instead of keeping a copy. Small different seeds give different colours, which shows when icons
// get swapped.
QImage TestIcon(int side, std::uint32_t seed)
{
    // Unpremultiplied ARGB keeps each value as it was set; a premultiplied format would round
    // colours under partial alpha.
    QImage image(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Unsigned arithmetic wraps at 32 bits by definition, so the colours are the same on
            // every platform.
            const std::uint32_t v = seed * 2654435761u + static_cast<std::uint32_t>(y * side + x) * 40503u;
            // Every fifth pixel transparent, the rest opaque colours.
            image.setPixel(x, y, (x + y) % 5 == 0 ? 0u : (0xFF000000u | (v & 0xFFFFFF)));
        }
    return image;
}

// Overwrites two bytes in place, low byte first: 0x4D42 becomes 42 4D. The caller keeps at + 1
// inside the data.
void PutU16(std::vector<std::uint8_t>& data, std::size_t at, std::uint16_t v)
{
    data[at] = static_cast<std::uint8_t>(v);
    data[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Low half first, so 0x7FFFFFFF is stored as FF FF FF 7F.
void PutU32(std::vector<std::uint8_t>& data, std::size_t at, std::uint32_t v)
{
    PutU16(data, at, static_cast<std::uint16_t>(v));
    PutU16(data, at + 2, static_cast<std::uint16_t>(v >> 16));
}

TEST_F(ToolbarIcons, OneIconWrittenAndReadBackPixelEqual)
{
    const QImage icon = TestIcon(16, 7);
    const std::vector<std::uint8_t> data = WriteIconData(icon);
    ASSERT_FALSE(data.empty());
    const QImage back = ReadIconData(data);
    // The size is asserted first because the loop below reads pixels by fixed coordinates.
    ASSERT_EQ(back.size(), QSize(16, 16));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(back.pixel(x, y), icon.pixel(x, y)) << x << "," << y;

    // Several icons lay out four to a row; each comes back in its place.
    std::vector<SListIcon> icons;
    // Six icons fill a row of four and start a second, so both the row and the column of an icon's
    // place are tested.
    for (std::uint32_t i = 0; i < 6; ++i) {
        const QImage image = TestIcon(8, i);
        SListIcon listIcon{8, 8, {}};
        // Row by row from the top, the order in which ReadIconData indexes the pixels.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                listIcon.pixels.push_back(image.pixel(x, y));
        icons.push_back(listIcon);
    }
    const auto read = ReadImageListStream(WriteImageListStream(icons));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ((*read)[i].pixels, icons[i].pixels) << i;

    // Icons of different sizes are not a list.
    icons.push_back(SListIcon{4, 4, std::vector<std::uint32_t>(16, 0xFF000000u)});
    // The added icon is sound in itself, 4 x 4 with 16 pixels, so only its size can be the reason
    // for the empty result.
    EXPECT_TRUE(WriteImageListStream(icons).empty());
}

TEST_F(ToolbarIcons, DamagedStreamsGiveTheImageIndexIcon)
{
    const std::vector<std::uint8_t> good = WriteIconData(TestIcon(16, 3));
    // With an empty stream the truncation loop would run zero times and pass without testing
    // anything.
    ASSERT_FALSE(good.empty());
    // Every truncation of a sound stream is refused.
    for (std::size_t size = 0; size < good.size(); ++size)
        ASSERT_FALSE(ReadImageListStream(std::span(good.data(), size))) << size;

    // Header fields beyond the bytes present or the limits.
    constexpr std::size_t kColorInfo = 28 + 14;
    // One patch to a copy of the good stream. The offset counts from the start of the stream;
    // kColorInfo is 42, so the bitmap height cases write bytes 50 to 53.
    struct Case {
        // Printed on failure, and also compared in the loop to pick out the "many icons" case.
        const char* what;
        std::size_t at;
        std::uint32_t value;
        // True writes all 32 bits of the value, false its low 16.
        bool wide;
    };
    // Some values matter by their sign: 0x8000 is negative as a signed 16-bit number, 0xFFFFFFF0
    // is -16 in 32 bits, and 0x80000000 has no positive counterpart, so code that negates a height
    // must catch it first.
    const Case cases[] = {
        {"magic", 0, 0x4D42, false},
        {"count above allocated", 4, 2, false},
        {"count negative", 4, 0x8000, false},
        {"many icons", 4, 5000, false},
        {"icon width", 10, 300, false},
        {"icon height 0", 12, 0, false},
        {"bitmap height huge", kColorInfo + 8, 0x7FFFFFFF, true},
        {"bitmap height most negative", kColorInfo + 8, 0x80000000u, true},
        {"bitmap width huge", kColorInfo + 4, 0x7FFFFFFF, true},
        {"bitmap width negative", kColorInfo + 4, 0xFFFFFFF0u, true},
        {"bitmap narrower than the icon", kColorInfo + 4, 8, true},
        {"bit count", kColorInfo + 14, 8, false},
        {"compressed", kColorInfo + 16, 1, true},
        {"palette huge", kColorInfo + 32, 0x10000000u, true},
        {"info header huge", kColorInfo, 0xFFFFFF00u, true},
    };
    // These seeds differ from the damaged icon's seed 3, so an icon wrongly read from the bad
    // stream could not pass for the list's image.
    const std::vector<QImage> toolbarImages = {TestIcon(16, 100), TestIcon(16, 101)};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad = good;
        // With the allocated count left alone, 5000 would already fail as a count above it, and
        // the limit itself would go untested. The std::string makes this a comparison of text, not
        // of pointers.
        if (c.what == std::string("many icons"))
            PutU16(bad, 6, 5000);   // allocated as well
        if (c.wide)
            PutU32(bad, c.at, c.value);
        else
            PutU16(bad, c.at, static_cast<std::uint16_t>(c.value));
        EXPECT_FALSE(ReadImageListStream(bad)) << c.what;
        SToolButton button;
        button.iconData = bad;
        // A valid index, so the fallback has an image to give once the data is refused.
        button.imageIndex = 1;
        EXPECT_EQ(ToolButtonIcon(button, toolbarImages), toolbarImages[1]) << c.what;
    }
}

TEST_F(ToolbarIcons, ButtonIconsAndTheImageList)
{
    const std::vector<QImage> toolbarImages = {TestIcon(16, 1), TestIcon(16, 2)};
    SToolbarSettings toolbar;
    // One button for each way through ToolButtonIcon: by index, by its own data, and with neither.
    toolbar.buttons.resize(3);
    toolbar.buttons[0].imageIndex = 1;
    toolbar.buttons[1].iconData = WriteIconData(TestIcon(16, 9));
    toolbar.buttons[2].imageIndex = 12;   // outside the list

    std::vector<std::string> traces;
    const auto trace = [&](const std::string& text) { traces.push_back(text); };
    EXPECT_EQ(ToolButtonIcon(toolbar.buttons[0], toolbarImages, trace), toolbarImages[1]);
    EXPECT_EQ(ToolButtonIcon(toolbar.buttons[1], toolbarImages, trace), TestIcon(16, 9));
    EXPECT_TRUE(ToolButtonIcon(toolbar.buttons[2], toolbarImages, trace).isNull());
    // Only the third button may trace. The count is checked before FillImageList, which gets the
    // same trace and would add the line again.
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0], "toolbar image index 12 is outside the image list");

    const std::vector<QImage> list = FillImageList(toolbar, toolbarImages, trace);
    ASSERT_EQ(list.size(), 3u);
    for (const QImage& image : list)
        EXPECT_EQ(image.size(), QSize(16, 16));
    // An icon that is already 16 x 16 passes through unscaled, so its pixels stay equal.
    EXPECT_EQ(list[1], TestIcon(16, 9));
    EXPECT_EQ(qAlpha(list[2].pixel(5, 5)), 0);
}

TEST_F(ToolbarIcons, EnableControlsAfterStopsAtTheStopControl)
{
    CResDialog dialog(nullptr, 0);
    // The controls are created in id order as children of the dialog, and that child order is what
    // the helper walks.
    auto* first = dialog.Register(1, new QCheckBox(&dialog));
    auto* a = dialog.Register(2, new QLineEdit(&dialog));
    auto* b = dialog.Register(3, new QLineEdit(&dialog));
    auto* stop = dialog.Register(4, new QLineEdit(&dialog));
    auto* after = dialog.Register(5, new QLineEdit(&dialog));
    // Disables 2 and 3; the first and the stop control themselves stay as they were.
    EnableControlsAfter(dialog, 1, 4, false);
    EXPECT_TRUE(first->isEnabled());
    EXPECT_FALSE(a->isEnabled());
    EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(after->isEnabled());
    // Without a stop control: to the last one.
    EnableControlsAfter(dialog, 2, 99, false);
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_FALSE(after->isEnabled());
    EnableControlsAfter(dialog, 1, 0, true);
    EXPECT_TRUE(a->isEnabled() && after->isEnabled());
}

}   // namespace toolbaricontest
