/*
 * Checks the BSTR functions and the owning CComBSTR against the layout both depend on: a byte
 * count, then the characters the pointer refers to, then a terminator. Raw strings are freed by
 * hand, while those held by a CComBSTR go with it unless they are detached.
 */
#include "platform/com/bstr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Reads the count that lies directly before the text. memcpy does this without relying on
// alignment or on the type of the memory.
DWORD PrefixOf(BSTR s)
{
    DWORD len;
    std::memcpy(&len, reinterpret_cast<const char*>(s) - sizeof(DWORD), sizeof len);
    return len;
}

}   // namespace

TEST(Bstr, PrefixHoldsByteLengthRightBeforeTheTerminatedText)
{
    BSTR s = SysAllocString(u"abc");
    ASSERT_NE(s, nullptr);
    // The prefix counts bytes: 3 characters of 2 bytes give 6.
    EXPECT_EQ(PrefixOf(s), 6u);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(SysStringByteLen(s), 6u);
    EXPECT_EQ(s[3], u'\0');
    EXPECT_EQ(BstrView(s), u"abc");
    SysFreeString(s);
}

TEST(Bstr, LengthCountsEmbeddedZerosAndNullTextAllocatesZeros)
{
    BSTR s = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(BstrView(s), std::u16string_view(u"a\0b", 3));
    SysFreeString(s);

    BSTR z = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(SysStringLen(z), 4u);
    // The loop includes index 4 to cover the terminator behind the four characters.
    for (UINT i = 0; i <= 4; ++i)
        EXPECT_EQ(z[i], 0) << "index " << i;
    SysFreeString(z);
}

TEST(Bstr, OddByteLengthKeepsItsBytesAndAnExtraTerminator)
{
    BSTR s = SysAllocStringByteLen("abc", 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringByteLen(s), 3u);
    EXPECT_EQ(SysStringLen(s), 1u);   // whole characters only
    const auto* bytes = reinterpret_cast<const unsigned char*>(s);
    EXPECT_EQ(std::memcmp(bytes, "abc", 3), 0);
    // The byte after the data and a full character terminator are zero.
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(bytes[4], 0);

    CComBSTR held;
    // The holder now owns s, so only the copy is freed by hand.
    held.Attach(s);
    BSTR copy = held.Copy();
    EXPECT_EQ(SysStringByteLen(copy), 3u) << "a copy keeps the odd byte length";
    EXPECT_EQ(std::memcmp(copy, "abc", 3), 0);
    SysFreeString(copy);
}

TEST(Bstr, NullIsEmptyForEveryReader)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_TRUE(BstrView(nullptr).empty());
    EXPECT_EQ(BstrToUtf8(nullptr), "");
    SysFreeString(nullptr);
}

TEST(Bstr, ReAllocFromItsOwnTextIsSafe)
{
    BSTR s = SysAllocString(u"hello world");
    // The source lies inside the string being replaced, so its text must be copied before the old
    // block is freed.
    ASSERT_TRUE(SysReAllocString(&s, s + 6));
    EXPECT_EQ(BstrView(s), u"world");
    ASSERT_TRUE(SysReAllocStringLen(&s, s, 3));
    EXPECT_EQ(BstrView(s), u"wor");
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
    SysFreeString(s);
}

TEST(Bstr, Utf8RoundTrip)
{
    BSTR s = SysAllocStringUtf8("Kamera \xC3\xBC\xE2\x82\xAC");   // "ü€"
    EXPECT_EQ(BstrView(s), u"Kamera \u00FC\u20AC");
    EXPECT_EQ(BstrToUtf8(s), "Kamera \xC3\xBC\xE2\x82\xAC");
    SysFreeString(s);
}

TEST(CComBSTRTest, OwnsCopiesAppendsAndDetaches)
{
    CComBSTR a(u"Gate");
    CComBSTR b = a;
    EXPECT_NE(a.m_str, b.m_str);
    EXPECT_EQ(b.View(), u"Gate");
    ASSERT_EQ(b.Append(u" 2"), S_OK);
    EXPECT_EQ(b.Str(), u"Gate 2");
    EXPECT_EQ(a.View(), u"Gate");

    CComBSTR& self = b;
    b = self;   // self-assignment keeps the text
    EXPECT_EQ(b.View(), u"Gate 2");
    // The same buffer arrives as a plain pointer, so comparing the two objects' addresses would
    // not detect it.
    b = static_cast<const OLECHAR*>(b.m_str);
    EXPECT_EQ(b.View(), u"Gate 2");

    CComBSTR moved(std::move(b));
    EXPECT_EQ(b.m_str, nullptr);
    EXPECT_EQ(moved.Utf8(), "Gate 2");

    EXPECT_EQ(moved.CopyTo(nullptr), E_POINTER);
    BSTR out = nullptr;
    ASSERT_EQ(moved.CopyTo(&out), S_OK);
    EXPECT_EQ(BstrView(out), u"Gate 2");
    SysFreeString(out);

    // Ownership passes to raw, which must be freed here; the holder is left empty.
    BSTR raw = moved.Detach();
    EXPECT_TRUE(moved.IsEmpty());
    SysFreeString(raw);

    CComBSTR empty;
    ASSERT_EQ(empty.Append(u"x"), S_OK);
    EXPECT_EQ(empty.View(), u"x");
    EXPECT_EQ(CComBSTR().Copy(), nullptr);
}
