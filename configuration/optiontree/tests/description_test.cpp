// The option-tree description: element roles, value texts, number/colour/date forms, the
// validity rule text and the choice list, read from documents of the configuration store.

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configuration/optiontree/description.h"
#include "configuration/xmlconfig/tests/configrootclass.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/com/bstr.h"

namespace OptionTreeDescriptionTest {

using namespace XmlConfig;

// Narrows unit by unit, which suits the ASCII texts used in failure messages; it is no UTF-8
// conversion.
std::string NarrowText(std::u16string_view text)
{
    return std::string(text.begin(), text.end());
}

// Switches the C locale to one with a decimal comma for the life of the object, when the
// system has one.
class ScopedCommaLocale {
public:
    // Tries the names in turn and stops at the first one installed. A failed setlocale changes
    // nothing, so on a system with none of them the tests still run, in the current locale.
    ScopedCommaLocale()
    {
        // Copied into a string because a later setlocale call may overwrite the buffer this
        // pointer refers to.
        const char* old = std::setlocale(LC_ALL, nullptr);
        m_old = old ? old : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
            if (std::setlocale(LC_ALL, name)) {
                m_active = true;
                break;
            }
        }
    }
    // The locale is process-wide, so without this the tests that run afterwards would inherit the
    // decimal comma.
    ~ScopedCommaLocale() { std::setlocale(LC_ALL, m_old.c_str()); }
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

private:
    std::string m_old;
    bool m_active = false;
};

// Gives each test its own configuration object, filled by Load and queried by Element with paths
// relative to the root element.
class DescriptionDoc : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the class is registered before any document
    // is loaded.
    static void SetUpTestSuite() { RegisterConfigRootClass(); }

    void Load(const char16_t* xml)
    {
        CComBSTR text(xml);
        // A failed ASSERT leaves only this helper; the calling test carries on with whatever
        // m_config then holds.
        ASSERT_EQ(m_config.Load(nullptr, text), S_OK);
    }
    // Returns a null pointer after recording a failure when nothing matches. Tests often pass .p
    // of the temporary directly, which works because the temporary lives until the end of the full
    // expression.
    ComPtr<IConfigElement> Element(const char16_t* xpath)
    {
        ComPtr<IUnknown> found;
        EXPECT_EQ(m_config.m_spRootElement->SelectSingle(CComBSTR(xpath), &found), S_OK) << ToNarrow(xpath);
        ComPtr<IConfigElement> element;
        if (found)
            (void)found->QueryInterface(&element);
        return element;
    }
    static std::string ToNarrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

    CXmlConfig m_config;
};

// ---- roles ------------------------------------------------------------------------------

TEST_F(DescriptionDoc, RolesFollowTheOrderOfTheTests)
{
    // The raw string needs its own delimiter: the attribute do="x()" contains a parenthesis
    // followed by a quote, which would end a plain raw string.
    Load(uR"xml(<config>
        <a custom="modal-edit" type="BSTR"/>
        <b hidden="true" custom="x" type="BSTR"/>
        <c hidden="True" type="BSTR"/>
        <d type="bstr"/>
        <e type="BSTR"/>
        <f dependson="//e" add="x"/>
        <g add="//a"/>
        <clone add="//a"/>
        <h do="x()" type="BSTR"/>
        <i/>
        <j custom="" type="UINT8"/>
        <k type="Unknown"/>
        <l hidden="" type="bool"/>
    </config>)xml");
    struct SCase {
        const char16_t* name;
        EElementRole role;
    };
    // Several elements meet more than one condition, and the expected role shows which wins:
    // hidden beats custom in b, custom beats type in a, dependson beats add in f, and do beats
    // type in h. Values are matched exactly, so "True" does not hide c and "bstr" gives d no item.
    // Empty attributes count as absent in j and l. The element name alone separates clone from g,
    // as both carry the same add.
    const SCase cases[] = {
        {u"a", EElementRole::EditGroup},   {u"b", EElementRole::Hidden},  {u"c", EElementRole::Value},
        {u"d", EElementRole::NoItem},      {u"e", EElementRole::Value},   {u"f", EElementRole::GeneratedGroup},
        {u"g", EElementRole::Appender},    {u"clone", EElementRole::Ignored}, {u"h", EElementRole::Action},
        {u"i", EElementRole::Group},       {u"j", EElementRole::Value},   {u"k", EElementRole::NoItem},
        {u"l", EElementRole::Value},
    };
    for (const SCase& c : cases) {
        ComPtr<IConfigElement> element = Element(c.name);
        ASSERT_TRUE(element);
        EXPECT_EQ(GetElementRole(element.p), c.role) << ToNarrow(c.name);
    }
    // A null element is accepted and gets the role that shows nothing, so callers need no check of
    // their own for it.
    EXPECT_EQ(GetElementRole(nullptr), EElementRole::Hidden);
}

