/*
 * Tests storages kept in memory, in a file and in a byte image. The memory tests drive IStorage,
 * IStream and IEnumSTATSTG directly, while the file tests write a settings tree, commit or release
 * it, and open the file again to compare. Damage is made in two ways: by altering a file the
 * library wrote, and by assembling an image byte by byte with a matching checksum, which takes the
 * reader past the checksum to its structural checks. WriteSettingsTree and CheckSettingsTree
 * describe the same tree and have to change together.
 */
#include "platform/com/storage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/propbag.h"
#include "platform/com/taskmem.h"
#include "testsupport/tempdir.h"

namespace {

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;   // 0x1012
// Has no STGM_CREATE, so creating an element with this mode fails when the name is taken, where
// kCreate would replace the element.
constexpr DWORD kOpen = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;                   // 0x12
constexpr DWORD kOpenRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

// A file that cannot be opened gives an empty vector and no error.
std::vector<BYTE> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is closed on return, so the file can be opened again right after the call.
void WriteFileBytes(const std::string& path, const std::vector<BYTE>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Lists the elements in enumeration order and marks storages with a trailing slash, so one
// comparison covers names, kinds and order. Uses EXPECT because ASSERT cannot be used in a
// function that returns a value; the test of e in the loop covers a failed EnumElements.
std::vector<std::u16string> Names(IStorage* stg)
{
    std::vector<std::u16string> names;
    ComPtr<IEnumSTATSTG> e;
    EXPECT_EQ(stg->EnumElements(0, nullptr, 0, &e), S_OK);
    STATSTG st{};
    while (e && e->Next(1, &st, nullptr) == S_OK) {
        names.emplace_back(WideView(st.pwcsName));
        names.back() += st.type == STGTY_STORAGE ? u"/" : u"";
        // Next allocates a name for each element, and the caller has to free it once it is copied.
        CoTaskMemFree(st.pwcsName);
    }
    return names;
}

// Gives the storage a Node stream holding three properties, replacing an earlier Node because
// kCreate is used. A failed ASSERT leaves only this function, and the calling test goes on.
void WriteNode(IStorage* stg, const char16_t* name, CComVariant value, const char16_t* subnodes)
{
    ComPtr<IStream> node;
    ASSERT_EQ(stg->CreateStream(u"Node", kCreate, 0, 0, &node), S_OK);
    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(node->QueryInterface(&bag), S_OK);
    CComVariant n(name), s(subnodes);
    ASSERT_EQ(bag->Write(u"Name", &n), S_OK);
    ASSERT_EQ(bag->Write(u"Value", &value), S_OK);
    ASSERT_EQ(bag->Write(u"Subnodes", &s), S_OK);
}

// A failure comes back as an empty variant, which the callers' type checks then reject. Reading
// into an empty variant also keeps the stored type, so a number saved with the wrong type is
// noticed.
CComVariant ReadProperty(IStorage* stg, const char16_t* property)
{
    CComVariant v;
    ComPtr<IStream> node;
    if (FAILED(stg->OpenStream(u"Node", nullptr, kOpenRead, 0, &node)))
        return v;
    ComPtr<IPropertyBag> bag;
    if (SUCCEEDED(node->QueryInterface(&bag)))
        (void)bag->Read(property, &v, nullptr);
    return v;
}

// At 33 characters this is longer than the 31 that classic compound files allow for an element
// name, so the tree also covers long names.
const std::u16string kRangeName = u"192.168.1.1-192.168.1.255|subnode";

// The tree the search settings make: a root with a value, a child with a long name, and a
// grandchild with a number.
void WriteSettingsTree(IStorage* root)
{
    // A child's storage is called after the child with |subnode added, while Subnodes lists the
    // plain names, each ended by a semicolon. The two are written separately and have to be kept
    // in step.
    WriteNode(root, u"", CComVariant(), u"NetworkOptions;");
    ComPtr<IStorage> options;
    ASSERT_EQ(root->CreateStorage(u"NetworkOptions|subnode", kCreate, 0, 0, &options), S_OK);
    WriteNode(options, u"NetworkOptions", CComVariant(), u"IPList;ConnectionPort;");
    ComPtr<IStorage> list, port, range;
    // IPList is created before ConnectionPort, yet the checker expects ConnectionPort first, so
    // listing in creation order would be noticed.
    ASSERT_EQ(options->CreateStorage(u"IPList|subnode", kCreate, 0, 0, &list), S_OK);
    WriteNode(list, u"IPList", CComVariant(), u"192.168.1.1-192.168.1.255;");
    ASSERT_EQ(list->CreateStorage(kRangeName.c_str(), kCreate, 0, 0, &range), S_OK);
    CComVariant begin;
    begin.vt = VT_UI4;
    begin.ulVal = 0xC0A80101;
    WriteNode(range, u"192.168.1.1-192.168.1.255", begin, u"");
    ASSERT_EQ(options->CreateStorage(u"ConnectionPort|subnode", kCreate, 0, 0, &port), S_OK);
    CComVariant portValue;
    portValue.vt = VT_UI4;
    portValue.ulVal = 3107;
    WriteNode(port, u"ConnectionPort", portValue, u"");
}

// Checks the tree; returns a text naming the first difference, empty when all is there.
std::string CheckSettingsTree(IStorage* root)
{
    // The temporary variant owns the text and lives until the end of this expression. Keeping the
    // view in a variable would leave it pointing at freed memory.
    if (BstrView(ReadProperty(root, u"Subnodes").bstrVal) != u"NetworkOptions;")
        return "root Subnodes";
    ComPtr<IStorage> options, list, range, port;
    if (FAILED(root->OpenStorage(u"NetworkOptions|subnode", nullptr, kOpenRead, nullptr, 0, &options)))
        return "NetworkOptions";
    // Compares the whole list, so an extra element fails as well as a missing one.
    if (Names(options) != std::vector<std::u16string>{u"ConnectionPort|subnode/", u"IPList|subnode/", u"Node"})
        return "NetworkOptions elements";
    if (FAILED(options->OpenStorage(u"IPList|subnode", nullptr, kOpenRead, nullptr, 0, &list)) ||
        FAILED(list->OpenStorage(kRangeName.c_str(), nullptr, kOpenRead, nullptr, 0, &range)))
        return "range";
    const CComVariant begin = ReadProperty(range, u"Value");
    if (begin.vt != VT_UI4 || begin.ulVal != 0xC0A80101)
        return "range Value";
    if (FAILED(options->OpenStorage(u"ConnectionPort|subnode", nullptr, kOpenRead, nullptr, 0, &port)))
        return "ConnectionPort";
    const CComVariant p = ReadProperty(port, u"Value");
    if (p.vt != VT_UI4 || p.ulVal != 3107)
        return "port Value";
    if (BstrView(ReadProperty(port, u"Name").bstrVal) != u"ConnectionPort")
        return "port Name";
    return "";
}

// --- building file images by hand, for the reader's checks --------------------------

DWORD Crc32(const std::vector<BYTE>& b)
{
    // The common reflected CRC-32, worked out bit by bit without a table. Empty input gives 0,
    // because the start value and the final inversion cancel out.
    DWORD c = 0xFFFFFFFFu;
    for (BYTE byte : b) {
        c ^= byte;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// Appends the low n bytes of v, lowest first, and drops the rest: Le(b, 0x0102, 2) adds 02 and
// then 01. n may be at most 8, or the shift would exceed the width of v.
void Le(std::vector<BYTE>& b, ULONGLONG v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(BYTE(v >> (8 * i)));
}

// Writes one element: type byte, name length in UTF-16 units, name and two eight-byte fields. A
// storage goes on with its class id, a four-byte field, the child count and the children; a stream
// goes on with its data length and data. Children passed for a stream, or data passed for a
// storage, are ignored.
std::vector<BYTE> Element(bool storage, std::u16string_view name, const std::vector<std::vector<BYTE>>& children,
                          const std::vector<BYTE>& data = {}, DWORD countOverride = DWORD(-1))
{
    std::vector<BYTE> b;
    b.push_back(storage ? 1 : 2);
    Le(b, name.size(), 2);
    for (char16_t c : name)
        Le(b, c, 2);
    Le(b, 0, 8);
    Le(b, 0, 8);
    if (storage) {
        b.insert(b.end(), 16, 0);   // class id
        Le(b, 0, 4);
        // The override makes the count disagree with the children that follow. DWORD(-1) means no
        // override, so it cannot itself be used as a false count.
        Le(b, countOverride != DWORD(-1) ? countOverride : children.size(), 4);
        for (const auto& c : children)
            b.insert(b.end(), c.begin(), c.end());
    } else {
        Le(b, data.size(), 8);
        b.insert(b.end(), data.begin(), data.end());
    }
    return b;
}

std::vector<BYTE> Image(const std::vector<BYTE>& body)
{
    // Puts a 20-byte header before the body: eight signature bytes, a four-byte version and an
    // eight-byte body length. The checksum after the body covers the body alone, and is computed
    // from the bytes given, so a body damaged beforehand still gets a matching one.
    std::vector<BYTE> b = {'Q', 'V', 'S', 'T', 'O', 'R', 'E', 0x1A};
    Le(b, 1, 4);
    Le(b, body.size(), 8);
    b.insert(b.end(), body.begin(), body.end());
    Le(b, Crc32(body), 4);
    return b;
}

// Builds from the inside out. levels counts the storages between the unnamed root and the leaf:
// Nested(2) is root, s, s, leaf.
std::vector<BYTE> Nested(int levels)
{
    std::vector<BYTE> e = Element(false, u"leaf", {}, {1, 2, 3});
    for (int i = 0; i < levels; ++i)
        e = Element(true, u"s", {e});
    return Element(true, u"", {e});
}

}   // namespace

TEST(MemoryStorage, NestedElementsStreamsAndEnumeration)
{
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateMemoryStorage(&root), S_OK);
    WriteSettingsTree(root);
    EXPECT_EQ(CheckSettingsTree(root), "");
    EXPECT_EQ(Names(root), (std::vector<std::u16string>{u"NetworkOptions|subnode/", u"Node"}));

    ComPtr<IStream> node;
    // Stat reports the mode this object was opened with. With STATFLAG_DEFAULT it also allocates
    // the name, which is freed below.
    ASSERT_EQ(root->OpenStream(u"Node", nullptr, kOpen, 0, &node), S_OK);
    STATSTG st{};
    ASSERT_EQ(node->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(WideView(st.pwcsName), u"Node");
    EXPECT_EQ(st.type, DWORD(STGTY_STREAM));
    EXPECT_GT(st.cbSize.QuadPart, 0u);
    EXPECT_EQ(st.grfMode, kOpen);
    CoTaskMemFree(st.pwcsName);

    // Streams are plain streams too; two objects on one stream see each other's bytes.
    ComPtr<IStream> raw, other;
    ASSERT_EQ(root->CreateStream(u"raw", kCreate, 0, 0, &raw), S_OK);
    ASSERT_EQ(raw->Write("hello", 5, nullptr), S_OK);
    // raw is still open here, so STGM_SHARE_EXCLUSIVE does not stop a second object on the same
    // stream. The new object reads from the start, although raw stands after its five bytes.
    ASSERT_EQ(root->OpenStream(u"raw", nullptr, kOpenRead, 0, &other), S_OK);
    char buf[8] = {};
    ULONG got = 0;
    // Asks for eight bytes where five exist. A short read still returns S_OK, so the count in got
    // says how much of the buffer is valid.
    ASSERT_EQ(other->Read(buf, sizeof buf, &got), S_OK);
    EXPECT_EQ(std::string(buf, got), "hello");
    EXPECT_EQ(other->Write("x", 1, nullptr), STG_E_ACCESSDENIED);

    // The element list is a snapshot; a clone goes on from where its source stood.
    ComPtr<IEnumSTATSTG> e;
    // Taken before raw is destroyed, so raw is still expected in the list further down.
    ASSERT_EQ(root->EnumElements(0, nullptr, 0, &e), S_OK);
    ASSERT_EQ(root->DestroyElement(u"raw"), S_OK);
    STATSTG items[4]{};
    ULONG fetched = 0;
    // The fetched count may be left out only when one element is asked for. The refused call must
    // not move the position, since the next one expects the first element.
    EXPECT_EQ(e->Next(2, items, nullptr), STG_E_INVALIDPOINTER);
    ASSERT_EQ(e->Next(1, items, &fetched), S_OK);
    EXPECT_EQ(WideView(items[0].pwcsName), u"NetworkOptions|subnode");
    EXPECT_EQ(items[0].type, DWORD(STGTY_STORAGE));
    CoTaskMemFree(items[0].pwcsName);
    ComPtr<IEnumSTATSTG> clone;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    // The clone starts after the first of three elements, so asking for four gives the two that
    // remain and S_FALSE.
    ASSERT_EQ(clone->Next(4, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(WideView(items[0].pwcsName), u"Node");
    EXPECT_EQ(WideView(items[1].pwcsName), u"raw");
    EXPECT_EQ(items[1].cbSize.QuadPart, 5u);
    CoTaskMemFree(items[0].pwcsName);
    CoTaskMemFree(items[1].pwcsName);
    // Reading from the clone does not move its source, which still has two elements ahead, so
    // skipping three falls short.
    EXPECT_EQ(e->Skip(3), S_FALSE);
}

TEST(MemoryStorage, ElementErrors)
{
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateMemoryStorage(&root), S_OK);
    ComPtr<IStorage> sub;
    ComPtr<IStream> stm;
    ASSERT_EQ(root->CreateStorage(u"sub", kCreate, 0, 0, &sub), S_OK);
    ASSERT_EQ(root->CreateStream(u"stm", kCreate, 0, 0, &stm), S_OK);
    const std::u16string longest(kStorageMaxNameLength, u'n');
    const std::u16string tooLong(kStorageMaxNameLength + 1, u'n');

    // Raw pointers that start null, so the checks after the failing calls show that none of them
    // handed out an object.
    IStorage* s = nullptr;
    IStream* t = nullptr;
    EXPECT_EQ(root->CreateStorage(u"sub", kOpen, 0, 0, &s), STG_E_FILEALREADYEXISTS) << "no STGM_CREATE";
    EXPECT_EQ(root->CreateStorage(u"", kCreate, 0, 0, &s), STG_E_INVALIDNAME);
    EXPECT_EQ(root->CreateStorage(tooLong.c_str(), kCreate, 0, 0, &s), STG_E_INVALIDNAME);
    EXPECT_EQ(root->CreateStorage(nullptr, kCreate, 0, 0, &s), STG_E_INVALIDPOINTER);
    EXPECT_EQ(root->CreateStorage(u"x", kCreate, 0, 0, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(root->CreateStorage(u"x", kCreate, 1, 0, &s), STG_E_INVALIDPARAMETER);
    // The access part of a mode is 0, 1 or 2 for read, write and read-write, so 3 names no access
    // at all.
    EXPECT_EQ(root->CreateStorage(u"x", STGM_CREATE | 3, 0, 0, &s), STG_E_INVALIDFLAG);
    EXPECT_EQ(root->OpenStorage(u"missing", nullptr, kOpen, nullptr, 0, &s), STG_E_FILENOTFOUND);
    // An element of the other kind is reported as not found, just like a missing one.
    EXPECT_EQ(root->OpenStorage(u"stm", nullptr, kOpen, nullptr, 0, &s), STG_E_FILENOTFOUND) << "a stream";
    EXPECT_EQ(root->OpenStream(u"sub", nullptr, kOpen, 0, &t), STG_E_FILENOTFOUND) << "a storage";
    EXPECT_EQ(root->CopyTo(0, nullptr, nullptr, sub), STG_E_UNIMPLEMENTEDFUNCTION);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(t, nullptr);
    ComPtr<IStorage> longOne;
    // The longest allowed name passes and one character more was refused above, which fixes the
    // limit from both sides.
    EXPECT_EQ(root->CreateStorage(longest.c_str(), kCreate, 0, 0, &longOne), S_OK);

    // Storages and streams share one set of names, so a storage cannot take the name of a stream.
    EXPECT_EQ(root->RenameElement(u"sub", u"stm"), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(root->RenameElement(u"missing", u"x"), STG_E_FILENOTFOUND);
    ASSERT_EQ(root->RenameElement(u"sub", u"renamed"), S_OK);
    ComPtr<IStorage> renamed;
    EXPECT_EQ(root->OpenStorage(u"renamed", nullptr, kOpen, nullptr, 0, &renamed), S_OK);
    EXPECT_EQ(root->DestroyElement(u"missing"), STG_E_FILENOTFOUND);

    // An object whose element is destroyed under it stops working instead of writing
    // into nothing; STGM_CREATE replaces an element the same way.
    ASSERT_EQ(root->DestroyElement(u"stm"), S_OK);
    EXPECT_EQ(stm->Write("x", 1, nullptr), STG_E_REVERTED);
    // sub was opened before the rename and stays tied to its element under the new name, so
    // replacing renamed cuts sub off. The new storage comes back in a raw pointer and has to be
    // released by hand.
    ASSERT_EQ(root->CreateStorage(u"renamed", kCreate, 0, 0, &s), S_OK);
    s->Release();
    EXPECT_EQ(sub->CreateStream(u"y", kCreate, 0, 0, &t), STG_E_REVERTED);
    EXPECT_EQ(Names(root), (std::vector<std::u16string>{longest + u"/", u"renamed/"}));
}

TEST(MemoryStorage, NestingStopsAtTheLimit)
{
    ComPtr<IStorage> level;
    ASSERT_EQ(StgCreateMemoryStorage(&level), S_OK);
    // The root is not counted: depth 1 is its first child, and the loop ends inside a storage at
    // kStorageMaxDepth.
    for (ULONG depth = 1; depth <= kStorageMaxDepth; ++depth) {
        ComPtr<IStorage> next;
        ASSERT_EQ(level->CreateStorage(u"s", kCreate, 0, 0, &next), S_OK) << depth;
        // Drops the parent's object. The child keeps the hierarchy alive, so no chain of parents
        // has to be held.
        level = next;
    }
    ComPtr<IStorage> tooDeep;
    EXPECT_EQ(level->CreateStorage(u"s", kCreate, 0, 0, &tooDeep), STG_E_INVALIDPARAMETER);
    ComPtr<IStream> stream;
    EXPECT_EQ(level->CreateStream(u"Node", kCreate, 0, 0, &stream), S_OK) << "streams still fit";
}

class StorageFileTest : public ::testing::Test {
protected:
    std::string Path() const { return m_dir.File("settings.stg"); }
    // Counts directory entries without looking at their names, so it reveals a leftover temporary
    // file once the settings file is known to exist.
    bool OnlyTheFileIsThere() const
    {
        int n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_dir.Path()))
            ++n;
        return n == 1;
    }
    // Commits and then lets the root go, so callers find a complete file with no storage object
    // open on it.
    void WriteTree()
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorageFile(Path(), kCreate, &root), S_OK);
        WriteSettingsTree(root);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    // Outlives the storages that a test holds in local variables, so a write made by their last
    // release still finds the directory.
    TempDir m_dir;
};

// The child gives its verdict both as exit code and as text on stderr, and both have to match. It
// leaves through std::_Exit, which runs no destructors or exit handlers, so it cannot disturb the
// directory the parent still uses.
TEST_F(StorageFileTest, ReadsBackInASecondProcess)
{
    WriteTree();
    ASSERT_TRUE(OnlyTheFileIsThere());
    // A child process has only the file: every object of the writer is gone.
    EXPECT_EXIT(
        {
            ComPtr<IStorage> root;
            const bool ok = SUCCEEDED(StgOpenStorageFile(Path(), kOpenRead, &root)) && CheckSettingsTree(root).empty();
            std::fprintf(stderr, "%s", ok ? "read back" : "differs");
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "read back");
}

TEST_F(StorageFileTest, LastReleaseWritesUncommittedChanges)
{
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorageFile(Path(), kCreate, &root), S_OK);
        ComPtr<IStorage> options;
        ASSERT_EQ(root->CreateStorage(u"NetworkOptions|subnode", kCreate, 0, 0, &options), S_OK);
        root.Release();   // the sub-storage still holds the hierarchy
        WriteNode(options, u"NetworkOptions", CComVariant(LONG(5)), u"");
        // Nothing was committed, so there is no file yet. It is written when options, the last
        // object of the hierarchy, goes out of scope at the end of this block.
        EXPECT_FALSE(std::filesystem::exists(Path()));
    }
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorageFile(Path(), kOpen, &root), S_OK);
    ComPtr<IStorage> options;
    ASSERT_EQ(root->OpenStorage(u"NetworkOptions|subnode", nullptr, kOpen, nullptr, 0, &options), S_OK);
    EXPECT_EQ(ReadProperty(options, u"Value").lVal, 5);
}

TEST_F(StorageFileTest, FailureBeforeTheRenameLeavesTheOldFileWhole)
{
    WriteTree();
    const std::vector<BYTE> before = ReadFileBytes(Path());
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorageFile(Path(), kOpen, &root), S_OK);
        ASSERT_EQ(root->DestroyElement(u"NetworkOptions|subnode"), S_OK);
        // The fault is not tied to one storage and lasts until it is set back to S_OK. It stays on
        // past the end of the block so that the last release meets it too, and has to be cleared
        // afterwards or later writes would fail.
        SetStorageFileWriteFaultForTest(STG_E_WRITEFAULT);
        EXPECT_EQ(root->Commit(STGC_DEFAULT), STG_E_WRITEFAULT);
        EXPECT_EQ(ReadFileBytes(Path()), before);
        EXPECT_TRUE(OnlyTheFileIsThere()) << "the temporary file is removed";
    }   // the last release tries again, and fails the same way
    SetStorageFileWriteFaultForTest(S_OK);
    EXPECT_EQ(ReadFileBytes(Path()), before);
    EXPECT_TRUE(OnlyTheFileIsThere());
    // Opening the file again shows that the destroyed subtree is still there, since the deletion
    // lived only in memory.
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorageFile(Path(), kOpenRead, &root), S_OK);
    EXPECT_EQ(CheckSettingsTree(root), "");
}

