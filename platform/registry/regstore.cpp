#include "platform/registry/regstore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/base/hresult.h"
#include "platform/base/paths.h"
#include "platform/registry/regformat.h"

namespace {

std::atomic<RegWriteHook> g_writeHook{nullptr};

struct RootLocation {
    std::string folder;
    std::string file;
    std::string lock;
    std::string tempPrefix;   // file name prefix of temporary files, inside folder
    mode_t mode;
    const char* title;
};

RootLocation Locate(RegRootId root)
{
    RootLocation loc;
    loc.folder = RegistryDirOverride();
    if (loc.folder.empty())
        loc.folder = root == RegRootId::CurrentUser ? UserRegistryFolder() : MachineRegistryFolder();
    std::string name;
    switch (root) {
    case RegRootId::Classes:
        name = "classes.qvreg";
        loc.title = "HKEY_CLASSES_ROOT";
        loc.mode = 0644;
        break;
    case RegRootId::LocalMachine:
        name = "machine.qvreg";
        loc.title = "HKEY_LOCAL_MACHINE";
        loc.mode = 0644;
        break;
    case RegRootId::CurrentUser:
        name = "user.qvreg";
        loc.title = "HKEY_CURRENT_USER";
        loc.mode = 0600;   // the user's settings are nobody else's business
        break;
    }
    loc.file = JoinPath(loc.folder, name);
    loc.lock = loc.file + ".lock";
    loc.tempPrefix = name + ".tmp.";
    return loc;
}

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = other.Release();
        }
        return *this;
    }
    int Get() const { return m_fd; }
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

LONG ErrnoCode(int err)
{
    return static_cast<LONG>(Win32ErrorFromErrno(err));
}

