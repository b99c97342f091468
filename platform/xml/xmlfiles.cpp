/*
 * Maps a document source to a local path, reads a file into memory and replaces a file on disk. A
 * path from LocalPathOfUri can go on to ReadWholeFile, which fills the caller's string and reports
 * system failures as an HRESULT. WriteFileAtomically only chooses the rules for a new file and
 * leaves the writing to ReplaceFileAtomically. Nothing is kept between calls.
 */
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

// Only text is folded to lower case, and only for ASCII letters, so prefix must be passed in lower
// case.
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
        // A slash before the colon fails this test, so "dir/a:b" counts as a plain path.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return false;
    }
    return uri.find('/') == std::string_view::npos || uri.find('/') > colon;
}

int UmaskBits()
{
    // The umask system call can only report the mask by changing it for the whole process; reading
    // it from /proc leaves other threads' file creation undisturbed.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The value is octal: "0022" gives 022, and WriteFileAtomically then derives mode 0644
        // from 0666.
        if (line.rfind("Umask:", 0) == 0)
            return int(std::strtol(line.c_str() + 6, nullptr, 8)) & 0777;
    }
    return 022;
}

}   // namespace

bool LocalPathOfUri(std::string_view uri, std::string& path)
{
    path.clear();
    if (uri.empty())
        return false;
    if (!HasScheme(uri)) {
        // A plain path is taken as it stands; a "%20" in it is not decoded, unlike in a file: URL.
        path.assign(uri);
        return true;
    }
    if (!StartsWithNoCase(uri, "file:"))
        return false;
    // xmlParseURI needs a terminating zero, which a string_view does not promise.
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
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, before the file type can
    // be checked.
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
        // Read straight into the string, sized from the file; a file that grows meanwhile
        // gets more room as it goes.
        constexpr std::size_t kChunk = 65536;
        std::size_t used = 0;
        // The extra byte leaves room for the read that finds the end: a 10-byte file fills 10 of
        // 11 bytes, and the next read returns 0 without growing the string.
        bytes.resize(std::size_t(st.st_size) + 1);
        for (;;) {
            // A read into zero bytes of room would return 0 and pass for the end of the file, so
            // the string must grow first.
            if (bytes.size() == used)
                bytes.resize(used + kChunk);
            ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                int err = errno;
                ::close(fd);
                bytes.clear();
                return HResultFromErrno(err);
            }
            if (n == 0)
                break;
            used += std::size_t(n);
        }
        bytes.resize(used);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return S_OK;
}

HRESULT WriteFileAtomically(const std::string& path, const std::function<HRESULT(const ByteSink&)>& produce)
{
    FileReplaceRules rules;
    rules.newFileMode = mode_t(0666 & ~UmaskBits());
    rules.unreadableTargetIsNew = true;
    return ReplaceFileAtomically(path, rules, produce);
}

}   // namespace xmldom