TEST_F(StorageFileTest, ReadOnlyOpenNeverWrites)
{
    WriteTree();
    // Both time and bytes are kept, because rewriting identical content would change only the
    // time.
    const auto stamp = std::filesystem::last_write_time(Path());
    const std::vector<BYTE> before = ReadFileBytes(Path());
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorageFile(Path(), kOpenRead, &root), S_OK);
        ComPtr<IStorage> s;
        EXPECT_EQ(root->CreateStorage(u"x", kCreate, 0, 0, &s), STG_E_ACCESSDENIED);
        // A child cannot be opened with more access than its parent has.
        EXPECT_EQ(root->OpenStorage(u"NetworkOptions|subnode", nullptr, kOpen, nullptr, 0, &s), STG_E_ACCESSDENIED);
        EXPECT_EQ(root->DestroyElement(u"Node"), STG_E_ACCESSDENIED);
        // With nothing changed there is nothing to write, so committing a read-only storage
        // succeeds.
        EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    EXPECT_EQ(ReadFileBytes(Path()), before);
    EXPECT_EQ(std::filesystem::last_write_time(Path()), stamp);

    ComPtr<IStorage> none;
    EXPECT_EQ(StgOpenStorageFile(m_dir.File("missing.stg"), kOpen, &none), STG_E_FILENOTFOUND);
    // Creating a file needs write access, so STGM_CREATE together with STGM_READ is refused as a
    // contradiction.
    EXPECT_EQ(StgOpenStorageFile(m_dir.File("x.stg"), STGM_CREATE | STGM_READ, &none), STG_E_INVALIDFLAG);
    EXPECT_EQ(StgOpenStorageFile(std::string(), kOpen, &none), STG_E_INVALIDNAME);
    EXPECT_EQ(StgOpenStorageFile(m_dir.Path(), kOpen, &none), STG_E_ACCESSDENIED) << "a folder";
    // The same mode failed above for a missing file. This call makes a new, empty storage instead.
    ASSERT_EQ(StgOpenOrCreateStorageFile(m_dir.File("new.stg"), kOpen, &none), S_OK);
    EXPECT_EQ(Names(none).size(), 0u);
}

