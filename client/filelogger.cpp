#include "client/filelogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "client/tracemark.h"
#include "platform/base/ini.h"
#include "platform/base/paths.h"

namespace {

// The setting is read into a buffer of 260 bytes: a longer value is cut to 259.
constexpr std::size_t kLogFileBuffer = 260;

std::string FormatExact(const char* format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return {};
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}   // namespace

CFileLogger::CFileLogger(const std::string& programFolder)
{
    std::string folder = programFolder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    const std::string ini = folder + "logger.ini";
    m_level = static_cast<int>(GetPrivateProfileInt("options", "level", 0, ini));
    m_logFile = GetPrivateProfileString("options", "logfile", folder + "logger.log", ini);
    if (m_logFile.size() >= kLogFileBuffer)
        m_logFile.resize(kLogFileBuffer - 1);
}

void CFileLogger::Write(int level, const char* function, const char* format, va_list args)
{
    if (level > m_level)
        return;
    const std::string message = FormatExact(format, args);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    const long tid = ::syscall(SYS_gettid);
    char head[96];
    const int headLength = std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d.%03d: [%d] (%ld) ",
                                         local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                         local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000),
                                         level, tid);
    std::string line(head, static_cast<std::size_t>(std::max(headLength, 0)));
    line += function != nullptr ? function : "";
    line += ' ';
    line += message;
    line += '\n';

    std::lock_guard guard(m_lock);
    if (m_off)
        return;
    // The program folder may be writable by others: a link planted under the log's name
    // must not send the lines (or the creation) to a file of its choosing, and the lines
    // name cameras and servers, so a new log is the owner's alone. The open does not wait
    // (a FIFO planted there would hold it, with this lock, until a reader came); what it
    // opened must be a regular file of this user with no other name, else logging stops.
    const int fd = ::open(m_logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        // A folder that is not there yet loses the line; anything else in the way (a FIFO
        // without a reader, a link, a folder in the log's place, no permission) will not
        // go away by itself: one mark, and no open at every line.
        const int error = errno;
        if (error != ENOENT)
            Refuse(std::strerror(error));
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1) {
        ::close(fd);
        Refuse("not a regular file of this user with one name");
        return;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // One write with O_APPEND: the kernel places the whole line at the end, whoever else
    // appends.
    ssize_t n = -1;
    do
        n = ::write(fd, line.data(), line.size());
    while (n < 0 && errno == EINTR);
    if (n > 0 && static_cast<std::size_t>(n) < line.size()) {
        // Cut short (a full disk, the file size limit): the part that went out goes again,
        // unless someone appended behind it meanwhile.
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        struct stat after {};
        if (end >= n && ::fstat(fd, &after) == 0 && after.st_size == end)
            (void)::ftruncate(fd, end - n);
    }
    ::close(fd);
}

void CFileLogger::Refuse(const std::string& reason)
{
    m_off = true;
    const std::string text = "the log file " + m_logFile + " cannot be used (" + reason + "); logging is off";
    TraceMark(text.c_str(), __func__, __FILE__, __LINE__);
}

void CFileLogger::Log(const char* function, const char* format, ...)
{
    if (m_level < 4)
        return;
    va_list args;
    va_start(args, format);
    Write(4, function, format, args);
    va_end(args);
}

CFileLogger& TheFileLogger()
{
    static CFileLogger logger(ProgramFolder());
    return logger;
}