// ---- value texts ------------------------------------------------------------------------

TEST_F(DescriptionDoc, DisplayNamesAndLabels)
{
    // A leading backquote marks literal text, while "@name" is evaluated and yields the
    // attribute's content. The XML parser removes one level of escaping first: "&amp;amp;lt;" in d
    // reaches the code as "&amp;lt;", leaving one level for the name and one for the label.
    Load(uR"xml(<config>
        <a displayname="`Camera"/>
        <b name="Dome 1" displayname="@name"/>
        <c displayname=""/>
        <d displayname="`A &amp;amp;lt; B"/>
        <e displayname="`&amp;amp;quot;x"/>
        <f displayname="bad(("/>
    </config>)xml");
    struct SCase {
        const char16_t* element;
        std::u16string name;
        std::u16string label;
    };
    const SCase cases[] = {
        {u"a", u"Camera", u"Camera"},
        {u"b", u"Dome 1", u"Dome 1"},
        {u"c", u"c", u"c"},
        // The text is "A &amp;lt; B": one un-escape gives "A &lt; B", the label "A < B".
        {u"d", u"A &lt; B", u"A < B"},
        // "&amp;quot;": amp comes before quot in the same un-escape, so the name is the mark.
        {u"e", u"\"x", u"\"x"},
        // A failing expression gives an empty text and the element's name.
        {u"f", u"f", u"f"},
    };
    for (const SCase& c : cases) {
        std::u16string name, label;
        ComPtr<IConfigElement> element = Element(c.element);
        ASSERT_EQ(GetDisplayName(element.p, name), S_OK);
        ASSERT_EQ(GetItemLabel(element.p, label), S_OK);
        EXPECT_EQ(name, c.name) << ToNarrow(c.element);
        EXPECT_EQ(label, c.label) << ToNarrow(c.element);
    }
    std::u16string info;
    // S_FALSE is a success code, so a caller using SUCCEEDED cannot tell a missing attribute from
    // an empty one; it has to compare with S_OK.
    EXPECT_EQ(GetDescriptionText(Element(u"a").p, u"info", info), S_FALSE);
    EXPECT_TRUE(info.empty());
}

TEST(OptionTreeUnescape, EntityAfterEntityInOrder)
{
    // Entities standing side by side give the same result in any order. The order shows only when
    // one replacement creates another entity, as in the next lines.
    EXPECT_EQ(UnescapeEntities(u"&lt;&gt;&amp;&apos;&quot;"), u"<>&'\"");
    EXPECT_EQ(UnescapeEntities(u"&amp;lt;"), u"&lt;");     // lt ran before amp
    EXPECT_EQ(UnescapeEntities(u"&amp;apos;"), u"'");      // apos runs after amp
    EXPECT_EQ(UnescapeEntities(u"&amp;amp;"), u"&amp;");   // one pass per entity
    // A bare ampersand and an unknown entity pass through unchanged instead of failing.
    EXPECT_EQ(UnescapeEntities(u"a & b &unknown;"), u"a & b &unknown;");
}

// ---- numbers ----------------------------------------------------------------------------

