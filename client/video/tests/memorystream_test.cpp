/*
 * Checks CMemoryStream, an IStream over a shared byte vector, through its COM interface.
 * StreamOver builds the stream and can hand the vector back, so a test sees what a write did to
 * the bytes themselves. Reads, writes and seeks share one position, which is why the order of
 * calls within a test matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "client/video/memorystream.h"
#include "platform/base/hresult.h"
#include "platform/com/comptr.h"

namespace {

ComPtr<IStream> StreamOver(std::vector<BYTE> bytes, std::shared_ptr<std::vector<BYTE>>* keep = nullptr)
{
    auto buffer = std::make_shared<std::vector<BYTE>>(std::move(bytes));
    if (keep)
        *keep = buffer;
    return ComPtr<IStream>(new CMemoryStream(buffer));
}

LARGE_INTEGER Li(std::int64_t v)
{
    LARGE_INTEGER li;
    li.QuadPart = v;
    return li;
}

ULONGLONG SeekTo(IStream* s, std::int64_t offset, DWORD origin)
{
    // Expects S_OK, so the bad origin further down is tried with Seek directly.
    ULARGE_INTEGER pos{};
    EXPECT_EQ(s->Seek(Li(offset), origin, &pos), S_OK);
    return pos.QuadPart;
}

}   // namespace

TEST(MemoryStream, ReadsUntilTheEndThenGivesFalseAndNothing)
{
    auto s = StreamOver({1, 2, 3, 4, 5});
    BYTE out[8] = {};
    ULONG read = 99;
    EXPECT_EQ(s->Read(out, 3, &read), S_OK);
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(s->Read(out, 8, &read), S_OK);   // the short rest is still S_OK
    EXPECT_EQ(read, 2u);
    // The second read goes on at position 3 and fills the output from its start, so the fourth
    // byte lands in out[0].
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(s->Read(out, 8, &read), S_FALSE);
    // The count still held 2 from the read before, so the 0 shows that it is written with S_FALSE
    // as well.
    EXPECT_EQ(read, 0u);
}

TEST(MemoryStream, WriteCutsAtThePositionAndFillsGapsWithZeros)
{
    std::shared_ptr<std::vector<BYTE>> buffer;
    auto s = StreamOver({9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, &buffer);
    const BYTE data[] = {1, 2, 3};
    ULONG written = 0;
    ASSERT_EQ(s->Write(data, 3, &written), S_OK);   // at position 0: exactly the written bytes
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(*buffer, (std::vector<BYTE>{1, 2, 3}));

    // The buffer holds 3 bytes and the position is 6: the write fills 3 to 5 with zeros and puts
    // its byte at 6, which makes 7 bytes.
    EXPECT_EQ(SeekTo(s.Get(), 6, STREAM_SEEK_SET), 6u);
    ASSERT_EQ(s->Write(data, 1, nullptr), S_OK);
    EXPECT_EQ(*buffer, (std::vector<BYTE>{1, 2, 3, 0, 0, 0, 1}));
}

TEST(MemoryStream, SeekFromEachOriginNeverBelowZero)
{
    auto s = StreamOver(std::vector<BYTE>(10));
    // The cases run in order on one stream, and those from the current position build on the case
    // before: 4, then 4 + 3 = 7, then 7 - 2 = 5. Seeking to 15 in a 10-byte stream is allowed.
    const struct {
        std::int64_t offset;
        DWORD origin;
        ULONGLONG expected;
    } cases[] = {
        {4, STREAM_SEEK_SET, 4},  {3, STREAM_SEEK_CUR, 7},   {-2, STREAM_SEEK_CUR, 5},
        {-50, STREAM_SEEK_CUR, 0}, // back past the start stays at 0 instead of wrapping
        {-3, STREAM_SEEK_END, 7}, {-30, STREAM_SEEK_END, 0}, {5, STREAM_SEEK_END, 15},
        {0x100000002LL, STREAM_SEEK_SET, 2},   // only the low 32 bits count
    };
    for (const auto& c : cases)
        EXPECT_EQ(SeekTo(s.Get(), c.offset, c.origin), c.expected) << c.offset << " from " << c.origin;
    EXPECT_EQ(s->Seek(Li(0), 7, nullptr), STG_E_INVALIDFUNCTION);
}

TEST(MemoryStream, WriteBeyondTheCapIsRefusedAndChangesNothing)
{
    std::shared_ptr<std::vector<BYTE>> buffer;
    auto s = StreamOver({1, 2}, &buffer);
    // The seek past the cap succeeds; it is the write that gets refused.
    SeekTo(s.Get(), 0xFFFFFF00LL, STREAM_SEEK_SET);
    const BYTE b = 7;
    // Starts at 5 to show that a refused write sets the count to 0.
    ULONG written = 5;
    EXPECT_EQ(s->Write(&b, 1, &written), STG_E_MEDIUMFULL);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(buffer->size(), 2u);
    SeekTo(s.Get(), CMemoryStream::kMaxBytes - 1, STREAM_SEEK_SET);
    EXPECT_EQ(s->Write(&b, 1, nullptr), S_OK);   // up to the cap itself is fine
    EXPECT_EQ(buffer->size(), CMemoryStream::kMaxBytes);
}

TEST(MemoryStream, StatNeedsTheNoNameFlag)
{
    auto s = StreamOver(std::vector<BYTE>(12));
    STATSTG st;
    // Filled with 0xAB, so the zeros and the null name checked below must come from Stat.
    std::memset(&st, 0xAB, sizeof st);
    EXPECT_EQ(s->Stat(&st, STATFLAG_DEFAULT), E_INVALIDARG);
    ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.type, STGTY_STREAM);
    EXPECT_EQ(st.cbSize.QuadPart, 12u);
    EXPECT_EQ(st.grfMode, 0u);
    EXPECT_EQ(st.mtime.dwLowDateTime, 0u);
    EXPECT_EQ(st.pwcsName, nullptr);
}

TEST(MemoryStream, InterfacesAndTheUnimplementedRest)
{
    auto s = StreamOver({});
    ComPtr<ISequentialStream> seq;
    EXPECT_EQ(s->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&seq)), S_OK);
    // Starts non-null to show that a failed query clears the pointer.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(s->QueryInterface(IID_IPersist, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    ULARGE_INTEGER u{};
    EXPECT_EQ(s->SetSize(u), E_NOTIMPL);
    EXPECT_EQ(s->CopyTo(nullptr, u, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(s->Commit(0), E_NOTIMPL);
    EXPECT_EQ(s->Revert(), E_NOTIMPL);
    EXPECT_EQ(s->LockRegion(u, u, 0), E_NOTIMPL);
    EXPECT_EQ(s->UnlockRegion(u, u, 0), E_NOTIMPL);
    IStream* clone = nullptr;
    EXPECT_EQ(s->Clone(&clone), E_NOTIMPL);
}
