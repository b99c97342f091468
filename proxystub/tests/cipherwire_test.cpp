/*
 * Checks the wire form of ciphered strings and ids, which is an aligned 4-byte length followed by
 * that many ciphered bytes. Strings are marshalled, measured and read back from different start
 * offsets, and hand-made buffers show which lengths the readers refuse.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/taskmem.h"
#include "proxystub/cipherwire.h"

namespace cipherwire_test {

// Runs the marshaller twice: first over a null buffer to measure, then into a buffer of that size.
// The start offset stands for bytes already in the stream, since alignment depends on the absolute
// position; those bytes stay zero in the result.
std::vector<BYTE> MarshalString(const OLECHAR* s, std::size_t start, HRESULT* hr = nullptr)
{
    WireWriter sizing = WireWriter::At(nullptr, 0, start);
    HRESULT h = CipheredString_UserMarshal(sizing, s);
    std::vector<BYTE> buf(sizing.Position());
    if (SUCCEEDED(h)) {
        WireWriter w = WireWriter::At(buf.data() + start, buf.size() - start, start);
        h = CipheredString_UserMarshal(w, s);
    }
    if (hr)
        *hr = h;
    return buf;
}

TEST(CipheredString, LengthsAlignmentAndRoundTrip)
{
    // The length covers the UTF-16 text with its terminator, rounded up to 16: seven characters
    // take 16 bytes, eight take 18 and so 32. From offset 6 the length field moves to 8.
    const struct { const char16_t* text; std::size_t start; DWORD l; } cases[] = {
        {u"", 0, 16}, {u"1234567", 0, 16}, {u"12345678", 0, 32}, {u"abc", 6, 16},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> b = MarshalString(c.text, c.start);
        const std::size_t at = (c.start + 3) / 4 * 4;
        ASSERT_EQ(b.size(), at + 4 + c.l);
        EXPECT_EQ(b.size() - c.start, CipheredString_UserSize(ULONG(c.start), c.text) - c.start);
        EXPECT_EQ(b[at] | (b[at + 1] << 8), int(c.l));
        WireReader r(b, c.start);
        LPOLESTR out = nullptr;
        ASSERT_EQ(CipheredString_UserUnmarshal(r, &out), S_OK);
        EXPECT_EQ(std::u16string(out), std::u16string(c.text));
        EXPECT_EQ(r.Position(), b.size());
        CipheredString_UserFree(&out);
    }
}

TEST(CipheredString, BadInputsFail)
{
    HRESULT hr = S_OK;
    MarshalString(nullptr, 0, &hr);
    EXPECT_EQ(hr, RPC_X_NULL_REF_POINTER);

    std::vector<BYTE> good = MarshalString(u"secret", 0);
    const struct { const char* what; std::vector<BYTE> bytes; } cases[] = {
        {"length past the end", {32, 0, 0, 0, 1, 2}},
        {"odd length", {3, 0, 0, 0, 1, 2, 3}},
        {"zero length", {0, 0, 0, 0}},
        {"short", {16, 0}},
        {"no terminator", {16, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        WireReader r(c.bytes);
        LPOLESTR out = nullptr;
        EXPECT_EQ(CipheredString_UserUnmarshal(r, &out), RPC_X_BAD_STUB_DATA) << c.what;
        EXPECT_EQ(out, nullptr);
    }
}

TEST(CipheredId, EqualValuesEqualBytesAndStoredLength)
{
    std::vector<BYTE> a(20), b(20);
    WireWriter wa(a.data(), a.size()), wb(b.data(), b.size());
    ASSERT_EQ(CipheredId_UserMarshal(wa, 0x1122334455667788ull), S_OK);
    ASSERT_EQ(CipheredId_UserMarshal(wb, 0x1122334455667788ull), S_OK);
    EXPECT_EQ(a, b);
    // Offset 6 aligns to 8, then 4 bytes of length and 16 of cipher end at 28.
    EXPECT_EQ(CipheredId_UserSize(6), 28u);

    // Stored length 32: the value is the first 8 bytes, the next value 36 bytes on.
    std::vector<BYTE> long32(4 + 32 + 4, 0);
    long32[0] = 32;
    std::copy(a.begin() + 4, a.end(), long32.begin() + 4);
    long32[36] = 0x5A;
    WireReader r(long32);
    ULONGLONG v = 0;
    ASSERT_EQ(CipheredId_UserUnmarshal(r, &v), S_OK);
    EXPECT_EQ(v, 0x1122334455667788ull);
    EXPECT_EQ(r.GetU32(), 0x5Au);

    // The first buffer is complete but too short for an 8-byte value; the second announces 16
    // bytes and holds one.
    for (std::vector<BYTE> bad : {std::vector<BYTE>{4, 0, 0, 0, 1, 2, 3, 4}, std::vector<BYTE>{16, 0, 0, 0, 1}}) {
        WireReader rb(bad);
        EXPECT_EQ(CipheredId_UserUnmarshal(rb, &v), RPC_X_BAD_STUB_DATA);
    }
}

}   // namespace cipherwire_test
