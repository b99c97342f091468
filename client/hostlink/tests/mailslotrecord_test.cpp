// The pointing record: lengths, both forms, magic, terminated texts and rectangles.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client/hostlink/mailslotrecord.h"

namespace {

SMailslotRecord Sample()
{
    SMailslotRecord r;
    r.message = kMsgButtonDown;
    r.wParam = 0xFFF00001;   // low 32 bits of a wide wParam
    r.lParam = MakeRecordLParam(320, 240);
    r.left = 0;
    r.top = 0;
    r.right = 640;
    r.bottom = 480;
    r.SetMoniker("ComMoniker:cam 1");
    r.SetName("Gate");
    r.window = 0x2a00007;
    return r;
}

// Copies the fixed array into a vector, so that the tests can resize and patch it.
std::vector<std::uint8_t> Bytes324(const SMailslotRecord& r)
{
    const auto a = WriteMailslotRecord(r);
    return {a.begin(), a.end()};
}

TEST(MailslotRecord, LengthsAndForms)
{
    const SMailslotRecord r = Sample();
    const auto narrow = Bytes324(r);
    const auto wideArray = WriteMailslotRecord64(r);
    std::vector<std::uint8_t> wide(wideArray.begin(), wideArray.end());
    // The wide form's upper halves are dropped.
    wide[12] = 0x77;
    // The wide form has 8-byte fields at 8, 16 and 328, so bytes 12, 20 and 332 lie in the upper
    // halves of wParam, lParam and window. The values checked below must not change because of
    // them.
    wide[20] = 0x66;
    wide[332] = 0x55;
    std::vector<std::uint8_t> odd = narrow;
    odd.resize(330, 0);
    // The narrow form has its moniker at 32, so 68 bytes of it remain, enough for the 16
    // characters and their terminator. The name at 288 and the window at 320 are cut off.
    const std::vector<std::uint8_t> shortOne(narrow.begin(), narrow.begin() + 100);

    const struct {
        const char* what;
        const std::vector<std::uint8_t>* bytes;
        bool accepted;
    } cases[] = {
        {"324 bytes", &narrow, true},
        {"336 bytes", &wide, true},
        {"330 bytes", &odd, false},
        {"100 bytes", &shortOne, true},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseMailslotRecord(c.bytes->data(), c.bytes->size());
        ASSERT_EQ(parsed.has_value(), c.accepted) << c.what;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->message, kMsgButtonDown) << c.what;
        EXPECT_EQ(parsed->X(), 320) << c.what;
        EXPECT_EQ(parsed->Y(), 240) << c.what;
        EXPECT_EQ(parsed->right, 640) << c.what;
        // Recognises the short case by its address, since its later fields have other expected
        // values.
        if (c.bytes == &shortOne) {
            // Missing fields read as zero: the moniker is cut at byte 100.
            EXPECT_EQ(parsed->Moniker(), "ComMoniker:cam 1");
            EXPECT_EQ(parsed->Name(), "");
            EXPECT_EQ(parsed->window, 0U);
        } else {
            EXPECT_EQ(parsed->wParam, 0xFFF00001U) << c.what;
            EXPECT_EQ(parsed->Moniker(), "ComMoniker:cam 1") << c.what;
            EXPECT_EQ(parsed->Name(), "Gate") << c.what;
            EXPECT_EQ(parsed->window, 0x2a00007U) << c.what;
        }
    }
    // Fewer than four bytes, another magic, anything longer than 324 but 336.
    const std::uint8_t three[] = {'V', 'S', 'K'};
    EXPECT_FALSE(ParseMailslotRecord(three, 3));
    EXPECT_FALSE(ParseMailslotRecord(nullptr, 0));
    std::vector<std::uint8_t> magic = narrow;
    // Alters only the last of the four magic bytes, so a parser that compared just the first three
    // would fail here.
    magic[3] = '2';
    EXPECT_FALSE(ParseMailslotRecord(magic.data(), magic.size()));
    std::vector<std::uint8_t> big = narrow;
    big.resize(424, 0);
    EXPECT_FALSE(ParseMailslotRecord(big.data(), big.size()));
    // The magic alone is the shortest record accepted, with the remaining fields missing.
    EXPECT_TRUE(ParseMailslotRecord(narrow.data(), 4));
}

TEST(MailslotRecord, UnterminatedTextsAreCutInBothForms)
{
    std::vector<std::uint8_t> narrow = Bytes324(Sample());
    // Fills the whole text field, its terminator included. Parsing gives up the last byte of each
    // field, leaving 255 of 256 and 31 of 32 characters.
    std::memset(narrow.data() + 32, 'm', 256);
    std::memset(narrow.data() + 288, 'n', 32);
    auto parsed = ParseMailslotRecord(narrow.data(), narrow.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Moniker(), std::string(255, 'm'));
    EXPECT_EQ(parsed->Name(), std::string(31, 'n'));
    // The window follows the name directly, so its value shows that cutting the name did not spill
    // into the next field.
    EXPECT_EQ(parsed->window, 0x2a00007U);

    const auto wideArray = WriteMailslotRecord64(Sample());
    std::vector<std::uint8_t> wide(wideArray.begin(), wideArray.end());
    // The texts start 8 bytes later than in the narrow form, because wParam and lParam before them
    // each grow by four bytes.
    std::memset(wide.data() + 40, 'm', 256);
    std::memset(wide.data() + 296, 'n', 32);
    parsed = ParseMailslotRecord(wide.data(), wide.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Moniker(), std::string(255, 'm'));
    EXPECT_EQ(parsed->Name(), std::string(31, 'n'));

    // Setting a long text keeps the terminator too.
    SMailslotRecord r;
    r.SetMoniker(std::string(400, 'x'));
    r.SetName(std::string(40, 'y'));
    EXPECT_EQ(r.Moniker().size(), 255U);
    EXPECT_EQ(r.Name().size(), 31U);
}

TEST(MailslotRecord, RectanglesWithoutArea)
{
    // The last two rows guard against subtracting in 32 bits. INT32_MAX - INT32_MIN is 4294967295,
    // which would wrap to -1 and look inverted, while INT32_MIN - INT32_MAX would wrap to 1 and
    // look like a valid width.
    const struct {
        std::int32_t left, top, right, bottom;
        bool area;
    } cases[] = {
        {0, 0, 640, 480, true},
        {0, 0, 0, 480, false},          // empty
        {0, 0, 640, 0, false},
        {100, 0, 50, 480, false},       // inverted
        {0, 300, 640, 200, false},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, true},   // wide, but no wrap
        {INT32_MAX, 0, INT32_MIN, 10, false},
    };
    for (const auto& c : cases) {
        SMailslotRecord r;
        r.left = c.left;
        r.top = c.top;
        r.right = c.right;
        r.bottom = c.bottom;
        EXPECT_EQ(r.HasArea(), c.area) << c.left << "," << c.top << "," << c.right << "," << c.bottom;
    }
}

}   // namespace
