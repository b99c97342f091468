#include "platform/ipc/singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

SingleInstanceLock::SingleInstanceLock(std::string_view name)
{
    const std::string folder = RuntimeFolder();
    m_path = JoinPath(folder, LockFileName(name));
    if (!EnsureFolder(folder)) {
        m_error = Describe("create folder", folder, errno);
        return;
    }

    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) {
        m_error = Describe("open", m_path, errno);
        return;
    }
    struct stat st {};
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