TEST(OptionTreeNumbers, DigitDescriptorsOfTheTypeNames)
{
    struct SCase {
        const char16_t* name;
        std::uint8_t bits;
    };
    // Names are matched by exact case, so "int8" yields 0 like the empty name and the non-numeric
    // BSTR, whereas "long" shares the bits of INT32. Each signed integer row is its unsigned
    // partner plus 0x02, for example 0x05 and 0x07.
    const SCase cases[] = {
        {u"INT8", 0x07},   {u"INT16", 0x0B},  {u"INT32", 0x13},    {u"long", 0x13},  {u"INT64", 0x23},
        {u"LONGLONG", 0x23}, {u"UINT8", 0x05}, {u"UINT16", 0x09}, {u"UINT32", 0x11}, {u"ULONG", 0x11},
        {u"UINT64", 0x21}, {u"ULONGLONG", 0x21}, {u"FLOAT", 0x53}, {u"DOUBLE", 0x63}, {u"", 0},
        {u"int8", 0},      {u"BSTR", 0},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(SDigitDescriptor::FromTypeName(c.name).bits, c.bits);
    // The default limits follow from width and sign: 2^8 - 1 is 255, and -2^15 is -32768.
    EXPECT_EQ(SDigitDescriptor::FromTypeName(u"UINT8").DefaultMax(), 255);
    EXPECT_EQ(SDigitDescriptor::FromTypeName(u"INT16").DefaultMin(), -32768);
}

TEST(OptionTreeNumbers, IntegersAreWrittenExactlyAndClamped)
{
    // With a decimal comma active, a formatter that follows the locale would write 2,5000000000
    // and fail the check below.
    ScopedCommaLocale comma;
    const SDigitDescriptor u8 = SDigitDescriptor::FromTypeName(u"UINT8");
    const SDigitDescriptor i64 = SDigitDescriptor::FromTypeName(u"INT64");
    const SDigitDescriptor u64 = SDigitDescriptor::FromTypeName(u"UINT64");
    const SDigitDescriptor dbl = SDigitDescriptor::FromTypeName(u"DOUBLE");
    EXPECT_EQ(FormatNumber(u8, 0), u"0");
    EXPECT_EQ(FormatNumber(u8, 255), u"255");
    EXPECT_EQ(FormatNumber(u8, 256), u"255");
    EXPECT_EQ(FormatNumber(u8, -1), u"0");
    // The spin item's 64-bit limits are doubles that round up to 2^63 / 2^64.
    EXPECT_EQ(FormatNumber(u64, u64.DefaultMax()), u"18446744073709551615");
    // The limit arrives as 2^63, one more than the type holds. Converting that double directly
    // would be undefined, so the exact maximum is obtainable only by clamping first.
    EXPECT_EQ(FormatNumber(i64, i64.DefaultMax()), u"9223372036854775807");
    EXPECT_EQ(FormatNumber(i64, i64.DefaultMin()), u"-9223372036854775808");
    // 2^63 is exact as a double and beyond the signed range, so this value fails if unsigned
    // numbers pass through a signed conversion.
    EXPECT_EQ(FormatNumber(u64, 9223372036854775808.0), u"9223372036854775808");
    // A fractional value gets ten decimals, a whole one none, and NaN becomes an empty text rather
    // than a word.
    EXPECT_EQ(FormatNumber(dbl, 2.5), u"2.5000000000");
    EXPECT_EQ(FormatNumber(dbl, -3), u"-3");
    EXPECT_EQ(FormatNumber(dbl, std::numeric_limits<double>::quiet_NaN()), u"");
}

TEST(OptionTreeNumbers, DecimalTextsAreLocaleFree)
{
    ScopedCommaLocale comma;
    struct SCase {
        const char16_t* text;
        bool valid;
        double value;
    };
    // The whole text must be a number. One side of the point may lack digits, but not both, and an
    // exponent needs digits. Blanks in front, inf, nan and hexadecimal are refused, although
    // strtod would take them.
    const SCase cases[] = {
        {u"1e5", true, 1e5},   {u".5", true, 0.5},   {u"-3.", true, -3},  {u"+2", true, 2},
        {u"1,5", false, 0},    {u"", false, 0},      {u" 1", false, 0},   {u"1 ", false, 0},
        {u"inf", false, 0},    {u"nan", false, 0},   {u"0x10", false, 0}, {u"1e", false, 0},
        {u"-", false, 0},      {u".", false, 0},
    };
    for (const SCase& c : cases) {
        double value = 0;
        EXPECT_EQ(ParseDecimal(c.text, value), c.valid) << NarrowText(c.text);
        // The output is compared only after success; what a refused text leaves in it is not part
        // of this test.
        if (c.valid) {
            EXPECT_DOUBLE_EQ(value, c.value);
        }
    }
    // Here trailing text is allowed and reading stops at the first character that does not fit, so
    // "1,5" gives 1 even under a comma locale. A text without a number gives 0, the same as a real
    // zero.
    EXPECT_DOUBLE_EQ(ReadLeadingNumber(u"12.5 apples"), 12.5);
    EXPECT_DOUBLE_EQ(ReadLeadingNumber(u"1,5"), 1);
    EXPECT_DOUBLE_EQ(ReadLeadingNumber(u"abc"), 0);
}

TEST_F(DescriptionDoc, NumberRangesAndItemKinds)
{
    Load(uR"xml(<config>
        <a type="UINT8">3</a>
        <b type="DOUBLE" max="10"/>
        <c type="DOUBLE"/>
        <d type="INT32" min="-5" max="5" step="0.5"/>
        <e type="INT64"/>
    </config>)xml");
    const SDigitDescriptor u8 = SDigitDescriptor::FromTypeName(u"UINT8");
    SNumberRange a = GetNumberRange(Element(u"a").p, u8);
    // No limits are given on a, so both come from the type, and the step falls back to 1. The
    // content 3 plays no part.
    EXPECT_EQ(a.min, 0);
    EXPECT_EQ(a.max, 255);
    EXPECT_EQ(a.step, 1);
    EXPECT_TRUE(IsSpinItem(u8, a));

    // One explicit limit is enough to make a DOUBLE a spin item: b has only max, and its minimum
    // is the lowest finite double. With neither limit, c is not one.
    const SDigitDescriptor dbl = SDigitDescriptor::FromTypeName(u"DOUBLE");
    SNumberRange b = GetNumberRange(Element(u"b").p, dbl);
    EXPECT_EQ(b.min, -std::numeric_limits<double>::max());
    EXPECT_EQ(b.max, 10);
    EXPECT_TRUE(IsSpinItem(dbl, b));
    EXPECT_FALSE(IsSpinItem(dbl, GetNumberRange(Element(u"c").p, dbl)));

    SNumberRange d = GetNumberRange(Element(u"d").p, SDigitDescriptor::FromTypeName(u"INT32"));
    EXPECT_EQ(d.min, -5);
    EXPECT_EQ(d.max, 5);
    // The step is not rounded to the integer type; 0.5 comes back as written for an INT32.
    EXPECT_EQ(d.step, 0.5);

    SNumberRange e = GetNumberRange(Element(u"e").p, SDigitDescriptor::FromTypeName(u"INT64"));
    // The limits are doubles near 2^63, about 9.2234e18. That is some 3.4e15 away from 9.22e18,
    // inside the tolerance of 1e16.
    EXPECT_NEAR(e.min, -9.22e18, 1e16);
    EXPECT_NEAR(e.max, 9.22e18, 1e16);
}

// ---- colours, dates, times --------------------------------------------------------------

TEST(OptionTreeColor, HashRequiredMissingPairsReadZero)
{
    SColor color;
    EXPECT_EQ(ParseColor(u"ff8000", color), E_INVALIDARG);
    EXPECT_EQ(ParseColor(u"", color), E_INVALIDARG);
    ASSERT_EQ(ParseColor(u"#FF8001", color), S_OK);
    EXPECT_EQ(color.red, 0xFF);
    EXPECT_EQ(color.green, 0x80);
    EXPECT_EQ(color.blue, 0x01);
    // The same object still holds 0x80 and 0x01 from the previous parse, so the zeros below prove
    // that missing pairs are written and not merely skipped.
    ASSERT_EQ(ParseColor(u"#12", color), S_OK);
    EXPECT_EQ(color.red, 0x12);
    EXPECT_EQ(color.green, 0);
    EXPECT_EQ(color.blue, 0);
    // Output is lower case with two digits per channel, so 0x0C becomes 0c.
    EXPECT_EQ(FormatColor({0xAB, 0x0C, 0xFF}), u"#ab0cff");
}

TEST_F(DescriptionDoc, DateAndTimeChildrenTakeTheirAttributesFromTheValue)
{
    // The time element starts with hour="1" and nothing else, so the test covers both replacing an
    // attribute and creating one.
    Load(uR"xml(<config><t type="SYSTEMTIME"><date/><time hour="1"/></t></config>)xml");
    ComPtr<IConfigElement> date = Element(u"t/date");
    ComPtr<IConfigElement> time = Element(u"t/time");
    ASSERT_EQ(WriteDateElement(date.p, u"2024-02-29"), S_OK);
    ASSERT_EQ(WriteTimeElement(time.p, u"07:05:09"), S_OK);
    std::u16string text;
    struct SCase {
        IConfigElement* element;
        const char16_t* attribute;
        const char16_t* value;
    };
    // Parts that the text lacks differ: millisecond is written as 0, whereas dayOfWeek reads back
    // empty. The rows hold raw pointers, kept alive by the two smart pointers above.
    const SCase cases[] = {
        {date.p, u"year", u"2024"}, {date.p, u"month", u"02"},  {date.p, u"day", u"29"},
        {date.p, u"dayOfWeek", u""}, {time.p, u"hour", u"07"},  {time.p, u"minute", u"05"},
        {time.p, u"second", u"09"}, {time.p, u"millisecond", u"0"},
    };
    for (const SCase& c : cases) {
        ASSERT_EQ(ReadAttribute(c.element, c.attribute, text), S_OK);
        EXPECT_EQ(text, c.value);
    }
    // A 12-hour or unpadded form is refused and changes nothing.
    for (const char16_t* bad : {u"7:05:09", u"07:05:09 PM", u"24:00:00", u"07.05.09", u""})
        EXPECT_EQ(WriteTimeElement(time.p, bad), E_INVALIDARG);
    // These fail for an unpadded month, a different field order and a month of 13.
    for (const char16_t* bad : {u"2024-2-29", u"29.02.2024", u"2024-13-01"})
        EXPECT_EQ(WriteDateElement(date.p, bad), E_INVALIDARG);
    // The hour is still 07 from the accepted write, so a refused text does not get as far as
    // storing its first field.
    ASSERT_EQ(ReadAttribute(time.p, u"hour", text), S_OK);
    EXPECT_EQ(text, u"07");
}

// ---- rules ------------------------------------------------------------------------------

TEST(OptionTreeRules, ClausesJoinInOrder)
{
    struct SCase {
        SRuleAttributes attributes;
        std::u16string rule;
    };
    // The four fields become clauses in fixed order, joined by &&, and an empty field adds none;
    // with all empty the rule is empty too. The second field counts matching nodes, so a length of
    // 1 means the value is unique. The third is appended straight after .xml and must bring its
    // own operator: " > 5" gives .xml > 5.
    const SCase cases[] = {
        {{}, u""},
        {{u"false", {}, {}, {}}, u"(false)"},
        {{{}, u"../item/name", {}, {}},
         u"(!IsOnApply() || SelectAll('../item/name[text()=current()/text()]').length==1)"},
        {{{}, {}, u" > 5", {}}, u"(SelectOne('text()').xml > 5)"},
        {{u"a", {}, u"!=''", {}}, u"(a) && (SelectOne('text()').xml!='')"},
        // Backslashes are doubled: stored descriptions write new RegExp('^\d+$') and rely on it.
        {{{}, {}, {}, u"/^\\d+$/"}, u"((/^\\\\d+$/).exec(SelectOne('text()').xml) != null)"},
        {{u"r", u"u", u"c", u"m"},
         u"(r) && (!IsOnApply() || SelectAll('u[text()=current()/text()]').length==1) && "
         u"(SelectOne('text()').xmlc) && ((m).exec(SelectOne('text()').xml) != null)"},
        // A quote in the path stays inside the script string.
        {{{}, u"item[@n='a']", {}, {}},
         u"(!IsOnApply() || SelectAll('item[@n=\\'a\\'][text()=current()/text()]').length==1)"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ComposeRule(c.attributes), c.rule);
}

// ---- choice lists -----------------------------------------------------------------------

TEST_F(DescriptionDoc, ChoicesAreChosenByValue)
{
    Load(uR"xml(<config>
        <values>
            <v type="BSTR" displayname="`Camera long">Camera</v>
            <v type="BSTR">Cam</v>
            <v type="bool">true</v>
            <v type="BSTR" displayname="">Other</v>
        </values>
        <sel type="BSTR" lookup="../values/v">Cam</sel>
    </config>)xml");
    // Of the four v elements the bool one is dropped, since sel is a BSTR, which leaves three. A
    // missing or empty displayname shows the value itself.
    std::vector<SChoice> choices;
    ASSERT_EQ(ReadChoices(Element(u"sel").p, choices), S_OK);
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].display, u"Camera long");
    EXPECT_EQ(choices[1].display, u"Cam");
    EXPECT_EQ(choices[2].display, u"Other");
    struct SCase {
        const char16_t* value;
        std::size_t index;
        bool writeBack;
    };
    // The whole value is compared, by case, and not the display text: "Cam" picks index 1 although
    // "Camera" comes first and begins with it. Without a match, as for "cam" or "Ca", index 0 is
    // chosen and writeBack tells the caller that the stored value differs from the selection.
    const SCase cases[] = {
        {u"Cam", 1, false}, {u"Camera", 0, false}, {u"Other", 2, false},
        {u"cam", 0, true},  {u"Ca", 0, true},      {u"", 0, true},
    };
    for (const SCase& c : cases) {
        bool writeBack = false;
        EXPECT_EQ(SelectChoice(choices, c.value, writeBack), c.index) << ToNarrow(c.value);
        EXPECT_EQ(writeBack, c.writeBack) << ToNarrow(c.value);
    }
    // Starts as true so that the check below proves the function clears it: with no choices there
    // is nothing to write back.
    bool writeBack = true;
    EXPECT_EQ(SelectChoice({}, u"x", writeBack), std::u16string::npos);
    EXPECT_FALSE(writeBack);
}

}   // namespace OptionTreeDescriptionTest
