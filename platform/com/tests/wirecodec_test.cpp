/*
 * Checks the wire codec by writing values and reading them back, by feeding the reader damaged
 * buffers, and by making the writer refuse bad input. A writer without a buffer first measures the
 * data, and its final position sizes the buffer for the real pass. The last test covers what the
 * interceptor and proxy lookups answer when there is nothing to find.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/rpcproxy.h"
#include "platform/com/taskmem.h"
#include "platform/com/wirecodec.h"

namespace wirecodec_test {

// Splits the words low byte first whatever the host order, so Le32({5}) is the bytes 5, 0, 0, 0.
std::vector<BYTE> Le32(std::initializer_list<DWORD> words)
{
    std::vector<BYTE> b;
    for (DWORD w : words)
        for (int i = 0; i < 4; ++i)
            b.push_back(BYTE(w >> (8 * i)));
    return b;
}

TEST(WireCodec, WritesAlignedLittleEndianAndReadsBack)
{
    // Both passes run this same sequence; the measured size holds only if the calls and their
    // order are identical.
    auto put = [](WireWriter& w) {
        w.PutU8(7);
        w.PutU32(0x11223344);
        w.PutU64(0x0102030405060708ull);
        w.PutUniqueString(nullptr);
        w.PutUniqueString(u"ab");
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(u"xyz");
        w.PutVariant(&v);
        VariantClear(&v);
    };
    WireWriter sizing;
    put(sizing);
    std::vector<BYTE> buf(sizing.Position());
    WireWriter w(buf.data(), buf.size());
    put(w);
    ASSERT_EQ(w.Error(), S_OK);
    ASSERT_EQ(w.Position(), buf.size());
    EXPECT_EQ(buf[4], 0x44);   // three bytes of padding after the byte
    EXPECT_EQ(buf[8], 0x08);   // the 8-byte value at offset 8

    WireReader r(buf);
    EXPECT_EQ(r.GetU8(), 7);
    EXPECT_EQ(r.GetU32(), 0x11223344u);
    EXPECT_EQ(r.GetU64(), 0x0102030405060708ull);
    EXPECT_EQ(r.GetUniqueString(), nullptr);
    LPOLESTR s = r.GetUniqueString();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::u16string(s), u"ab");
    // The reader hands over a string allocated with the task allocator, so the test frees it.
    CoTaskMemFree(s);
    VARIANT v;
    r.GetVariant(&v);
    EXPECT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(BstrView(v.bstrVal), u"xyz");
    VariantClear(&v);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Left(), 0u);
}

TEST(WireCodec, MalformedBuffersAreBadStubData)
{
    // The op field picks the reader call in the switch below. In the second row a nonzero pointer
    // marker is followed by a count of 40 but just four bytes of text.
    const struct { const char* what; std::vector<BYTE> bytes; int op; } cases[] = {
        {"short scalar", {1, 2}, 0},
        {"string count past the end", Le32({1, 40, 0x41}), 1},
        {"huge string count", Le32({1, 0xFFFFFFF0}), 1},
        {"string of count 0", Le32({1, 0}), 1},
        {"string without terminator", Le32({1, 2, 0x00420041}), 1},
        {"interface without a record", Le32({0x20000, 0}), 2},
        {"interface record past the end", Le32({0x20000, 100, 0x574F454D}), 2},
        {"interface bytes that are no record", Le32({0x20000, 8, 0x12345678, 0x9abcdef0}), 2},
        {"variant of an unknown type", Le32({0x7777}), 3},
        {"variant string past the end", Le32({VT_BSTR, 1, 50}), 3},
        {"count past the end", Le32({5}), 4},
    };
    for (const auto& c : cases) {
        WireReader r(c.bytes);
        switch (c.op) {
        case 0: r.GetU32(); break;
        case 1: EXPECT_EQ(r.GetUniqueString(), nullptr) << c.what; break;
        case 2: EXPECT_EQ(r.GetInterface(IID_IUnknown), nullptr) << c.what; break;
        case 3: {
            VARIANT v;
            r.GetVariant(&v);
            // A failed read must leave the variant empty, which is why nothing is cleared here.
            EXPECT_EQ(v.vt, VT_EMPTY) << c.what;
            break;
        }
        case 4: EXPECT_EQ(r.GetCount(1), 0u) << c.what; break;
        }
        // Checked for scalars too, whose returned value alone cannot show a failure.
        EXPECT_EQ(r.Error(), RPC_X_BAD_STUB_DATA) << c.what;
    }
}

TEST(WireCodec, WriterRefusesNullsAndOverruns)
{
    // The null is reported in the measuring pass, before a buffer exists.
    WireWriter sizing;
    sizing.PutString(nullptr);
    EXPECT_EQ(sizing.Error(), RPC_X_NULL_REF_POINTER);

    BYTE small[4];
    WireWriter w(small, sizeof small);
    // This fills bytes 0 to 3 exactly; the next word would start at offset 4, the end of the
    // buffer.
    w.PutU32(1);
    EXPECT_EQ(w.Error(), S_OK);
    w.PutU32(2);
    EXPECT_EQ(w.Error(), E_UNEXPECTED);
}

TEST(ProxyStubRuntime, NoInterceptorsAndUnregisteredInterfaces)
{
    // Starts non-null so that the check below proves the failing call overwrote it with null.
    void* pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoGetInterceptor(IID_IUnknown, nullptr, IIDOf<ICallInterceptor>(), &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    CLSID clsid;
    EXPECT_EQ(CoGetPSClsid(MakeGuid("{6C0B8E2A-1D3F-4B5A-9C7E-0F1A2B3C4D5E}"), &clsid), REGDB_E_IIDNOTREG);
    EXPECT_EQ(CoGetPSClsid(IID_IUnknown, nullptr), E_INVALIDARG);
}

}   // namespace wirecodec_test
