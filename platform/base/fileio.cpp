/*
 * Replaces whole files by way of a temporary file: ReplaceFileAtomically resolves the target, lets
 * produce write through a sink backed by WriteAllToFd, then sets owner and mode, flushes, closes
 * and renames. A failure is kept in hr and skips the later steps except the close, so the rename
 * runs only after everything before it succeeded. The temporary file sits in the resolved target's
 * folder because rename cannot cross file systems.
 */
#include "platform/base/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "/name" gives "/", where substr(0, 0) would give an empty folder.
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path finally names: a symbolic link is replaced through its target, so the
// link itself stays a link.
std::string ResolveTarget(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string resolved(real);
            std::free(real);
            return resolved;
        }
    }
    return path;
}

HRESULT CarryOwner(int fd, const struct stat& old)
{
    struct stat mine {};
    if (::fstat(fd, &mine) != 0)
        return HResultFromErrno(errno);
    // Calls fchown only when the ids differ, since an unprivileged process may not give a file
    // away.
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return E_ACCESSDENIED;
    return S_OK;
}

}   // namespace

bool WriteAllToFd(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

HRESULT ReplaceFileAtomically(const std::string& requested, const FileReplaceRules& rules,
                              const std::function<HRESULT(const FileByteSink&)>& produce)
{
    if (requested.empty())
        return E_INVALIDARG;
    const std::string path = ResolveTarget(requested);
    struct stat old {};
    bool exists = false;
    if (::stat(path.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode))
            return E_ACCESSDENIED;
        exists = true;
    } else if (errno != ENOENT && !rules.unreadableTargetIsNew) {
        return HResultFromErrno(errno);
    }

    const std::size_t slash = path.rfind('/');
    const std::string folder = FolderOf(path);
    std::string temp = folder + "/." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return HResultFromErrno(errno);

    int writeError = 0;
    const FileByteSink sink = [&](const char* data, std::size_t size) {
        if (writeError != 0)
            return false;
        if (!WriteAllToFd(fd, data, size)) {
            // Falls back to EIO because 0 in writeError means that no write has failed.
            writeError = errno ? errno : EIO;
            return false;
        }
        return true;
    };
    HRESULT hr = S_OK;
    try {
        hr = produce(sink);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    // Overrides produce's own result, so a failed write counts even if produce ignored the sink's
    // false and returned S_OK.
    if (writeError != 0)
        hr = HResultFromErrno(writeError);
    if (SUCCEEDED(hr) && exists && rules.keepOwner)
        hr = CarryOwner(fd, old);
    const mode_t mode = exists ? (old.st_mode & 07777) : (rules.newFileMode & 07777);
    // Has to follow the change of owner, which may clear the set-user-ID and set-group-ID bits
    // that the 07777 mask keeps.
    if (SUCCEEDED(hr) && ::fchmod(fd, mode) != 0)
        hr = HResultFromErrno(errno);
    if (SUCCEEDED(hr) && ::fsync(fd) != 0)
        hr = HResultFromErrno(errno);
    // Closes in every case, but a close error replaces only a success, so an earlier cause is not
    // lost.
    if (::close(fd) != 0 && SUCCEEDED(hr))
        hr = HResultFromErrno(errno);
    if (SUCCEEDED(hr) && ::rename(temp.c_str(), path.c_str()) != 0)
        hr = HResultFromErrno(errno);
    if (FAILED(hr)) {
        ::unlink(temp.c_str());
        return hr;
    }
    // Errors from here on are ignored: the new content is already in place.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);   // the rename is durable only once the folder is on disk
        ::close(dirFd);
    }
    return S_OK;
}
