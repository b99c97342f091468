#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "trace/trace.h"
#include "configuration/xmlconfig/filepresence.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/fileio.h"
#include "platform/com/activation.h"

namespace XmlConfig {
namespace {

// Enough names for every failed load a person would leave unattended; past them the
// save is refused rather than a copy overwritten.
constexpr int kMaxCopies = 100;

// Files this process saw load (or wrote from a loaded document), by their size and a hash
// of their bytes: reading and hashing costs a small part of a parse, and unlike time
// stamps (coarse on most file systems) it notices any rewrite. A handful of configuration
// files per process; the table starts afresh rather than grow past that.
struct FileIdentity {
    std::size_t size;
    std::uint64_t hash;
    bool operator==(const FileIdentity&) const = default;
};
constexpr std::size_t kMaxKnownFiles = 64;

std::mutex& KnownLoadableLock()
{
    static std::mutex lock;
    return lock;
}
std::map<std::string, FileIdentity>& KnownLoadableFiles()
{
    static std::map<std::string, FileIdentity> files;
    return files;
}

// A 64-bit hash of a file's bytes, read in blocks: words mixed by multiply and shift, the
// tail bytes and the length last.
struct BlockHash {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    std::size_t length = 0;

    void Add(const unsigned char* data, std::size_t n)
    {
        length += n;
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, data + i, 8);
            Mix(w);
        }
        std::uint64_t tail = 0;
        for (std::size_t k = 0; i + k < n; ++k)
            tail |= std::uint64_t(data[i + k]) << (8 * k);
        if (i < n)
            Mix(tail ^ (std::uint64_t(n - i) << 56));
    }
    void Mix(std::uint64_t w)
    {
        h ^= w * 0xFF51AFD7ED558CCDull;
        h = (h << 29 | h >> 35) * 0xC4CEB9FE1A85EC53ull;
    }
    std::uint64_t Final()
    {
        Mix(length);
        return h ^ (h >> 33);
    }
};

bool IdentityOf(const std::string& path, FileIdentity& id)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    BlockHash hash;
    // Blocks are whole multiples of 8, so a file hashes the same however reads split it.
    alignas(8) unsigned char buffer[65536];
    std::size_t filled = 0;
    while (ok) {
        const ssize_t n = ::read(fd, buffer + filled, sizeof buffer - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        filled += std::size_t(n);
        if (n == 0 || filled == sizeof buffer) {
            hash.Add(buffer, filled);
            filled = 0;
        }
        if (n == 0)
            break;
    }
    ::close(fd);
    if (!ok)
        return false;
    id = FileIdentity{hash.length, hash.Final()};
    return true;
}

bool KnownToLoad(const std::string& path)
{
    FileIdentity now{};
    if (!IdentityOf(path, now))
        return false;
    std::lock_guard guard(KnownLoadableLock());
    const auto it = KnownLoadableFiles().find(path);
    return it != KnownLoadableFiles().end() && it->second == now;
}

// Copies a caller told someone about (KeepUnloadableFile with `kept`), by the identity of
// the bytes they hold: while the file holds them still, no further copy is made.
struct KeptCopy {
    FileIdentity id;
    std::string copy;
};
std::map<std::string, KeptCopy>& KeptCopies()
{
    static std::map<std::string, KeptCopy> copies;
    return copies;
}

bool KeptAlready(const std::string& path, std::string* copy)
{
    FileIdentity now{};
    if (!IdentityOf(path, now))
        return false;
    KeptCopy kept;
    {
        std::lock_guard guard(KnownLoadableLock());
        const auto it = KeptCopies().find(path);
        if (it == KeptCopies().end() || !(it->second.id == now))
            return false;
        kept = it->second;
    }
    // The copy must still be there with those bytes: one deleted meanwhile is made again.
    FileIdentity copied{};
    if (!IdentityOf(kept.copy, copied) || !(copied == now))
        return false;
    if (copy)
        *copy = kept.copy;
    return true;
}

void NoteKept(const std::string& path, const std::string& copy)
{
    FileIdentity id{};
    if (!IdentityOf(path, id))
        return;
    std::lock_guard guard(KnownLoadableLock());
    auto& copies = KeptCopies();
    if (copies.size() >= kMaxKnownFiles && copies.find(path) == copies.end())
        copies.clear();
    copies[path] = KeptCopy{id, copy};
}

bool LoadsAsDocument(const std::string& path)
{
    ComPtr<IConfigRoot> scratch;
    if (FAILED(CoCreateInstance(CLSID_ConfigRoot, nullptr, CLSCTX_SERVER, IID_IConfigRoot,
                                reinterpret_cast<void**>(&scratch))) ||
        !scratch)
        return false;
    CComBSTR file(path);
    ComPtr<IConfigElement> root;
    return scratch->Load(file, nullptr) == S_OK && SUCCEEDED(scratch->GetRootElement(&root)) && root;
}

// Copies source to a new file target (which must not exist) with the given permission bits.
HRESULT CopyToNewFile(const std::string& source, const std::string& target, mode_t mode)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (in < 0)
        return HResultFromErrno(errno);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return HResultFromErrno(err);
    }
    HRESULT hr = S_OK;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !WriteAllToFd(out, buffer, std::size_t(n)))) {
            hr = HResultFromErrno(errno ? errno : EIO);
            break;
        }
        if (n == 0)
            break;
    }
    // The umask may have cut the bits; the copy is as private as the original.
    if (SUCCEEDED(hr) && ::fchmod(out, mode) != 0)
        hr = HResultFromErrno(errno);
    if (SUCCEEDED(hr) && ::fsync(out) != 0)
        hr = HResultFromErrno(errno);
    if (::close(out) != 0 && SUCCEEDED(hr))
        hr = HResultFromErrno(errno);
    ::close(in);
    if (FAILED(hr))
        ::unlink(target.c_str());
    return hr;
}

}   // namespace

bool IsPresentFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

void NoteLoadableFile(const std::string& path)
{
    FileIdentity id{};
    const bool present = IdentityOf(path, id);
    std::lock_guard guard(KnownLoadableLock());
    auto& files = KnownLoadableFiles();
    if (!present) {
        files.erase(path);
        return;
    }
    if (files.size() >= kMaxKnownFiles && files.find(path) == files.end())
        files.clear();
    files[path] = id;
}

HRESULT KeepUnloadableFile(const std::string& path, std::string* kept)
{
    if (!IsPresentFile(path) || KnownToLoad(path) || KeptAlready(path, kept) || LoadsAsDocument(path))
        return S_FALSE;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const HRESULT hr = HResultFromErrno(errno);
        return TRACE_FAILED_HR(hr);
    }
    const mode_t mode = st.st_mode & 0777;
    const HRESULT taken = HResultFromErrno(EEXIST);
    HRESULT hr = taken;
    for (int n = 1; n <= kMaxCopies && hr == taken; ++n) {
        const std::string target = path + ".bad" + (n == 1 ? std::string() : std::to_string(n));
        hr = CopyToNewFile(path, target, mode);
        if (SUCCEEDED(hr)) {
            TRACE_MESSAGE("warning", "configuration file %s did not load; a copy is kept as %s\n", path.c_str(),
                          target.c_str());
            if (kept) {
                *kept = target;
                NoteKept(path, target);
            }
            return S_OK;
        }
    }
    return TRACE_FAILED_HR(hr);
}

}   // namespace XmlConfig