int FlockRetry(int fd, int op)
{
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// Reads the file's bytes; a missing file is empty text with *exists false.
LONG ReadRootText(const RootLocation& loc, std::string& text, bool* exists, FILETIME* lastWrite)
{
    text.clear();
    if (exists)
        *exists = false;
    if (lastWrite)
        *lastWrite = FILETIME{0, 0};
    UniqueFd fd(::open(loc.file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return errno == ENOENT ? static_cast<LONG>(ERROR_SUCCESS) : ErrnoCode(errno);
    if (exists)
        *exists = true;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return ErrnoCode(errno);
    if (lastWrite) {
        // 100 ns intervals since 1601-01-01.
        const ULONGLONG ticks = (ULONGLONG(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
                                ULONGLONG(st.st_mtim.tv_nsec) / 100;
        *lastWrite = FILETIME{DWORD(ticks & 0xFFFFFFFFu), DWORD(ticks >> 32)};
    }
    if (st.st_size > 0)
        text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ErrnoCode(errno);
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return static_cast<LONG>(ERROR_SUCCESS);
}

LONG ParseRootText(const RootLocation& loc, const std::string& text, RegTree& tree)
{
    std::string error;
    if (!ParseTree(text, tree, error)) {
        // No trace facility exists at this level; the operator needs to know which file
        // to repair, and the file itself is left untouched.
        std::fprintf(stderr, "registry: %s is damaged (%s); it is left as it is\n", loc.file.c_str(), error.c_str());
        tree = RegTree();
        return static_cast<LONG>(ERROR_REGISTRY_CORRUPT);
    }
    return static_cast<LONG>(ERROR_SUCCESS);
}

// Reads the file into a tree; a missing file is an empty root.
LONG LoadTree(const RootLocation& loc, RegTree& tree, FILETIME* lastWrite)
{
    tree = RegTree();
    std::string text;
    bool exists = false;
    const LONG rc = ReadRootText(loc, text, &exists, lastWrite);
    if (rc != static_cast<LONG>(ERROR_SUCCESS) || !exists)
        return rc;
    return ParseRootText(loc, text, tree);
}

// The last parsed tree of each root file, with the bytes it was parsed from. The object
// lives in the module's own storage and is never destroyed (readers may run during static
// destruction); its contents are released when the module is unloaded or the process ends.
struct ParsedRoot {
    std::string text;
    std::shared_ptr<const RegTree> tree;
};
struct ParsedRoots {
    std::mutex lock;
    std::map<std::string, ParsedRoot> roots;
    std::shared_ptr<const RegTree> empty;
};
constexpr std::size_t kMaxParsedRoots = 16;   // registry folders change between tests

ParsedRoots& TheParsedRoots()
{
    alignas(ParsedRoots) static unsigned char storage[sizeof(ParsedRoots)];
    static ParsedRoots* const roots = new (storage) ParsedRoots;
    return *roots;
}

__attribute__((destructor)) void ReleaseParsedRoots()
{
    ParsedRoots& cache = TheParsedRoots();
    std::lock_guard guard(cache.lock);
    cache.roots.clear();
    cache.empty = nullptr;
}

// Under the exclusive lock no other writer is active, so any temporary file present
// was left by a writer that died before its rename.
void RemoveStaleTemps(const RootLocation& loc)
{
    DIR* dir = ::opendir(loc.folder.c_str());
    if (!dir)
        return;
    while (const dirent* e = ::readdir(dir)) {
        if (std::string_view(e->d_name).starts_with(loc.tempPrefix))
            ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

LONG StoreTree(const RootLocation& loc, const RegTree& tree)
{
    RemoveStaleTemps(loc);
    const std::string text = SerializeTree(tree, loc.title);
    std::string temp = JoinPath(loc.folder, loc.tempPrefix + "XXXXXX");
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.Get() < 0)
        return ErrnoCode(errno);
    const auto fail = [&](int err) {
        ::unlink(temp.c_str());
        return ErrnoCode(err);
    };
    if (::fchmod(fd.Get(), loc.mode) != 0 || !WriteAll(fd.Get(), text) || ::fsync(fd.Get()) != 0)
        return fail(errno);
    if (::close(fd.Release()) != 0)
        return fail(errno);
    if (RegWriteHook hook = g_writeHook.load())
        hook(temp.c_str());
    if (::rename(temp.c_str(), loc.file.c_str()) != 0)
        return fail(errno);
    // The rename itself must reach the disk, or a crash could bring back the old file.
    UniqueFd dir(::open(loc.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        ::fsync(dir.Get());
    return static_cast<LONG>(ERROR_SUCCESS);
}

void CopyNode(const RegNode& from, RegNode& to)
{
    for (const RegValue& value : from.Values())
        to.SetValue(value.name, value.type, value.data);
    for (const auto& child : from.Children())
        CopyNode(*child, to.AddChild(child->Name(), child->Id()));
}

// A deep copy, ids included (handles tell keys apart by them).
RegTree CopyTree(const RegTree& from)
{
    RegTree to;
    to.nextId = from.nextId;
    CopyNode(from.root, to.root);
    return to;
}

// The batch of this thread (see RegBatch).
struct BatchRoot {
    RootLocation loc;
    UniqueFd lock;
    RegTree tree;
    bool changed = false;
};
struct BatchState {
    int depth = 0;
    std::map<RegRootId, BatchRoot> roots;
};
// A plain pointer, made by the outermost batch and freed by its end: a thread-local object
// with a destructor would keep a component that registers itself from ever being unloaded.
thread_local BatchState* t_batch = nullptr;

// The batch's copy of a root, locked and loaded on first use; null with rc on failure.
BatchRoot* BatchRootOf(RegRootId root, const RootLocation& loc, LONG& rc)
{
    rc = static_cast<LONG>(ERROR_SUCCESS);
    if (auto found = t_batch->roots.find(root); found != t_batch->roots.end())
        return &found->second;
    errno = 0;
    if (!EnsureFolder(loc.folder)) {
        rc = errno != 0 ? ErrnoCode(errno) : static_cast<LONG>(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    UniqueFd lock(::open(loc.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, loc.mode));
    if (lock.Get() < 0 || FlockRetry(lock.Get(), LOCK_EX) != 0) {
        rc = ErrnoCode(errno);
        return nullptr;
    }
    BatchRoot entry;
    entry.loc = loc;
    rc = LoadTree(loc, entry.tree, nullptr);
    if (rc != static_cast<LONG>(ERROR_SUCCESS))
        return nullptr;
    entry.lock = std::move(lock);
    return &t_batch->roots.emplace(root, std::move(entry)).first->second;
}

}   // namespace

RegBatch::RegBatch()
{
    if (!t_batch)
        t_batch = new BatchState;
    ++t_batch->depth;
}

RegBatch::~RegBatch()
{
    if (!m_done)
        (void)Commit();
}

LONG RegBatch::Commit()
{
    if (m_done)
        return static_cast<LONG>(ERROR_SUCCESS);
    m_done = true;
    if (--t_batch->depth > 0)
        return static_cast<LONG>(ERROR_SUCCESS);
    LONG result = static_cast<LONG>(ERROR_SUCCESS);
    std::map<RegRootId, BatchRoot> roots = std::move(t_batch->roots);
    delete t_batch;
    t_batch = nullptr;
    for (auto& [root, entry] : roots) {
        if (!entry.changed)
            continue;
        const LONG rc = StoreTree(entry.loc, entry.tree);
        if (rc != static_cast<LONG>(ERROR_SUCCESS) && result == static_cast<LONG>(ERROR_SUCCESS))
            result = rc;
    }
    return result;   // the locks go with the entries
}

LONG ReadRegRoot(RegRootId root, std::shared_ptr<const RegTree>& tree, FILETIME* lastWrite)
{
    tree = nullptr;
    const RootLocation loc = Locate(root);
    if (t_batch) {
        if (auto found = t_batch->roots.find(root); found != t_batch->roots.end()) {
            tree = std::make_shared<const RegTree>(CopyTree(found->second.tree));
            if (lastWrite)
                *lastWrite = FILETIME{0, 0};
            return static_cast<LONG>(ERROR_SUCCESS);
        }
    }
    // Without a lock file (nothing written yet, or a folder this user may not write)
    // the read goes on unlocked: the rename makes every file change atomic anyway.
    UniqueFd lock(::open(loc.lock.c_str(), O_RDONLY | O_CLOEXEC));
    if (lock.Get() >= 0 && FlockRetry(lock.Get(), LOCK_SH) != 0)
        return ErrnoCode(errno);
    std::string text;
    bool exists = false;
    LONG rc = ReadRootText(loc, text, &exists, lastWrite);
    if (rc != static_cast<LONG>(ERROR_SUCCESS))
        return rc;
    lock = UniqueFd(-1);   // parsing needs no lock: the text is ours
    ParsedRoots& cache = TheParsedRoots();
    if (!exists) {
        std::lock_guard guard(cache.lock);
        if (!cache.empty)
            cache.empty = std::make_shared<const RegTree>();
        tree = cache.empty;
        return static_cast<LONG>(ERROR_SUCCESS);
    }
    {
        std::lock_guard guard(cache.lock);
        const auto found = cache.roots.find(loc.file);
        if (found != cache.roots.end() && found->second.text == text) {
            tree = found->second.tree;
            return static_cast<LONG>(ERROR_SUCCESS);
        }
    }
    auto parsed = std::make_shared<RegTree>();
    rc = ParseRootText(loc, text, *parsed);
    if (rc != static_cast<LONG>(ERROR_SUCCESS))
        return rc;
    tree = parsed;
    std::lock_guard guard(cache.lock);
    auto& roots = cache.roots;
    if (roots.size() >= kMaxParsedRoots && !roots.contains(loc.file))
        roots.clear();
    roots[loc.file] = ParsedRoot{std::move(text), tree};
    return static_cast<LONG>(ERROR_SUCCESS);
}

LONG ModifyRegRoot(RegRootId root, const RegChange& change)
{
    const RootLocation loc = Locate(root);
    if (t_batch) {
        LONG rc = static_cast<LONG>(ERROR_SUCCESS);
        BatchRoot* entry = BatchRootOf(root, loc, rc);
        if (!entry)
            return rc;
        RegTree copy = CopyTree(entry->tree);
        bool changed = false;
        rc = change(copy, changed);
        if (rc == static_cast<LONG>(ERROR_SUCCESS) && changed) {
            entry->tree = std::move(copy);
            entry->changed = true;
        }
        return rc;
    }
    errno = 0;
    if (!EnsureFolder(loc.folder))
        return errno != 0 ? ErrnoCode(errno) : static_cast<LONG>(ERROR_PATH_NOT_FOUND);
    UniqueFd lock(::open(loc.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, loc.mode));
    if (lock.Get() < 0)
        return ErrnoCode(errno);
    if (FlockRetry(lock.Get(), LOCK_EX) != 0)
        return ErrnoCode(errno);
    RegTree tree;
    LONG rc = LoadTree(loc, tree, nullptr);
    if (rc != static_cast<LONG>(ERROR_SUCCESS))
        return rc;
    bool changed = false;
    rc = change(tree, changed);
    if (rc != static_cast<LONG>(ERROR_SUCCESS) || !changed)
        return rc;
    return StoreTree(loc, tree);
}

std::string RegRootFilePath(RegRootId root)
{
    return Locate(root).file;
}

void SetRegWriteHookForTests(RegWriteHook hook)
{
    g_writeHook = hook;
}
