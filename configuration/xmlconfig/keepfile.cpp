#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "configuration/trace/trace.h"
#include "configuration/xmlconfig/filepresence.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/fileio.h"
#include "platform/com/activation.h"

namespace XmlConfig {
namespace {

// Enough names for every failed load a person would leave unattended; past them the
// save is refused rather than a copy overwritten.
constexpr int kMaxCopies = 100;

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

HRESULT KeepUnloadableFile(const std::string& path)
{
    if (!IsPresentFile(path) || LoadsAsDocument(path))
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
            return S_OK;
        }
    }
    return TRACE_FAILED_HR(hr);
}

}   // namespace XmlConfig