TEST_F(StorageFileTest, DamagedFilesAreRefused)
{
    WriteTree();
    const std::vector<BYTE> good = ReadFileBytes(Path());
    ComPtr<IStorage> root;
    // The untouched image has to open first, so that the refusals below can be put down to the
    // damage.
    ASSERT_EQ(StgOpenStorageOnImage(good.data(), good.size(), &root), S_OK);
    EXPECT_EQ(CheckSettingsTree(root), "");
    root.Release();

    // Cut at every length: the header's error or corruption, never a crash.
    for (std::size_t len = 0; len < good.size(); ++len) {
        const HRESULT hr = StgOpenStorageOnImage(good.data(), len, &root);
        EXPECT_TRUE(hr == STG_E_INVALIDHEADER || hr == STG_E_DOCFILECORRUPT) << "length " << len;
        EXPECT_EQ(root, nullptr);
    }
    // Any changed byte past the header is caught.
    for (std::size_t at = 20; at < good.size(); at += 7) {
        std::vector<BYTE> bad = good;
        bad[at] ^= 0x40;
        EXPECT_EQ(StgOpenStorageOnImage(bad.data(), bad.size(), &root), STG_E_DOCFILECORRUPT) << "byte " << at;
    }
    std::vector<BYTE> version = good;
    // The low byte of the version lies in the header, outside the checksum, so only the version
    // check can refuse this image.
    version[8] = 2;
    EXPECT_EQ(StgOpenStorageOnImage(version.data(), version.size(), &root), STG_E_INVALIDHEADER);
    WriteFileBytes(Path(), {'n', 'o', 't', ' ', 'o', 'u', 'r', 's', 0, 0, 0, 0});
    EXPECT_EQ(StgOpenStorageFile(Path(), kOpen, &root), STG_E_INVALIDHEADER);
}

