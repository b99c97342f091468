#include "server/shared/securefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

bool WriteAll(int fd, const char* data, std::size_t size)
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

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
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

}   // namespace

HRESULT ReplaceFileKeepingOwner(const std::string& requested, std::string_view bytes, mode_t newFileMode)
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
    } else if (errno != ENOENT) {
        return HResultFromErrno(errno);
    }

    const std::size_t slash = path.rfind('/');
    const std::string folder = FolderOf(path);
    std::string temp = folder + "/." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".XXXXXX";
    // mkostemp creates the file 0600, so the bytes are never readable by others on the way.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return HResultFromErrno(errno);

    HRESULT hr = S_OK;
    if (!WriteAll(fd, bytes.data(), bytes.size()))
        hr = HResultFromErrno(errno ? errno : EIO);
    if (SUCCEEDED(hr) && exists) {
        struct stat mine {};
        if (::fstat(fd, &mine) != 0)
            hr = HResultFromErrno(errno);
        else if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
            hr = E_ACCESSDENIED;   // another owner's file would silently become ours
    }
    const mode_t mode = exists ? (old.st_mode & 07777) : (newFileMode & 07777);
    if (SUCCEEDED(hr) && ::fchmod(fd, mode) != 0)
        hr = HResultFromErrno(errno);
    if (SUCCEEDED(hr) && ::fsync(fd) != 0)
        hr = HResultFromErrno(errno);
    if (::close(fd) != 0 && SUCCEEDED(hr))
        hr = HResultFromErrno(errno);
    if (SUCCEEDED(hr) && ::rename(temp.c_str(), path.c_str()) != 0)
        hr = HResultFromErrno(errno);
    if (FAILED(hr)) {
        ::unlink(temp.c_str());
        return hr;
    }
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);   // the rename is durable only once the folder is on disk
        ::close(dirFd);
    }
    return S_OK;
}
