// The storage file format and the file behind a storage hierarchy.
//
// Layout (little-endian):
//   0   8  magic "QVSTORE" followed by 0x1A
//   8   4  version (1)
//   12  8  body length
//   20  .  body: the root element
//   ..  4  CRC-32 of the body
// Element: type (1 byte: 1 storage, 2 stream), name length in code units (2 bytes; 0 for
// the root only), the name in UTF-16, creation and modification time (8 bytes each); a
// storage goes on with its class id (16), state bits (4), child count (4) and children;
// a stream with its data length (8) and data.

#include "platform/com/storagetree.h"

// After the storage headers: <fcntl.h> defines LOCK_WRITE, a name of objidl.h's LOCKTYPE.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/fileio.h"
#include "platform/base/textconv.h"
#include "platform/com/comobject.h"

namespace storage_detail {

namespace {

// Turns a tree of nodes into a checked byte image and back, and ties that image to a file on disk.
// Opening reads the file whole, tests its header, length and CRC, then builds the nodes
// recursively and hands them to a Tree for the root storage object to work on. Changes stay in
// memory, noted by the tree's dirty flag, until CommitLocked serializes the tree and replaces the
// file; the tree's destructor makes a last attempt. CommitLocked runs under the tree's lock, while
// parsing needs none because no other object can reach the new nodes yet.
constexpr BYTE kFileMagic[8] = {'Q', 'V', 'S', 'T', 'O', 'R', 'E', 0x1A};
constexpr DWORD kFileVersion = 1;
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kFileTrailerSize = 4;
constexpr BYTE kTypeStorage = 1;
constexpr BYTE kTypeStream = 2;
// type, name length, two times, and the smaller tail (a stream's data length)
constexpr std::size_t kMinElementSize = 1 + 2 + 16 + 8;

// Atomic because a test may set it while another thread is inside WriteTreeFile.
std::atomic<HRESULT> g_writeFault{S_OK};

// The table is built on first use; initialization of a local static is thread-safe, so hierarchies
// that commit or open at the same time need no lock here.
const std::array<DWORD, 256>& CrcTable()
{
    static const std::array<DWORD, 256> table = [] {
        std::array<DWORD, 256> t{};
        for (DWORD i = 0; i < 256; ++i) {
            DWORD c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// The usual reflected CRC-32: start value and final XOR are both all ones, and each byte goes in
// low bit first. Changing any of these makes every existing file fail the check in ParseTree.
DWORD Crc32(const BYTE* data, std::size_t size)
{
    const auto& t = CrcTable();
    DWORD c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = t[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

class Writer {
public:
    explicit Writer(std::vector<BYTE>& out) : m_out(out) {}
    void U8(BYTE v) { m_out.push_back(v); }
    void U16(WORD v) { Le(v, 2); }
    void U32(DWORD v) { Le(v, 4); }
    void U64(ULONGLONG v) { Le(v, 8); }
    void Guid(const GUID& g)
    {
        U32(g.Data1);
        U16(g.Data2);
        U16(g.Data3);
        m_out.insert(m_out.end(), g.Data4, g.Data4 + 8);
    }
    void Bytes(const std::vector<BYTE>& b) { m_out.insert(m_out.end(), b.begin(), b.end()); }

private:
    // Shifts instead of copying memory, so the file is little-endian on any host: v = 0x1234 with
    // n = 2 appends 0x34, then 0x12.
    void Le(ULONGLONG v, int n)
    {
        for (int i = 0; i < n; ++i)
            m_out.push_back(BYTE(v >> (8 * i)));
    }
    std::vector<BYTE>& m_out;
};

// Cursor over bytes it does not own, which must outlive it. Each read compares the wanted size
// with m_left before touching memory and returns false when too little is left. A failed Guid may
// already have consumed its first fields, so callers give up at the first false.
class Reader {
public:
    Reader(const BYTE* data, std::size_t size) : m_p(data), m_left(size) {}
    std::size_t Left() const { return m_left; }
    bool U8(BYTE& v) { return Le(v, 1); }
    bool U16(WORD& v) { return Le(v, 2); }
    bool U32(DWORD& v) { return Le(v, 4); }
    bool U64(ULONGLONG& v) { return Le(v, 8); }
    bool Guid(GUID& g)
    {
        if (!U32(g.Data1) || !U16(g.Data2) || !U16(g.Data3) || m_left < 8)
            return false;
        std::memcpy(g.Data4, m_p, 8);
        Skip(8);
        return true;
    }
    bool Text(std::size_t units, std::u16string& out)
    {
        // Dividing the bytes left avoids the overflow that doubling units could bring, and the
        // test comes before the resize, so a false length allocates nothing. It also covers every
        // U16 below, whose results can therefore be ignored.
        if (units > m_left / 2)
            return false;
        out.resize(units);
        for (auto& c : out) {
            WORD w = 0;
            U16(w);
            c = char16_t(w);
        }
        return true;
    }
    bool Bytes(ULONGLONG n, std::vector<BYTE>& out)
    {
        // Compared as 64-bit values before the cast to size_t, so a huge length from the file
        // cannot be truncated into one that seems to fit.
        if (n > m_left)
            return false;
        out.assign(m_p, m_p + n);
        Skip(std::size_t(n));
        return true;
    }

private:
    template <class T>
    bool Le(T& v, int n)
    {
        if (m_left < std::size_t(n))
            return false;
        ULONGLONG x = 0;
        for (int i = 0; i < n; ++i)
            x |= ULONGLONG(m_p[i]) << (8 * i);
        v = T(x);
        Skip(std::size_t(n));
        return true;
    }
    void Skip(std::size_t n)
    {
        m_p += n;
        m_left -= n;
    }
    const BYTE* m_p;
    std::size_t m_left;
};

// Writes depth first, each child directly after its parent's fields, in the exact order
// ReadElement expects. Children come in the map's name order, so equal trees give equal bytes. An
// empty root takes 1 + 2 + 16 + 16 + 4 + 4 = 43 bytes.
void WriteElement(Writer& w, const Node& node)
{
    w.U8(node.isStorage ? kTypeStorage : kTypeStream);
    w.U16(WORD(node.name.size()));
    for (char16_t c : node.name)
        w.U16(WORD(c));
    w.U64(FileTimeToU64(node.ctime));
    w.U64(FileTimeToU64(node.mtime));
    if (node.isStorage) {
        w.Guid(node.clsid);
        w.U32(node.stateBits);
        w.U32(DWORD(node.children.size()));
        for (const auto& [name, child] : node.children)
            WriteElement(w, *child);
    } else {
        w.U64(node.data.size());
        w.Bytes(node.data);
    }
}

// Reads one element and, for a storage, its whole subtree. On failure out stays untouched and the
// partly built nodes are freed with the local pointer.
HRESULT ReadElement(Reader& r, ULONG depth, bool isRoot, ULONG& elements, std::shared_ptr<Node>& out)
{
    // The counter is shared by reference through the whole recursion, so the limit holds for the
    // hierarchy and not per storage.
    if (++elements > kStorageMaxElements)
        return STG_E_DOCFILETOOLARGE;
    BYTE type = 0;
    WORD nameLength = 0;
    if (!r.U8(type) || (type != kTypeStorage && type != kTypeStream) || !r.U16(nameLength))
        return STG_E_DOCFILECORRUPT;
    // Only the root has no name, and it must be a storage; every other element needs 1 to
    // kStorageMaxNameLength units.
    if ((isRoot && (type != kTypeStorage || nameLength != 0)) || (!isRoot && nameLength == 0) ||
        nameLength > kStorageMaxNameLength)
        return STG_E_DOCFILECORRUPT;
    // Only storages recurse, so this bounds the call stack. A stream inside a storage at level 32
    // has depth 33 and is still accepted.
    if (type == kTypeStorage && depth > kStorageMaxDepth)
        return STG_E_DOCFILECORRUPT;
    auto node = NewNode(type == kTypeStorage, u"", depth);
    ULONGLONG ctime = 0, mtime = 0;
    if (!r.Text(nameLength, node->name) || !r.U64(ctime) || !r.U64(mtime))
        return STG_E_DOCFILECORRUPT;
    // Callers pass names as null-terminated strings, so an element with a zero inside its name
    // could never be opened or destroyed by name.
    if (node->name.find(u'\0') != std::u16string::npos)
        return STG_E_DOCFILECORRUPT;
    node->ctime = U64ToFileTime(ctime);
    node->mtime = U64ToFileTime(mtime);
    // The access time is not in the file; the modification time stands in for the time NewNode has
    // just set.
    node->atime = node->mtime;
    if (node->isStorage) {
        DWORD count = 0;
        // Each child needs at least kMinElementSize = 27 bytes, so an impossible count fails
        // before any child is read: with 100 bytes left, 100 / 27 = 3 and a count of 4 is refused.
        if (!r.Guid(node->clsid) || !r.U32(node->stateBits) || !r.U32(count) || count > r.Left() / kMinElementSize)
            return STG_E_DOCFILECORRUPT;
        for (DWORD i = 0; i < count; ++i) {
            std::shared_ptr<Node> child;
            if (HRESULT hr = ReadElement(r, depth + 1, false, elements, child); FAILED(hr))
                return hr;
            if (!node->children.emplace(child->name, child).second)
                return STG_E_DOCFILECORRUPT;   // the same name twice
        }
    } else {
        ULONGLONG length = 0;
        if (!r.U64(length) || !r.Bytes(length, node->data))
            return STG_E_DOCFILECORRUPT;
    }
    out = std::move(node);
    return S_OK;
}

}   // namespace

std::shared_ptr<Node> NewNode(bool isStorage, std::u16string name, ULONG depth)
{
    auto node = std::make_shared<Node>();
    node->isStorage = isStorage;
    node->name = std::move(name);
    node->depth = depth;
    GetSystemTimeAsFileTime(&node->ctime);
    node->mtime = node->ctime;
    node->atime = node->ctime;
    return node;
}

// Marks the whole subtree, because objects may be open on elements far below the destroyed one and
// each checks only its own node's flag.
void MarkRemoved(Node& node)
{
    node.removed = true;
    for (auto& [name, child] : node.children)
        MarkRemoved(*child);
}

ULONG CountElements(const Node& node)
{
    ULONG n = 1;
    for (const auto& [name, child] : node.children)
        n += CountElements(*child);
    return n;
}

// The body is built first because its length goes in front of it. The size limit is the one
// ParseTree applies, so a file that could not be opened again is never written. The image is
// touched only after that check.
HRESULT SerializeTree(const Node& root, std::vector<BYTE>& image)
{
    return com_detail::Guard([&] {
        std::vector<BYTE> body;
        Writer bw(body);
        WriteElement(bw, root);
        if (body.size() + kFileHeaderSize + kFileTrailerSize > kStorageMaxFileBytes)
            return STG_E_MEDIUMFULL;
        image.clear();
        image.reserve(body.size() + kFileHeaderSize + kFileTrailerSize);
        image.insert(image.end(), kFileMagic, kFileMagic + 8);
        Writer w(image);
        w.U32(kFileVersion);
        w.U64(body.size());
        w.Bytes(body);
        w.U32(Crc32(body.data(), body.size()));
        return S_OK;
    });
}

// Checks run from cheap to costly, and root is set only when all have passed.
HRESULT ParseTree(const BYTE* data, std::size_t size, std::shared_ptr<Node>& root)
{
    if (size > kStorageMaxFileBytes)
        return STG_E_DOCFILETOOLARGE;
    if (size < 8 || std::memcmp(data, kFileMagic, 8) != 0)
        return STG_E_INVALIDHEADER;
    Reader head(data + 8, size - 8);
    DWORD version = 0;
    ULONGLONG bodyLength = 0;
    if (!head.U32(version))
        return STG_E_DOCFILECORRUPT;
    // Tested before the length, so a file of another version is reported as a foreign format and
    // not as a corrupt one.
    if (version != kFileVersion)
        return STG_E_INVALIDHEADER;
    // The size test comes first, since the subtraction would wrap for a shorter file. The length
    // must match exactly: a file of 67 bytes must state 67 - 20 - 4 = 43.
    if (size < kFileHeaderSize + kFileTrailerSize || !head.U64(bodyLength) ||
        bodyLength != size - kFileHeaderSize - kFileTrailerSize)
        return STG_E_DOCFILECORRUPT;
    const BYTE* body = data + kFileHeaderSize;
    const BYTE* trailer = body + bodyLength;
    const DWORD crc = DWORD(trailer[0]) | (DWORD(trailer[1]) << 8) | (DWORD(trailer[2]) << 16) | (DWORD(trailer[3]) << 24);
    if (crc != Crc32(body, std::size_t(bodyLength)))
        return STG_E_DOCFILECORRUPT;
    return com_detail::Guard([&] {
        Reader r(body, std::size_t(bodyLength));
        std::shared_ptr<Node> parsed;
        ULONG elements = 0;
        if (HRESULT hr = ReadElement(r, 0, true, elements, parsed); FAILED(hr))
            return hr;
        // Bytes left after the root element mean that the counts and the body length disagree,
        // even though the CRC matched.
        if (r.Left() != 0)
            return STG_E_DOCFILECORRUPT;
        root = std::move(parsed);
        return S_OK;
    });
}

HRESULT ReadTreeFile(const std::string& path, std::shared_ptr<Node>& root)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return STG_E_FILENOTFOUND;
        if (errno == ENOTDIR)
            return STG_E_PATHNOTFOUND;
        return errno == EACCES || errno == EPERM ? STG_E_ACCESSDENIED : STG_E_READFAULT;
    }
    struct stat st {};
    HRESULT hr = S_OK;
    std::vector<BYTE> image;
    // Checks the open descriptor, not the path, so the file measured is the file read. Folders,
    // pipes and devices are refused here, and the size limit applies before memory is taken.
    if (::fstat(fd, &st) != 0)
        hr = STG_E_READFAULT;
    else if (!S_ISREG(st.st_mode))
        hr = STG_E_ACCESSDENIED;
    else if (ULONGLONG(st.st_size) > kStorageMaxFileBytes)
        hr = STG_E_DOCFILETOOLARGE;
    else
        hr = com_detail::Guard([&] {
            image.resize(std::size_t(st.st_size));
            return S_OK;
        });
    std::size_t got = 0;
    while (SUCCEEDED(hr) && got < image.size()) {
        // A read may return fewer bytes than asked, so the loop goes on until the size from fstat
        // is reached. An interrupted call is repeated; end of file before that size counts as
        // corruption.
        const ssize_t n = ::read(fd, image.data() + got, image.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            hr = n == 0 ? STG_E_DOCFILECORRUPT : STG_E_READFAULT;   // shrank under us
            break;
        }
        got += std::size_t(n);
    }
    ::close(fd);
    if (FAILED(hr))
        return hr;
    return ParseTree(image.data(), image.size(), root);
}

// The image is complete in memory before the replacement starts, so a tree that is too large fails
// without touching the disk.
HRESULT WriteTreeFile(const std::string& path, const Node& root)
{
    std::vector<BYTE> image;
    if (HRESULT hr = SerializeTree(root, image); FAILED(hr))
        return hr;
    FileReplaceRules rules;
    // A newly created file can be read and written by its owner only.
    rules.newFileMode = 0600;
    const HRESULT hr = ReplaceFileAtomically(path, rules, [&](const FileByteSink& sink) -> HRESULT {
        if (!sink(reinterpret_cast<const char*>(image.data()), image.size()))
            return STG_E_WRITEFAULT;
        // A test fault is returned after the sink has taken all bytes, which makes the replacement
        // fail at its latest point before the rename.
        return g_writeFault.load();
    });
    if (SUCCEEDED(hr))
        return S_OK;
    if (hr == E_ACCESSDENIED || hr == HResultFromErrno(EACCES) || hr == HResultFromErrno(EPERM))
        return STG_E_ACCESSDENIED;
    if (hr == HResultFromErrno(ENOSPC))
        return STG_E_MEDIUMFULL;
    return hr;
}

// Counts through the member root, because the parameter has been moved from. This relies on root
// being declared before elements in the class.
Tree::Tree(std::shared_ptr<Node> rootNode, std::string filePath, bool canWrite)
    : root(std::move(rootNode)), path(std::move(filePath)), writable(canWrite), elements(CountElements(*root))
{
}

// Runs when the last object lets go of the tree. The result is dropped because a destructor has
// nobody to report it to.
Tree::~Tree()
{
    std::lock_guard guard(lock);
    (void)CommitLocked();
}

HRESULT Tree::CommitLocked()
{
    if (path.empty() || !writable || !dirty)
        return S_OK;
    const HRESULT hr = WriteTreeFile(path, *root);
    // After a failure dirty stays set, so the next commit, or the destructor, tries again.
    if (SUCCEEDED(hr))
        dirty = false;
    return hr;
}

HRESULT OpenFileStorage(std::string_view path, DWORD grfMode, bool createWhenMissing, IStorage** ppstg)
{
    if (!ppstg)
        return STG_E_INVALIDPOINTER;
    *ppstg = nullptr;
    if (path.empty())
        return STG_E_INVALIDNAME;
    const DWORD access = grfMode & 3;
    if (access == 3 || ((grfMode & STGM_CREATE) && access == STGM_READ))
        return STG_E_INVALIDFLAG;
    return com_detail::Guard([&] {
        const std::string file(path);
        std::shared_ptr<Node> root;
        bool fresh = (grfMode & STGM_CREATE) != 0;
        if (!fresh) {
            const HRESULT hr = ReadTreeFile(file, root);
            // Only a missing file may be replaced by an empty storage; a corrupt or unreadable one
            // returns its error, so its content is not overwritten.
            if (hr == STG_E_FILENOTFOUND && createWhenMissing && access != STGM_READ)
                fresh = true;
            else if (FAILED(hr))
                return hr;
        }
        if (fresh)
            root = NewNode(true, u"", 0);
        auto tree = std::make_shared<Tree>(root, file, access != STGM_READ);
        // A fresh tree starts dirty, so the file is written even if nothing is ever added to it.
        tree->dirty = fresh;
        return CreateRootStorage(std::move(tree), grfMode, ppstg);
    });
}

}   // namespace storage_detail

HRESULT StgOpenStorageFile(std::string_view path, DWORD grfMode, IStorage** ppstg)
{
    return storage_detail::OpenFileStorage(path, grfMode, false, ppstg);
}

HRESULT StgOpenStorageFile(std::u16string_view path, DWORD grfMode, IStorage** ppstg)
{
    return storage_detail::OpenFileStorage(Utf16ToUtf8(path), grfMode, false, ppstg);
}

HRESULT StgOpenOrCreateStorageFile(std::string_view path, DWORD grfMode, IStorage** ppstg)
{
    return storage_detail::OpenFileStorage(path, grfMode, true, ppstg);
}

HRESULT StgOpenStorageOnImage(const BYTE* data, SIZE_T size, IStorage** ppstg)
{
    using namespace storage_detail;
    if (!ppstg)
        return STG_E_INVALIDPOINTER;
    *ppstg = nullptr;
    // Null data with size 0 passes here and then fails in ParseTree as STG_E_INVALIDHEADER, before
    // the pointer is read.
    if (!data && size)
        return STG_E_INVALIDPOINTER;
    std::shared_ptr<Node> root;
    const HRESULT hr = ParseTree(data, size, root);
    if (FAILED(hr))
        return hr;
    return com_detail::Guard([&] {
        // The empty path and writable = false each make CommitLocked do nothing, so an image is
        // never written anywhere.
        return CreateRootStorage(std::make_shared<Tree>(root, std::string(), false), STGM_READ, ppstg);
    });
}

void SetStorageFileWriteFaultForTest(HRESULT hr)
{
    storage_detail::g_writeFault.store(hr);
}