TEST(StorageImage, StructuralLimitsAreChecked)
{
    const std::u16string tooLong(kStorageMaxNameLength + 1, u'n');
    const std::u16string longest(kStorageMaxNameLength, u'n');
    // The smallest useful child: a stream with a one-letter name and one data byte.
    const auto leaf = Element(false, u"a", {}, {9});
    // Image gives each case the right body length and checksum, so a refusal comes from the
    // structure itself. The name and nesting limits appear both at the last allowed value and one
    // beyond it.
    const struct {
        const char* what;
        std::vector<BYTE> image;
        HRESULT hr;
    } cases[] = {
        {"a valid image", Image(Element(true, u"", {leaf})), S_OK},
        {"the longest name", Image(Element(true, u"", {Element(false, longest, {})})), S_OK},
        {"nesting to the limit", Image(Nested(int(kStorageMaxDepth))), S_OK},
        {"an over-long name", Image(Element(true, u"", {Element(false, tooLong, {})})), STG_E_DOCFILECORRUPT},
        {"nesting beyond the limit", Image(Nested(int(kStorageMaxDepth) + 1)), STG_E_DOCFILECORRUPT},
        {"the same name twice", Image(Element(true, u"", {leaf, leaf})), STG_E_DOCFILECORRUPT},
        {"an empty child name", Image(Element(true, u"", {Element(false, u"", {})})), STG_E_DOCFILECORRUPT},
        {"a named root", Image(Element(true, u"r", {})), STG_E_DOCFILECORRUPT},
        {"a stream as root", Image(Element(false, u"", {})), STG_E_DOCFILECORRUPT},
        {"a child count beyond the bytes", Image(Element(true, u"", {leaf}, {}, 0x10000000)), STG_E_DOCFILECORRUPT},
        {"a child count short of the bytes", Image(Element(true, u"", {leaf, leaf}, {}, 1)), STG_E_DOCFILECORRUPT},
        {"an unknown element type",
         Image([&] {
             auto e = Element(true, u"", {leaf});
             // The 43 bytes are 1 for the type, 2 for the name length, 8 + 8 + 16 + 4 for the
             // fields and 4 for the child count; the root's name adds none. The edit is made
             // before Image computes the checksum.
             e[43] = 7;   // the child's type byte, after the root's 43 bytes
             return e;
         }()),
         STG_E_DOCFILECORRUPT},
        {"a stream longer than the bytes",
         Image([&] {
             auto e = Element(true, u"", {leaf});
             // The leaf ends in its eight-byte length and one data byte, so this turns the length
             // 1 into 0xFF00000000000001, far more than the bytes left.
             e[e.size() - 2] = 0xFF;   // the top byte of the leaf's data length
             return e;
         }()),
         STG_E_DOCFILECORRUPT},
    };
    for (const auto& c : cases) {
        ComPtr<IStorage> root;
        EXPECT_EQ(StgOpenStorageOnImage(c.image.data(), c.image.size(), &root), c.hr) << c.what;
    }
}

