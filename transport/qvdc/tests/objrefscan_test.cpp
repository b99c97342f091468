/*
 * Tests ForEachOBJREF, which searches a buffer for "MEOW" records and hands them to a sink, and
 * ObjRefRecordSize, which works out how long a record is. The records are built by hand so that
 * each length field can be made right or wrong. CListingSink logs what it is given and starts
 * another scan inside custom data, so scans nest on one thread and run into the kMaxObjRefNesting
 * limit. Logged offsets are relative to the sink's base pointer, so the scanned buffer must not
 * move while a sink is in use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/rpcproxy.h"
#include "transport/qvdc/objrefscan.h"
#include "transport/qvdc/transportmessages.h"

namespace qvdc_objref_tests {

using namespace qvdc;

// Only the signature, flags and entry count are meaningful; the 0x11 filler cannot be mistaken for
// another signature. Two entries give 72 bytes.
std::vector<BYTE> StandardRecord(WORD entries)
{
    std::vector<BYTE> r(68 + 2 * entries, 0x11);
    std::memcpy(r.data(), "MEOW", 4);
    StoreLE32(r.data() + 4, 1);
    StoreLE16(r.data() + 64, entries);
    return r;
}

// The extension size at offset 40 stays 0 and the data size goes to offset 44, so 3 bytes of data
// make a record of 51.
std::vector<BYTE> CustomRecord(const std::vector<BYTE>& data)
{
    std::vector<BYTE> r(48, 0);
    std::memcpy(r.data(), "MEOW", 4);
    StoreLE32(r.data() + 4, 4);
    StoreLE32(r.data() + 44, static_cast<DWORD>(data.size()));
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

// Records each record's offset, flags and size; descends into custom data like the channel.
class CListingSink : public IMEOWSink {
public:
    explicit CListingSink(const BYTE* base) : m_base(base) {}
    HRESULT On_OBJREF(BYTE* record, DWORD size) override
    {
        const DWORD flags = LoadLE32(record + 4);
        // Logged before the flags are judged, so the record that ends a scan still appears in the
        // list.
        seen.push_back(std::to_string(record - m_base) + ":" + std::to_string(flags) + ":" + std::to_string(size));
        if (flags == 0 || flags == 3)
            return E_UNEXPECTED;
        if (flags == 4) {
            // The data begins after the 48-byte header. The nested scan runs inside the outer one
            // and counts towards the nesting limit.
            const HRESULT hr = ForEachOBJREF(record + 48, size - 48, this);
            // S_FALSE is the answer for an empty buffer; a custom record without data is no reason
            // to stop the outer scan.
            return hr == S_FALSE ? S_OK : hr;
        }
        return S_OK;
    }
    std::vector<std::string> seen;

private:
    const BYTE* m_base;
};

struct SScanCase {
    const char* name;
    std::vector<BYTE> buffer;
    HRESULT result;
    std::vector<std::string> seen;
};

std::vector<BYTE> Cat(std::initializer_list<std::vector<BYTE>> parts)
{
    std::vector<BYTE> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(ObjRefScan, FindsWholeRecordsOnly)
{
    const std::vector<BYTE> text = {'a', 'b', 'c'};
    const std::vector<BYTE> meow = {'M', 'E', 'O', 'W'};
    std::vector<BYTE> pastEnd = StandardRecord(4);
    // The count still says 4 entries, or 76 bytes, but only 75 are present.
    pastEnd.resize(pastEnd.size() - 1);
    std::vector<BYTE> flags0 = meow;
    flags0.resize(24, 0);
    std::vector<BYTE> flags3 = flags0;
    flags3[4] = 3;
    std::vector<BYTE> flags9 = flags0;
    flags9[4] = 9;
    // Entries read offset:flags:size. In the nested case the custom record starts after 3 letters
    // and has 48 + 70 = 118 bytes, so its inner record is at 3 + 48 = 51. Flags 0 and 3 arrive
    // with size 0, and the failure they cause hides any record after them.
    const SScanCase cases[] = {
        {"no reference", Cat({text, text}), S_OK, {}},
        {"MEOW in the last four bytes", Cat({text, meow}), S_OK, {}},
        {"a record past the end", Cat({text, pastEnd}), S_OK, {}},
        {"flags 0 end the scan", Cat({flags0, StandardRecord(1)}), E_UNEXPECTED, {"0:0:0"}},
        {"flags 3 end the scan", Cat({text, flags3}), E_UNEXPECTED, {"3:3:0"}},
        {"flags over 4 are stepped over", Cat({flags9, StandardRecord(0)}), S_OK, {"24:1:68"}},
        {"two records", Cat({StandardRecord(2), text, StandardRecord(0)}), S_OK, {"0:1:72", "75:1:68"}},
        {"a nested custom record", Cat({text, CustomRecord(StandardRecord(1))}), S_OK, {"3:4:118", "51:1:70"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The scan takes writable bytes, so each case works on a copy, and the sink's base must
        // point into that copy.
        std::vector<BYTE> buffer = c.buffer;
        CListingSink sink(buffer.data());
        EXPECT_EQ(c.result, ForEachOBJREF(buffer.data(), buffer.size(), &sink));
        EXPECT_EQ(c.seen, sink.seen);
    }
    CListingSink sink(nullptr);
    BYTE one = 0;
    // With length 0 the sink is not called, so its null base does not matter.
    EXPECT_EQ(S_FALSE, ForEachOBJREF(&one, 0, &sink));
}

// `levels` custom records, each inside the custom data of the one before, around a standard
// record: the form of a hostile reply that nests records until the receiver's stack ends.
std::vector<BYTE> NestedRecords(int levels)
{
    std::vector<BYTE> inner = StandardRecord(1);
    // Filled in place in one buffer, since wrapping with CustomRecord would copy all inner bytes
    // again at each level. Two levels take 70 + 96 = 166 bytes, with data sizes of 118 for the
    // outer and 70 for the inner record.
    const std::size_t total = inner.size() + std::size_t(levels) * 48;
    std::vector<BYTE> all(total, 0);
    std::memcpy(all.data() + total - inner.size(), inner.data(), inner.size());
    for (int i = levels - 1; i >= 0; --i) {
        BYTE* r = all.data() + std::size_t(i) * 48;
        std::memcpy(r, "MEOW", 4);
        StoreLE32(r + 4, 4);
        StoreLE32(r + 44, static_cast<DWORD>(total - std::size_t(i) * 48 - 48));
    }
    return all;
}

TEST(ObjRefScan, NestingIsBoundedWhicheverSinkDescends)
{
    // Up to the limit the sink sees each custom record plus the standard one in the middle. One
    // level more and the innermost custom record is still logged, but the scan of its data is
    // refused, so the standard record is not reached and the count stays the same.
    const struct {
        int levels;
        HRESULT result;
        std::size_t seen;
    } cases[] = {
        {1, S_OK, 2},
        {kMaxObjRefNesting, S_OK, std::size_t(kMaxObjRefNesting) + 1},
        // One more level asks for a scan past the bound: every level fails with it.
        {kMaxObjRefNesting + 1, RPC_X_BAD_STUB_DATA, std::size_t(kMaxObjRefNesting) + 1},
        // About 4.8 MB, under the transport's frame cap: ends without a frame per level.
        {100000, RPC_X_BAD_STUB_DATA, std::size_t(kMaxObjRefNesting) + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        std::vector<BYTE> buffer = NestedRecords(c.levels);
        CListingSink sink(buffer.data());
        EXPECT_EQ(c.result, ForEachOBJREF(buffer.data(), buffer.size(), &sink));
        EXPECT_EQ(c.seen, sink.seen.size());
        // The bound counts the scans running on this thread, so the next scan starts afresh.
        std::vector<BYTE> plain = StandardRecord(0);
        CListingSink after(plain.data());
        EXPECT_EQ(S_OK, ForEachOBJREF(plain.data(), plain.size(), &after));
    }
}

TEST(ObjRefScan, TheNestedFuzzSeedsReachTheBound)
{
    // The seeds must nest deeper than kMaxObjRefNesting; raising the limit beyond their depth
    // makes this test fail until they are rebuilt.
    for (const char* seed : {"objrefs/nested-past-bound.bin", "customobjref/nested-past-bound"}) {
        std::ifstream in(std::string(QVDC_FUZZ_SEEDS) + "/" + seed, std::ios::binary);
        ASSERT_TRUE(in) << seed;
        // The extra parentheses keep this from being parsed as a function declaration.
        std::vector<BYTE> buffer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CListingSink sink(buffer.data());
        EXPECT_EQ(RPC_X_BAD_STUB_DATA, ForEachOBJREF(buffer.data(), buffer.size(), &sink)) << seed;
    }
}

TEST(ObjRefScan, RecordSizesNeverReachPastTheBuffer)
{
    std::vector<BYTE> custom = CustomRecord({1, 2, 3});
    DWORD size = 0;
    ASSERT_TRUE(ObjRefRecordSize(custom.data(), custom.size(), &size));
    EXPECT_EQ(51u, size);
    // 48 + 3 + 0xFFFFFFF0 wraps to 35 in 32 bits, which would seem to fit into the 51 bytes
    // present.
    StoreLE32(custom.data() + 40, 0xFFFFFFF0u);  // cbExtension that wraps a 32-bit sum
    EXPECT_FALSE(ObjRefRecordSize(custom.data(), custom.size(), &size));
    std::vector<BYTE> standard = StandardRecord(3);
    // The entry count occupies offsets 64 and 65, so 65 bytes hold only half of it.
    EXPECT_FALSE(ObjRefRecordSize(standard.data(), 65, &size));  // wNumEntries not inside
    // Signature and flags alone need 8 bytes.
    EXPECT_FALSE(ObjRefRecordSize(standard.data(), 7, &size));
}

}  // namespace qvdc_objref_tests
