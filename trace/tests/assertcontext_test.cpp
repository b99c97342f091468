/*
 * Checks how recorded values, error codes and shared texts become readable text. The context tests
 * record names with a code or a number, then expand an expression whose markers refer to them. The
 * other tests call the replacement, formatting and trimming helpers directly and drive the shared
 * text from several threads. Wide results are mostly compared as UTF-8, which also makes a failure
 * message readable.
 */
#include "trace/assertcontext.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "trace/errorcode.h"
#include "trace/sharedtext.h"
#include "platform/base/hresult.h"
#include "platform/base/textconv.h"

TEST(AssertContext, ExpandReplacesMarkersOfRecordedNames)
{
    const struct {
        std::vector<std::pair<const char*, LONG>> values;
        const char* expression;
        const char* expected;
    } cases[] = {
        // Without values the text comes back as it is, markers included.
        {{}, "SUCCEEDED(_ARE(hr))\n", "SUCCEEDED(_ARE(hr))\n"},
        {{{"hr", E_FAIL}}, "SUCCEEDED(_ARE(hr))\n", "SUCCEEDED(hr(0x80004005:'Unspecified error'))\n"},
        // One entry for both spellings, kept as first written, holding the later code; the
        // markers match the kept spelling only.
        {{{"HR", E_FAIL}, {"hr", E_POINTER}}, "SUCCEEDED(_ARE(hr))\n", "SUCCEEDED(_ARE(hr))\n"},
        {{{"HR", E_FAIL}, {"hr", E_POINTER}}, "SUCCEEDED(_ARE(HR))\n", "SUCCEEDED(HR(0x80004003:'Invalid pointer'))\n"},
        // _AR and _TR show the value text, empty for a recorded code.
        {{{"hr", E_FAIL}}, "_AR(hr) _TR(hr)", "hr() hr()"},
        {{{"hr", E_FAIL}}, "_ARE(hr2) || _ARE(hr) || _ARE(hr)", "_ARE(hr2) || hr(0x80004005:'Unspecified error') || hr(0x80004005:'Unspecified error')"},
        {{{"hr", LONG(0x8BADF00D)}}, "_ARE(hr) %d %s\n", "hr(0x8badf00d) %d %s\n"},
        {{{"x", 1}}, "_AR(X) _ar(x)", "_AR(X) _ar(x)"},
    };
    for (const auto& c : cases) {
        // Each row needs its own context: the first expansion with values is stored and would
        // answer the rows after it.
        CAssertContext context;
        for (const auto& [name, code] : c.values)
            context.SetValue(name, code);
        EXPECT_EQ(Utf16ToUtf8(context.Expand(c.expression)), c.expected) << c.expression;
    }
}

TEST(AssertContext, TextSettersShowDecimalValues)
{
    CAssertContext context;
    // 4000000000 is above 2147483647, the largest signed 32-bit value, so a setter that went
    // through a signed type would show -294967296 here.
    context.SetUnsignedValue("count", 4000000000u);
    context.SetSignedValue("delta", -5);
    EXPECT_EQ(Utf16ToUtf8(context.Expand("_AR(count) > _TR(delta)")), "count(4000000000) > delta(-5)");
}

TEST(AssertContext, ExpandIsStoredAfterTheFirstCallWithValues)
{
    CAssertContext context;
    EXPECT_EQ(Utf16ToUtf8(context.Expand("first")), "first");
    EXPECT_EQ(Utf16ToUtf8(context.Expand("second")), "second") << "nothing is stored without values";

    context.SetValue("hr", E_FAIL);
    const std::u16string first = context.Expand("_ARE(hr)\n");
    // A different expression is passed on purpose: with a value recorded, the context answers with
    // the stored first result and ignores the new text.
    EXPECT_EQ(context.Expand("something else"), first);
}

TEST(AssertContext, FindValueIgnoresCaseAndInsertsEmptyRecords)
{
    CAssertContext context;
    CAssertContext::SValue& inserted = context.FindValue(u"Name");
    EXPECT_TRUE(inserted.text.empty());
    EXPECT_EQ(inserted.code, 0);
    context.SetValue("NAME", 7);
    // The same address shows that SetValue updated the record inserted as "Name" instead of adding
    // a second one, so the reference taken earlier also sees the code 7.
    EXPECT_EQ(&context.FindValue(u"name"), &inserted);
    EXPECT_EQ(inserted.code, 7);
}