TEST_F(StorageFileTest, ElementCountIsCappedWhenReadAndWhenCreated)
{
    // The numbers serve as distinct names. A repeated name would be refused as corruption before
    // the count mattered.
    auto imageWith = [](ULONG streams) {
        std::vector<std::vector<BYTE>> children;
        for (ULONG i = 0; i < streams; ++i)
            children.push_back(Element(false, Utf8ToUtf16(std::to_string(i)), {}));
        return Image(Element(true, u"", children));
    };
    const std::vector<BYTE> over = imageWith(kStorageMaxElements);   // the root makes one more
    ComPtr<IStorage> root;
    EXPECT_EQ(StgOpenStorageOnImage(over.data(), over.size(), &root), STG_E_DOCFILETOOLARGE);

    // One stream fewer than the limit, plus the root, is exactly the limit, so this file opens and
    // leaves no room.
    WriteFileBytes(Path(), imageWith(kStorageMaxElements - 1));
    ASSERT_EQ(StgOpenStorageFile(Path(), kOpen, &root), S_OK);
    ComPtr<IStream> one;
    // A full storage fails a create with a different error from the one that opening an oversized
    // image gives.
    EXPECT_EQ(root->CreateStream(u"one more", kCreate, 0, 0, &one), STG_E_MEDIUMFULL);
    EXPECT_EQ(root->CreateStream(u"0", kCreate, 0, 0, &one), S_OK) << "replacing keeps the count";
    one.Release();
    // Destroying a stream frees its place, so the create that failed before now succeeds.
    ASSERT_EQ(root->DestroyElement(u"1"), S_OK);
    EXPECT_EQ(root->CreateStream(u"one more", kCreate, 0, 0, &one), S_OK);
}
