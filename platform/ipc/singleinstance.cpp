/*
 * Takes a non-blocking exclusive flock on a named file and keeps the descriptor open for as long
 * as the object lives. The constructor goes through mapping the name, making the folder, opening,
 * checking the file type and locking, and leaves at the first step that fails. The state starts as
 * Failed, so those early exits only fill in the error text. A lock that is already taken is
 * reported as HeldElsewhere instead, with no text. The descriptor is stored only once the lock is
 * held, so the destructor has nothing to close otherwise.
 */
#include "platform/ipc/singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/paths.h"

namespace {

bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

std::string Describe(const char* what, const std::string& path, int error)
{
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

std::string UserName(uid_t uid)
{
    std::vector<char> buffer(4096);
    passwd entry {};
    passwd* found = nullptr;
    // A uid without an entry gives return value 0 and a null result, so both are checked; the text
    // is then the number, as in "#1000".
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "#" + std::to_string(uid);
}

// Why a lock file cannot be opened: for another user's file, whose it is, so the operator
// learns which copy holds the machine and what to remove once it is gone.
std::string DescribeOpenFailure(const std::string& path, int error)
{
    struct stat st {};
    // lstat looks at the entry itself, as the open does with O_NOFOLLOW, so a link's own owner is
    // named.
    if ((error == EACCES || error == EPERM) && ::lstat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
        return path + " belongs to user " + UserName(st.st_uid) + " (uid " + std::to_string(st.st_uid) +
               ") and cannot be opened: " + std::strerror(error);
    }
    return Describe("open", path, error);
}

int OpenLockFile(const std::string& path, SingleInstanceLock::Scope scope, int& error)
{
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    const mode_t mode = scope == SingleInstanceLock::Scope::Machine ? 0644 : 0600;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, mode);
    if (fd < 0 && (errno == EACCES || errno == EPERM) && scope == SingleInstanceLock::Scope::Machine) {
        // Another user's file, readable by all: locking it read-only still excludes.
        fd = ::open(path.c_str(), O_RDONLY | kFlags);
    }
    error = fd < 0 ? errno : 0;
    return fd;
}

}   // namespace

std::string SingleInstanceLock::LockFileName(std::string_view name)
{
    std::string file;
    file.reserve(name.size() + 6);
    // A name of dots alone would name the folder itself or its parent.
    if (name.find_first_not_of('.') == std::string_view::npos)
        file.push_back('_');
    for (char c : name)
        file.push_back(IsNameChar(c) ? c : '_');
    file.append(".lock");
    return file;
}

SingleInstanceLock::SingleInstanceLock(std::string_view name, Scope scope)
{
    const std::string folder = scope == Scope::Machine ? MachineLockFolder() : RuntimeFolder();
    m_path = JoinPath(folder, LockFileName(name));
    if (!EnsureFolder(folder)) {
        m_error = Describe("create folder", folder, errno);
        return;
    }

    int openError = 0;
    const int fd = OpenLockFile(m_path, scope, openError);
    if (fd < 0) {
        m_error = DescribeOpenFailure(m_path, openError);
        return;
    }
    struct stat st {};
    // Asking the descriptor rather than the path checks the very file that is about to be locked.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_error = "open " + m_path + ": not a regular file";
        ::close(fd);
        return;
    }

    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // close may overwrite errno, so the reason is kept first.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            m_state = State::HeldElsewhere;
            return;
        }
        m_error = Describe("lock", m_path, error);
        return;
    }
    m_fd = fd;
    m_state = State::Acquired;
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