TEST(ReplaceAll, ContinuesBehindInsertedText)
{
    const struct {
        const char16_t* text;
        const char16_t* find;
        const char16_t* insert;
        std::size_t count;
        const char16_t* result;
    } cases[] = {
        {u"aaa", u"a", u"aa", 3, u"aaaaaa"},
        {u"_AR(x)", u"_AR(x)", u"_AR(x)(_AR(x))", 1, u"_AR(x)(_AR(x))"},
        {u"abcabc", u"bc", u"", 2, u"aa"},
        {u"abc", u"", u"x", 0, u"abc"},
        {u"abc", u"d", u"x", 0, u"abc"},
    };
    // The search must go on behind what was inserted. For "aaa" with "a" becoming "aa" that gives
    // 3 replacements and six letters; looking at the inserted text again would find "a" forever.
    for (const auto& c : cases) {
        std::u16string text = c.text;
        EXPECT_EQ(ReplaceAll(text, c.find, c.insert), c.count) << Utf16ToUtf8(c.text);
        EXPECT_EQ(text, c.result) << Utf16ToUtf8(c.text);
    }
}

TEST(ErrorCode, ReadableFormWithAndWithoutSystemText)
{
    const struct {
        DWORD code;
        const char* expected;
    } cases[] = {
        {DWORD(E_FAIL), "0x80004005:'Unspecified error'"},
        {DWORD(E_NOT_FOUND), "0x80070490:'Element not found.'"},   // the full stop stays, the line end goes
        {ERROR_ACCESS_DENIED, "0x5:'Access is denied.'"},
        {0, "0x0:'The operation completed successfully.'"},
        {0x8BADF00D, "0x8badf00d"},
    };
    // A code without system text, such as 0x8BADF00D, shows the bare hexadecimal number with no
    // colon or quotes.
    for (const auto& c : cases)
        EXPECT_EQ(Utf16ToUtf8(FormatErrorCode(c.code)), c.expected) << std::hex << c.code;
}

TEST(ErrorCode, MessageTextIsNullWithoutSystemText)
{
    EXPECT_FALSE(GetErrorMessageText(0x8BADF00D, nullptr));
    const CSharedText text = GetErrorMessageText(DWORD(E_POINTER), nullptr);
    // Building a string from a null pointer is undefined, so the test has to stop here when no
    // text came back.
    ASSERT_TRUE(text);
    EXPECT_EQ(std::u16string(text.Get()), u"Invalid pointer");
}

TEST(ErrorCode, TrimCutsLineEndsAndBlanksButNeverTheFirstCharacter)
{
    const struct {
        const char16_t* text;
        const char16_t* result;
    } cases[] = {
        {u"Done.\r\n", u"Done."}, {u"a \r\n \n", u"a"}, {u"\r\n", u"\r"}, {u" ", u" "}, {u"", u""}, {u"x", u"x"},
    };
    // Cutting runs from the end and stops at one character: "a \r\n \n" shrinks to "a", while
    // "\r\n" loses only its "\n" and keeps "\r".
    for (const auto& c : cases) {
        std::u16string text = c.text;
        TrimMessageEnd(text);
        EXPECT_EQ(text, c.result) << Utf16ToUtf8(c.text);
    }
    std::u16string hex;
    // Both calls append to the same string without padding or separator, so "0x0" and "0xffffffff"
    // run together.
    AppendHex(hex, 0);
    AppendHex(hex, 0xFFFFFFFFu);
    EXPECT_EQ(hex, u"0x00xffffffff");
}

TEST(SharedText, CopiesOnManyThreadsFreeTheTextOnce)
{
    auto* raw = new char16_t[6]{u'h', u'e', u'l', u'l', u'o', u'\0'};
    CSharedText original(raw);
    EXPECT_EQ(original.UseCount(), 1u);
    constexpr int kThreads = 8;
    // Holds the threads back until all 8 have arrived, so that their count changes overlap.
    std::latch start(kThreads);
    {
        // The threads join when this vector goes out of scope, so the count read after the block
        // is final.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                for (int i = 0; i < 1000; ++i) {
                    // Each round holds at most two extra uses per thread, one passed from copy to
                    // moved and one in assigned. The count can therefore reach 1 + 8 * 2 = 17 and
                    // must fall back to 1.
                    CSharedText copy(original);
                    CSharedText moved(std::move(copy));
                    CSharedText assigned;
                    assigned = moved;
                    ASSERT_EQ(assigned.Get(), raw);
                }
            });
    }
    EXPECT_EQ(original.UseCount(), 1u);
    EXPECT_EQ(std::u16string(original.Get()), u"hello");
    CSharedText empty(nullptr);
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.UseCount(), 0u);
}
