// The typed value routines of the settings file, on documents of the real store.
#include "client/settings/settingsio.h"

#include <gtest/gtest.h>

#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/textconv.h"
#include "server/shared/passwordscrambler.h"

namespace settingsiotest {

// One document made from text; Io() reads or writes its root element.
class Doc {
public:
    // Without an argument the document is an empty config element, ready to be written to; the
    // reading tests pass their own root with attributes or children.
    explicit Doc(const std::u16string& text = u"<config/>") : m_config(nullptr, CComBSTR(std::u16string_view(text))) {}
    // The pointer belongs to the document, so it and a SettingsIo made from it may be used only
    // while the Doc exists.
    IConfigElement* Root() { return m_config.m_spRootElement; }
    std::string Xml()
    {
        CComBSTR xml;
        EXPECT_EQ(Root()->GetXml(&xml.m_str), S_OK);
        return Utf16ToUtf8(xml.View());
    }

private:
    XmlConfig::CXmlConfig m_config;
};

// Each run is twelve hex digits, six for the start and six for the length: 00000A00000F is start
// 10, length 15. The grid has 120000 cells, so 119999 + 1 still fits and 119999 + 2 does not. The
// return value counts only groups that are not hexadecimal; runs outside the grid and empty runs
// go without being counted.
TEST(SettingsParse, RunListKeepsOnlyRunsInsideTheGrid)
{
    const struct {
        const char16_t* text;
        std::vector<std::pair<int, int>> runs;
        int dropped;
    } cases[] = {
        {u"00000A00000F", {{10, 15}}, 0},
        {u"01D4C0000001", {}, 0},                    // start 120000
        {u"01D4BF000001", {{119999, 1}}, 0},         // the last cell
        {u"01D4BF000002", {}, 0},                    // runs past the end
        {u"000000000000", {}, 0},                    // empty run
        {u"00000000000100000A", {{0, 1}}, 0},        // a shorter rest is ignored
        {u"00000G00000100000100000a", {{1, 10}}, 1},  // a non-hex group goes, the next stays
        {u"-0000100000F", {}, 1},                    // no sign either
        {u"", {}, 0},
    };
    for (const auto& c : cases) {
        // Filled beforehand to show that parsing replaces the old contents, even when the text
        // yields no run.
        std::vector<SMaskRun> runs{{5, 5}};
        EXPECT_EQ(ParseRunList(c.text, runs), c.dropped) << Utf16ToUtf8(c.text);
        std::vector<std::pair<int, int>> got;
        for (const SMaskRun& run : runs)
            got.emplace_back(run.start, run.length);
        EXPECT_EQ(got, c.runs) << Utf16ToUtf8(c.text);
    }
}

// Upper and lower case digits are both taken. An empty text is a valid icon without data, unlike a
// bad text, which returns false; the bytes are empty in both cases.
TEST(SettingsParse, IconDataIsPairsOfHexDigitsOrNothing)
{
    const struct {
        const char16_t* text;
        bool ok;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {u"00FFa5", true, {0x00, 0xFF, 0xA5}},
        {u"", true, {}},
        {u"ABC", false, {}},     // odd length
        {u"0G12", false, {}},    // not hexadecimal
        {u"1 2 ", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes{1, 2, 3};
        EXPECT_EQ(ParseIconData(c.text, bytes), c.ok) << Utf16ToUtf8(c.text);
        EXPECT_EQ(bytes, c.bytes) << Utf16ToUtf8(c.text);
    }
}

TEST(SettingsParse, RealsReadLikeCFloatWithoutLocale)
{
    // Leading spaces and a plus sign are accepted and reading stops at the first character that
    // does not belong, so 1,5 gives 1. Without a number, or with one too large for a float, the
    // result is false and the value stays 7.
    const struct {
        const char16_t* text;
        bool ok;
        float value;
    } cases[] = {
        {u"0.125", true, 0.125f}, {u" -2.5xyz", true, -2.5f}, {u"+3", true, 3.0f},
        {u"1,5", true, 1.0f},     {u"abc", false, 7.0f},      {u"", false, 7.0f},
        {u"1e999", false, 7.0f},
    };
    for (const auto& c : cases) {
        float value = 7.0f;
        EXPECT_EQ(ParseCFloat(c.text, value), c.ok) << Utf16ToUtf8(c.text);
        // Exact comparison works here because each expected value has an exact binary form.
        EXPECT_EQ(value, c.value) << Utf16ToUtf8(c.text);
    }
}

TEST(SettingsIoRead, NumbersFlagsAndGuidsKeepTheFieldWhenTheTextHoldsNone)
{
    // Numbers follow C prefixes, so 0x1F is 31 and 010 is 8. A number too large for an int is held
    // at 2147483647 and does not keep the old value, unlike a text with no number in it.
    Doc doc(u"<e hex='0x1F' oct='010' neg='-7' junk='abc' big='99999999999' flag='2' flagJunk='yes'"
            u" guid='{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}' badGuid='{1234}'/>");
    SettingsIo io(false, doc.Root());
    const struct {
        const char16_t* name;
        int expected;
    } ints[] = {{u"hex", 31}, {u"oct", 8}, {u"neg", -7}, {u"junk", 42}, {u"missing", 42}, {u"big", 2147483647}};
    for (const auto& c : ints) {
        int value = 42;
        io.Int(c.name, value);
        EXPECT_EQ(value, c.expected) << Utf16ToUtf8(c.name);
    }
    // Starts at 0 so that the 2 must be stored as 1; the junk text is then read into the same
    // variable and must leave that 1.
    BOOL flag = 0;
    io.Flag(u"flag", flag);
    EXPECT_EQ(flag, 1);
    io.Flag(u"flagJunk", flag);
    EXPECT_EQ(flag, 1) << "a text without a number leaves the flag";
    GUID guid{};
    // The bad text goes first, while the variable is still zero; the good one then also shows that
    // output is in upper case whatever the input was.
    io.Guid(u"badGuid", guid);
    EXPECT_EQ(guid, GUID{});
    io.Guid(u"guid", guid);
    EXPECT_EQ(GuidToString(guid), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
}

TEST(SettingsIoRead, PasswordsThatDoNotUnscrambleReadEmpty)
{
    std::string scrambled;
    // Scrambling adds random filler, so the good sample is made at run time and not written as a
    // fixed text.
    ASSERT_TRUE(ScramblePassword("s3cret", kPasswordScrambleRounds, scrambled));
    Doc doc(u"<e empty='' short='QUJDREVGR0h' good='" + Utf8ToUtf16(scrambled) + u"' junk='!!!!!!!!!!!!!!!!'/>");
    SettingsIo io(false, doc.Root());
    const struct {
        const char16_t* name;
        const char* expected;
    } cases[] = {{u"empty", ""}, {u"short", ""}, {u"junk", ""}, {u"missing", "kept"}, {u"good", "s3cret"}};
    for (const auto& c : cases) {
        // Tells two outcomes apart: an attribute that is present but unusable clears the password,
        // while a missing attribute leaves the one already held.
        std::string value = "kept";
        io.Password(c.name, value);
        EXPECT_EQ(value, c.expected) << Utf16ToUtf8(c.name);
    }
}

TEST(SettingsIoWrite, PasswordTooLongToScrambleFailsTheWrite)
{
    Doc doc;
    SettingsIo io(true, doc.Root());
    std::string fits(255, 'p');
    io.Password(u"fits", fits);
    // Checked between the two writes, so the error below can only come from the longer password.
    // 255 characters is the most that can be stored.
    EXPECT_EQ(io.Result(), S_OK);
    std::string tooLong(256, 'p');
    io.Password(u"long", tooLong);
    EXPECT_EQ(io.Result(), E_INVALIDARG);
    EXPECT_EQ(doc.Xml().find("long="), std::string::npos) << "nothing of it reaches the document";
}

TEST(SettingsIoWrite, TypedElementsAndHexTexts)
{
    Doc doc;
    SettingsIo io(true, doc.Root());
    BOOL on = 1;
    io.BoolElement(u"b", on);
    // Larger than a signed 32-bit number can hold, so a signed conversion on the way out or back
    // would change it.
    ULONG alpha = 4000000000u;
    io.UlongElement(u"alpha", alpha);
    // Only the first two runs lie in the grid. The others start past the end, have no length or
    // start below zero, and are left out without making the write fail.
    std::vector<SMaskRun> runs{{10, 15}, {119999, 1}, {120000, 1}, {5, 0}, {-1, 3}};
    io.RunList(u"mask", runs);
    std::vector<std::uint8_t> icon{0x00, 0xAB, 0x7F};
    io.IconData(u"iconData", icon);
    float real = 1.23456f;
    io.Real(u"r", real);
    ASSERT_EQ(io.Result(), S_OK);
    const std::string xml = doc.Xml();
    EXPECT_NE(xml.find("<b type=\"bool\">true</b>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<alpha type=\"ULONG\" signed=\"false\" real=\"false\">4000000000</alpha>"), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<mask type=\"BSTR\">00000A00000F01D4BF000001</mask>"), std::string::npos)
        << "runs outside the grid are not written: " << xml;
    EXPECT_NE(xml.find("<iconData type=\"BSTR\">00AB7F</iconData>"), std::string::npos) << xml;
    // Reals are rounded to a short text: 1.23456 becomes 1.235.
    EXPECT_NE(xml.find("r=\"1.235\""), std::string::npos) << xml;

    // A second object in read mode on the same document: the first argument chooses the direction,
    // and the same methods serve both.
    SettingsIo back(false, doc.Root());
    BOOL flag = 0;
    back.BoolElement(u"b", flag);
    EXPECT_EQ(flag, 1);
    ULONG readAlpha = 0;
    back.UlongElement(u"alpha", readAlpha);
    EXPECT_EQ(readAlpha, 4000000000u);
}

TEST(SettingsIoRead, TypedElementsCheckTheirTypeAndExactText)
{
    Doc doc(u"<config><t type='bool'>true</t><caps type='bool'>TRUE</caps><wrong type='BSTR'>true</wrong>"
            u"<odd type='BSTR'>ABC</odd><a type='ULONG'>0x10</a></config>");
    SettingsIo io(false, doc.Root());
    BOOL value = 0;
    io.BoolElement(u"t", value);
    EXPECT_EQ(value, 1);
    io.BoolElement(u"caps", value);
    EXPECT_EQ(value, 0) << "only the exact text true is true";
    value = 1;
    io.BoolElement(u"wrong", value);
    EXPECT_EQ(value, 1) << "an element of another type is left";
    std::vector<std::uint8_t> icon{9};
    io.IconData(u"odd", icon);
    EXPECT_TRUE(icon.empty());
    // The three possible outcomes differ: 0 means that reading stopped at the x, 16 would be a
    // hexadecimal reading, and 255 an untouched field.
    ULONG alpha = 255;
    io.UlongElement(u"a", alpha);
    EXPECT_EQ(alpha, 0u) << "read as a decimal number";
}

}   // namespace settingsiotest
