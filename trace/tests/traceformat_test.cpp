/*
 * Feeds FormatTraceMessage tables of formats and arguments and compares the text with what printf
 * would give. Because the arguments arrive typed, a mismatch between format and arguments has a
 * defined result, which the second table fixes. Format converts the UTF-16 output to UTF-8 so the
 * expectations can be plain narrow literals.
 */
#include "trace/traceformat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/base/textconv.h"
#include "testsupport/scopedenv.h"

namespace {

std::string Format(const char16_t* format, std::vector<TraceArg> args)
{
    return Utf16ToUtf8(FormatTraceMessage(format, args));
}

}   // namespace

TEST(TraceFormat, ConversionsFollowPrintf)
{
    // Typed variables fix the argument's width: a 32-bit -1 read by %u must give 4294967295, not
    // the 64-bit value.
    const std::int32_t minusOne = -1;
    const DWORD allBits = 0xFFFFFFFFu;
    const std::int64_t big = 1234567890123LL;
    // The length modifiers cut the value: %hd of 70000 gives 70000 - 65536 = 4464, and %hhu of 300
    // gives 300 - 256 = 44. A '*' takes its width from the list first, so {4, 7} prints 7 in four
    // columns. 2.25 is exact in binary, so %.1f rounds the tie to even, 2.2.
    const struct {
        const char16_t* format;
        std::vector<TraceArg> args;
        const char* expected;
    } cases[] = {
        {u"plain text", {}, "plain text"},
        {u"%d|%i|%u", {-5, 7, 8u}, "-5|7|8"},
        {u"%u", {minusOne}, "4294967295"},                 // a 32-bit argument stays 32 bits wide
        {u"%d", {allBits}, "-1"},
        {u"%08x %X", {E_FAIL, 0xABCu}, "80004005 ABC"},      // a negative HRESULT in eight digits
        {u"%#x %o", {255, 8}, "0xff 10"},
        {u"%lld %I64d", {big, big}, "1234567890123 1234567890123"},
        {u"%hd %hhu", {70000, 300}, "4464 44"},
        {u"[%5d|%-5d|%05d|%+d]", {42, 42, 42, 42}, "[   42|42   |00042|+42]"},
        {u"[%*d|%-*d]", {4, 7, 3, 7}, "[   7|7  ]"},
        {u"[%*d]", {-4, 7}, "[7   ]"},                   // a negative '*' width justifies left
        {u"%s and %s", {u"wide", "narrow"}, "wide and narrow"},
        {u"%S %ls %hs", {"S", u"ls", "hs"}, "S ls hs"},
        {u"[%6s|%-6s|%.2s]", {u"abc", u"abc", u"abc"}, "[   abc|abc   |ab]"},
        {u"%s", {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"}, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
        {u"%s", {static_cast<const char16_t*>(nullptr)}, "(null)"},
        {u"%c%c%C", {'O', u'K', '!'}, "OK!"},
        {u"%.2f %e %g", {3.14159, 1500.0, 0.0001}, "3.14 1.500000e+03 0.0001"},
        {u"%5.1f|%-6.2f|", {2.25f, 1.0}, "  2.2|1.00  |"},
        {u"100%%", {}, "100%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format(c.format, c.args), c.expected) << Utf16ToUtf8(c.format);
}

TEST(TraceFormat, MismatchedFormatsNeverReadBeyondTheArguments)
{
    const struct {
        const char16_t* format;
        std::vector<TraceArg> args;
        const char* expected;
    } cases[] = {
        {u"%d and %d", {1}, "1 and %d"},               // a missing argument stays as written
        {u"%s", {}, "%s"},
        {u"%*d", {}, "%*d"},
        {u"%d", {1, 2, 3}, "1"},                       // extra arguments are ignored
        {u"%s", {42}, "42"},                           // shown in the argument's own form
        {u"%d", {u"text"}, "text"},
        {u"%x", {2.5}, "2.5"},
        {u"%f", {3}, "3.000000"},                      // an integer where a double is expected
        {u"%n", {1}, "%n"},                            // never writes through an argument
        {u"%y %", {1}, "%y %"},                        // unknown conversion, lone '%' at the end
        {u"%99999d", {1}, nullptr},                    // width is capped, not allocated in full
    };
    // A null expectation stands for a bound on the size: a width of 99999 must produce at most
    // 4096 bytes.
    for (const auto& c : cases) {
        const std::string out = Format(c.format, c.args);
        if (c.expected)
            EXPECT_EQ(out, c.expected) << Utf16ToUtf8(c.format);
        else
            EXPECT_LE(out.size(), 4096u) << Utf16ToUtf8(c.format);
    }
}

TEST(TraceFormat, NumbersIgnoreTheProcessLocale)
{
    // German writes a decimal comma, so a formatter that followed the locale would give "0,500"
    // here.
    ScopedLocale german("de_DE.UTF-8");
    EXPECT_EQ(Format(u"%.3f %g %d", {0.5, 1.25, 1000000}), "0.500 1.25 1000000");
}
