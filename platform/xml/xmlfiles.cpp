#include "platform/xml/xmlfiles.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/uri.h>

namespace xmldom {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// A scheme is letters, digits, '+', '-', '.' before ':'; one letter is a drive-like
// path, not a scheme, and never reaches here as a URL.
bool HasScheme(std::string_view uri)
{
    std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon < 2)
        return false;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = uri[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return false;
    }
    return uri.find('/') == std::string_view::npos || uri.find('/') > colon;
}

int UmaskBits()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return int(std::strtol(line.c_str() + 6, nullptr, 8)) & 0777;
    }
    return 022;
}

bool WriteAllFd(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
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
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

}   // namespace

bool LocalPathOfUri(std::string_view uri, std::string& path)
{
    path.clear();
    if (uri.empty())
        return false;
    if (!HasScheme(uri)) {
        path.assign(uri);
        return true;
    }
    if (!StartsWithNoCase(uri, "file:"))
        return false;
    std::string text(uri);
    xmlURIPtr parsed = xmlParseURI(text.c_str());
    if (!parsed)
        return false;
    bool ok = parsed->path != nullptr &&
              (parsed->server == nullptr || parsed->server[0] == '\0' || std::strcmp(parsed->server, "localhost") == 0);
    if (ok)
        path = parsed->path;
    xmlFreeURI(parsed);
    return ok && !path.empty();
}

HRESULT ReadWholeFile(const std::string& path, std::string& bytes)
{
    bytes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return HResultFromErrno(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = errno;
        ::close(fd);
        return S_ISREG(st.st_mode) ? HResultFromErrno(err) : HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    try {
        bytes.reserve(std::size_t(st.st_size));
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                int err = errno;
                ::close(fd);
                return HResultFromErrno(err);
            }
            if (n == 0)
                break;
            bytes.append(buffer, std::size_t(n));
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return S_OK;
}

HRESULT WriteFileAtomically(const std::string& requested, const std::function<HRESULT(const ByteSink&)>& produce)
{
    if (requested.empty())
        return E_INVALIDARG;
    std::string path = requested;
    struct stat st {};
    bool exists = false;
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char* real = ::realpath(path.c_str(), nullptr);
            if (real) {
                path = real;
                std::free(real);
            }
        }
        if (::stat(path.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode))
                return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
            exists = true;
        }
    }

    std::string folder = FolderOf(path);
    std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + "/." + name + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return HResultFromErrno(errno);

    int writeError = 0;
    ByteSink sink = [&](const char* data, std::size_t size) {
        if (writeError != 0)
            return false;
        if (!WriteAllFd(fd, data, size)) {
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
    if (writeError != 0)
        hr = HResultFromErrno(writeError);
    mode_t mode = exists ? (st.st_mode & 07777) : mode_t(0666 & ~UmaskBits());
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
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);   // the rename is durable only once the folder is on disk
        ::close(dirFd);
    }
    return S_OK;
}

}   // namespace xmldom
