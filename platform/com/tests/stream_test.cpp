/*
 * Exercises the memory and file kinds of IStream, and a COM enumerator of IUnknown pointers,
 * through their interfaces. The three Check functions hold the behaviour both stream kinds share
 * and get a fresh stream from a factory: MemoryOf, or a lambda over FileStreamTest::FileOf. Where
 * the kinds differ, the caller passes the expected result in, as for a short read. Further tests
 * cover one kind alone: size limits, capacity and emptying for memory, open modes and failures for
 * files. The enumerator test counts live objects in a global to show that references balance.
 */
#include "platform/com/streams.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "platform/base/textconv.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/taskmem.h"
#include "testsupport/tempdir.h"

namespace {

LARGE_INTEGER Li(LONGLONG v)
{
    LARGE_INTEGER li;
    li.QuadPart = v;
    return li;
}

ULARGE_INTEGER Uli(ULONGLONG v)
{
    ULARGE_INTEGER li;
    li.QuadPart = v;
    return li;
}

// Returns the whole content wherever the stream stands, so checks may call it right after a write.
// It can move the position, so callers seek again before a step that depends on it. EXPECT is used
// because gtest's ASSERT macros need a function that returns void.
std::string ReadAll(IStream* s)
{
    std::vector<BYTE> bytes;
    EXPECT_EQ(ReadAllFromStream(s, bytes), S_OK);
    return std::string(bytes.begin(), bytes.end());
}

// A seek by zero from the current place reports the position without moving it.
ULONGLONG Position(IStream* s)
{
    ULARGE_INTEGER pos{};
    EXPECT_EQ(s->Seek(Li(0), STREAM_SEEK_CUR, &pos), S_OK);
    return pos.QuadPart;
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The behaviour both stream kinds share, run against a factory for each.
using StreamFactory = std::function<ComPtr<IStream>(const std::string& initial)>;

// The ASSERT lines return from this function only, not from the test that called it, so nothing
// that depends on their success should follow the call.
void CheckSeekEdges(const StreamFactory& make)
{
    ComPtr<IStream> s = make("0123456789");
    ULARGE_INTEGER pos{};
    // Offsets from the end are added to the size: 10 - 3 = 7, and the next step gives 7 - 2 = 5.
    ASSERT_EQ(s->Seek(Li(-3), STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 7u);
    ASSERT_EQ(s->Seek(Li(-2), STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 5u);

    // Bad origin and negative targets fail and leave the position.
    EXPECT_EQ(s->Seek(Li(0), 3, &pos), STG_E_INVALIDFUNCTION);
    // From position 5 this would land on -1.
    EXPECT_EQ(s->Seek(Li(-6), STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Seek(Li(-1), STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
    // The end is at 10, so adding the largest LONGLONG exceeds the signed 64-bit range.
    EXPECT_EQ(s->Seek(Li(std::numeric_limits<LONGLONG>::max()), STREAM_SEEK_END, nullptr), STG_E_INVALIDFUNCTION)
        << "an overflowing target is refused";
    EXPECT_EQ(Position(s), 5u);

    // Past the end is allowed; writing there fills the gap with zeros.
    ASSERT_EQ(s->Seek(Li(12), STREAM_SEEK_SET, nullptr), S_OK);
    ULONG written = 0;
    ASSERT_EQ(s->Write("AB", 2, &written), S_OK);
    EXPECT_EQ(written, 2u);
    // Ten digits, a gap at offsets 10 and 11, then two letters make 14 bytes. The length is
    // explicit because a string built from the bare literal would stop at the first zero byte.
    EXPECT_EQ(ReadAll(s), std::string("0123456789\0\0AB", 14));
}

// The parameter shortRead is the result expected when fewer bytes arrive than were asked for,
// which is where the two kinds differ: S_OK for memory, S_FALSE for files. The count must be right
// in both cases, so callers can rely on it rather than on the HRESULT.
void CheckReadWriteEdges(const StreamFactory& make, HRESULT shortRead)
{
    ComPtr<IStream> s = make("hello");
    char buf[16] = {};
    // Starts at a value no read here can produce, so a count that was not written would be
    // noticed.
    ULONG got = 99;
    ASSERT_EQ(s->Read(buf, 3, &got), S_OK);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::string(buf, 3), "hel");
    EXPECT_EQ(s->Read(buf, 10, &got), shortRead) << "fewer bytes than asked";
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::string(buf, 2), "lo");
    EXPECT_EQ(s->Read(buf, 4, &got), shortRead) << "at the end";
    EXPECT_EQ(got, 0u);
    // Asking for nothing is not a short read, even at the end, and the count pointer is optional.
    EXPECT_EQ(s->Read(buf, 0, nullptr), S_OK);
    // A null buffer is refused when bytes are asked for; the zero-length write below accepts one.
    EXPECT_EQ(s->Read(nullptr, 1, &got), STG_E_INVALIDPOINTER);
    EXPECT_EQ(s->Write(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(s->Write(nullptr, 0, nullptr), S_OK);

    // Overwrite in the middle, then shrink and grow.
    ASSERT_EQ(s->Seek(Li(1), STREAM_SEEK_SET, nullptr), S_OK);
    // Replaces the bytes at offsets 1 and 2 without inserting, so the length stays 5.
    ASSERT_EQ(s->Write("EL", 2, nullptr), S_OK);
    EXPECT_EQ(ReadAll(s), "hELlo");
    ASSERT_EQ(s->SetSize(Uli(2)), S_OK);
    EXPECT_EQ(ReadAll(s), "hE");
    // Growing back from 2 to 4 must give zeros, not the old "Ll" that was cut off.
    ASSERT_EQ(s->SetSize(Uli(4)), S_OK);
    EXPECT_EQ(ReadAll(s), std::string("hE\0\0", 4));

    STATSTG st{};
    ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.type, DWORD(STGTY_STREAM));
    EXPECT_EQ(st.cbSize.QuadPart, 4u);
    // STATFLAG_NONAME means no name is allocated, so there is nothing to free here.
    EXPECT_EQ(st.pwcsName, nullptr);
    EXPECT_EQ(s->Stat(nullptr, STATFLAG_NONAME), STG_E_INVALIDPOINTER);
    EXPECT_EQ(s->Stat(&st, 8), STG_E_INVALIDFLAG);
}

// Checks that a clone has its own position but shares the bytes, and that CopyTo reads from the
// source's current position and moves it on.
void CheckCloneAndCopyTo(const StreamFactory& make)
{
    ComPtr<IStream> s = make("abcdef");
    ASSERT_EQ(s->Seek(Li(2), STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<IStream> clone;
    ASSERT_EQ(s->Clone(&clone), S_OK);
    EXPECT_EQ(Position(clone), 2u) << "a clone starts at the original's position";
    char c = 0;
    ASSERT_EQ(clone->Read(&c, 1, nullptr), S_OK);
    EXPECT_EQ(c, 'c');
    EXPECT_EQ(Position(s), 2u) << "positions are independent";
    // The one-byte read took the clone from 2 to 3, so X replaces the 'd'.
    ASSERT_EQ(clone->Write("X", 1, nullptr), S_OK);
    EXPECT_EQ(ReadAll(s), "abcXef") << "the bytes are shared";

    ComPtr<IStream> target;
    ASSERT_EQ(CreateMemoryStream(&target), S_OK);
    ASSERT_EQ(s->Seek(Li(1), STREAM_SEEK_SET, nullptr), S_OK);
    ULARGE_INTEGER read{}, written{};
    // Copies "bcX" from offset 1 and leaves the source at 4. The second copy then finds just "ef"
    // and, since the target's position has moved on too, appends it to give "bcXef".
    ASSERT_EQ(s->CopyTo(target, Uli(3), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 3u);
    EXPECT_EQ(written.QuadPart, 3u);
    EXPECT_EQ(Position(s), 4u);
    ASSERT_EQ(s->CopyTo(target, Uli(100), &read, &written), S_OK) << "more than remain copies the rest";
    EXPECT_EQ(read.QuadPart, 2u);
    EXPECT_EQ(ReadAll(target), "bcXef");
    EXPECT_EQ(s->CopyTo(nullptr, Uli(1), nullptr, nullptr), STG_E_INVALIDPOINTER);
}

ComPtr<IStream> MemoryOf(const std::string& initial)
{
    ComPtr<IStream> s;
    EXPECT_EQ(CreateMemoryStreamOnBytes(initial.data(), initial.size(), &s), S_OK);
    return s;
}

// Makes each stream over a new file in the fixture's temporary folder. The counter gives the files
// distinct names (s0.bin, s1.bin), so a test can ask for several streams.
class FileStreamTest : public ::testing::Test {
protected:
    ComPtr<IStream> FileOf(const std::string& initial)
    {
        const std::string path = m_dir.File("s" + std::to_string(m_count++) + ".bin");
        // The temporary ofstream is destroyed at the end of this statement, so the bytes are
        // flushed and the file closed before the stream opens it.
        std::ofstream(path, std::ios::binary) << initial;
        ComPtr<IStream> s;
        EXPECT_EQ(CreateFileStream(path, STGM_READWRITE, &s), S_OK);
        return s;
    }
    StreamFactory Factory()
    {
        // The lambda captures the fixture by pointer and must not outlive the test.
        return [this](const std::string& initial) { return FileOf(initial); };
    }
    TempDir m_dir;
    int m_count = 0;
};

}   // namespace

TEST(MemoryStream, SeekEdges) { CheckSeekEdges(MemoryOf); }
TEST(MemoryStream, ReadReturnsOkWithFewerBytesAtTheEnd) { CheckReadWriteEdges(MemoryOf, S_OK); }
TEST(MemoryStream, CloneSharesBytesAndCopyToAdvances) { CheckCloneAndCopyTo(MemoryOf); }

TEST(MemoryStream, StartsEmptyAndRefusesPositionsBeyond32Bits)
{
    ComPtr<IStream> s;
    ASSERT_EQ(CreateMemoryStream(&s), S_OK);
    EXPECT_EQ(ReadAll(s), "");
    // This is 2^32, the first value that does not fit in 32 bits. Seek and SetSize refuse it with
    // different codes.
    EXPECT_EQ(s->Seek(Li(0x100000000LL), STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->SetSize(Uli(0x100000000ULL)), STG_E_MEDIUMFULL);
    EXPECT_EQ(s->LockRegion(Uli(0), Uli(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
    ComPtr<ISequentialStream> seq;
    EXPECT_EQ(s.QueryInterface(&seq), S_OK);
    EXPECT_EQ(CreateMemoryStream(nullptr), E_POINTER);
    ComPtr<IStream> none;
    EXPECT_EQ(CreateMemoryStreamOnBytes(nullptr, 3, &none), E_INVALIDARG);
}

TEST(MemoryStream, ManySmallWritesOverwritesAndGapsKeepTheBytesInPlace)
{
    // The writes total 13890 bytes, so capacities 0 and 5 must grow while 1 << 20 has room to
    // spare. The last capacity lies beyond 32 bits, yet creation must still succeed: the capacity
    // must not affect the content or the result.
    for (SIZE_T capacity : {SIZE_T(0), SIZE_T(5), SIZE_T(1) << 20, SIZE_T(0x100000000ULL)}) {
        SCOPED_TRACE(capacity);
        ComPtr<IStream> s;
        ASSERT_EQ(CreateMemoryStreamWithCapacity(capacity, &s), S_OK);
        EXPECT_EQ(ReadAll(s), "");
        // Receives the same edits as the stream, so the final comparison covers every write,
        // overwrite and gap.
        std::string expected;
        for (int i = 0; i < 3000; ++i) {
            const std::string piece = std::to_string(i) + ",";
            ULONG written = 0;
            ASSERT_EQ(s->Write(piece.data(), ULONG(piece.size()), &written), S_OK);
            EXPECT_EQ(written, piece.size());
            expected += piece;
        }
        // Across the end: three bytes overwritten, two appended.
        ASSERT_EQ(s->Seek(Li(LONGLONG(expected.size()) - 3), STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(s->Write("ABCDE", 5, nullptr), S_OK);
        expected.replace(expected.size() - 3, 3, "ABCDE");
        // Inside: nothing appended.
        ASSERT_EQ(s->Seek(Li(2), STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(s->Write("xy", 2, nullptr), S_OK);
        expected.replace(2, 2, "xy");
        // Beyond the end: a zero-filled gap.
        ASSERT_EQ(s->Seek(Li(LONGLONG(expected.size()) + 4), STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(s->Write("z", 1, nullptr), S_OK);
        expected += std::string(4, '\0') + "z";
        EXPECT_EQ(ReadAll(s), expected);
    }
    EXPECT_EQ(CreateMemoryStreamWithCapacity(16, nullptr), E_POINTER);
}

TEST(MemoryStream, TakeAllMovesTheBytesAndLeavesTheStreamEmpty)
{
    const std::string text(50000, 'q');
    ComPtr<IStream> s = MemoryOf(text);
    ComPtr<IStream> clone;
    ASSERT_EQ(s->Clone(&clone), S_OK);
    // Starts with content to show that the result replaces it instead of being appended.
    std::vector<BYTE> bytes{1, 2, 3};
    ASSERT_EQ(TakeAllFromStream(s, bytes), S_OK);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    ULARGE_INTEGER at{};
    ASSERT_EQ(s->Seek(Li(0), STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 0u);
    EXPECT_EQ(ReadAll(s), "");
    EXPECT_EQ(ReadAll(clone), "") << "clones share the bytes";
    // The emptied stream stays usable, and the clone still sees the same storage after the bytes
    // were moved out.
    ASSERT_EQ(s->Write("new", 3, nullptr), S_OK);
    EXPECT_EQ(ReadAll(clone), "new");
    EXPECT_EQ(TakeAllFromStream(nullptr, bytes), E_POINTER);
}

TEST_F(FileStreamTest, ReadAllAndTakeAllReadAFileFromTheStartInOneBuffer)
{
    std::string text;
    for (int i = 0; text.size() < 70000; ++i)
        text += std::to_string(i) + " ";
    for (bool take : {false, true}) {
        ComPtr<IStream> s = FileOf(text);
        // Both calls must ignore this position and return the text from offset 0.
        ASSERT_EQ(s->Seek(Li(123), STREAM_SEEK_SET, nullptr), S_OK);
        std::vector<BYTE> bytes{9};
        ASSERT_EQ(take ? TakeAllFromStream(s, bytes) : ReadAllFromStream(s, bytes), S_OK);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
        ULARGE_INTEGER at{};
        ASSERT_EQ(s->Seek(Li(0), STREAM_SEEK_CUR, &at), S_OK);
        EXPECT_EQ(at.QuadPart, text.size()) << "a file stream is read, not emptied";
    }
}

TEST_F(FileStreamTest, SeekEdges) { CheckSeekEdges(Factory()); }
TEST_F(FileStreamTest, ReadReturnsFalseWhenShort) { CheckReadWriteEdges(Factory(), S_FALSE); }
TEST_F(FileStreamTest, CloneSharesTheFileAndCopyToAdvances) { CheckCloneAndCopyTo(Factory()); }

// The order matters: the path must not exist for the first open to fail, STGM_CREATE then makes
// the file, and the later opens read what was written to it.
TEST_F(FileStreamTest, ModesAndOpenFailures)
{
    const std::string path = m_dir.File("new.txt");
    ComPtr<IStream> s;
    EXPECT_EQ(CreateFileStream(path, STGM_READ, &s), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(CreateFileStream(m_dir.File("no/such/file"), STGM_READ, &s), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(CreateFileStream(m_dir.Path(), STGM_READ, &s), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) << "a folder";
    EXPECT_EQ(CreateFileStream(path, STGM_READ | STGM_CREATE, &s), STG_E_INVALIDFLAG);
    // The access modes are 0 for read, 1 for write and 2 for both, so 3 names none of them.
    EXPECT_EQ(CreateFileStream(path, 3, &s), STG_E_INVALIDFLAG);
    EXPECT_EQ(CreateFileStream(std::string_view(), STGM_READ, &s), E_INVALIDARG);

    // A FIFO must neither block the open nor be taken as a file.
    const std::string fifo = m_dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(CreateFileStream(fifo, STGM_READ, &s), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));

    ASSERT_EQ(CreateFileStream(path, STGM_WRITE | STGM_CREATE, &s), S_OK);
    ASSERT_EQ(s->Write("data", 4, nullptr), S_OK);
    char c;
    EXPECT_EQ(s->Read(&c, 1, nullptr), STG_E_ACCESSDENIED);
    s.Release();
    EXPECT_EQ(FileText(path), "data");

    // Opens the same file through a UTF-16 path, this time read-only, so both Write and SetSize
    // must be refused.
    ASSERT_EQ(CreateFileStream(Utf8ToUtf16(path), STGM_READ, &s), S_OK);
    EXPECT_EQ(s->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
    EXPECT_EQ(s->SetSize(Uli(0)), STG_E_ACCESSDENIED);
    EXPECT_EQ(ReadAll(s), "data");

    STATSTG st{};
    ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
    ASSERT_NE(st.pwcsName, nullptr);
    // The name is the last path component, not the full path, and the caller frees it with
    // CoTaskMemFree.
    EXPECT_EQ(std::u16string_view(st.pwcsName), u"new.txt");
    EXPECT_EQ(st.cbSize.QuadPart, 4u);
    EXPECT_NE(st.mtime.dwHighDateTime, 0u);
    CoTaskMemFree(st.pwcsName);

    // STGM_CREATE truncates an existing file.
    s.Release();
    ASSERT_EQ(CreateFileStream(path, STGM_READWRITE | STGM_CREATE, &s), S_OK);
    EXPECT_EQ(ReadAll(s), "");
}

namespace {

// Number of live Item objects; it returns to zero once the last reference to each has been
// released.
int g_items = 0;

struct Item : ComObjectRoot, IUnknown {
    BEGIN_COM_MAP(Item)
        COM_INTERFACE_ENTRY(IUnknown)
    END_COM_MAP()
    Item() { ++g_items; }
    ~Item() { --g_items; }
};

}   // namespace

TEST(EnumUnknownTest, NextPastTheEndGivesFalseWithTheCount)
{
    std::vector<ComPtr<IUnknown>> objects(3);
    for (auto& o : objects) {
        ComObject<Item>* p = nullptr;
        ASSERT_EQ(CreateComObject(&p), S_OK);
        o.Attach(p);
    }
    ComPtr<IEnumUnknown> e;
    ASSERT_EQ(CreateEnumUnknown({objects[0], objects[1], objects[2]}, &e), S_OK);
    // Drops the test's own references, leaving the enumerator's as the ones that keep the items
    // alive.
    objects.clear();
    EXPECT_EQ(g_items, 3) << "the enumerator holds its items";

    IUnknown* got[5] = {};
    ULONG fetched = 0;
    ASSERT_EQ(e->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    ComPtr<IEnumUnknown> clone;
    // Taken after two items were fetched, so the clone's next item is the third, whatever the
    // original does afterwards.
    ASSERT_EQ(e->Clone(&clone), S_OK);
    EXPECT_EQ(e->Next(5, got + 2, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    // The count pointer may be null for a single item, because the HRESULT already tells whether
    // it was delivered.
    EXPECT_EQ(e->Next(1, got + 3, nullptr), S_FALSE) << "nothing left";
    EXPECT_EQ(e->Next(2, got + 3, nullptr), E_INVALIDARG) << "a count is needed for more than one";

    IUnknown* fromClone = nullptr;
    ASSERT_EQ(clone->Next(1, &fromClone, nullptr), S_OK);
    EXPECT_EQ(fromClone, got[2]) << "the clone continues from the original's position";
    // Next hands out a reference the caller must release, even when another pointer to the same
    // object is held.
    fromClone->Release();

    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Skip(2), S_OK);
    // One item is left after the first Skip, so this runs to the end and the following Next
    // fetches nothing.
    EXPECT_EQ(e->Skip(2), S_FALSE);
    EXPECT_EQ(e->Next(1, got + 3, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    // Three items were fetched through the original enumerator. The count reaches zero only if
    // these, both enumerators and the clone's item are all released.
    for (int i = 0; i < 3; ++i)
        got[i]->Release();
    e.Release();
    clone.Release();
    EXPECT_EQ(g_items, 0);
}
