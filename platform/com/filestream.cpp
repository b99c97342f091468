/*
 * Implements IStream on a regular file. CreateFileStream turns the STGM mode into open flags,
 * refuses anything that is not a regular file and puts the descriptor in a SharedFile, which the
 * first stream and its clones hold jointly. Each stream keeps its own position and passes it to
 * pread and pwrite, so the descriptor's offset plays no part. The lock in SharedFile serialises
 * reads, writes, seeks and size changes across those streams, and errno values become storage or
 * Win32 HRESULTs.
 */
#include "platform/com/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/base/textconv.h"
#include "platform/com/comobject.h"
#include "platform/com/streamcopy.h"
#include "platform/com/taskmem.h"

namespace {

// The open file, shared by a stream and its clones; closed with the last of them.
struct SharedFile {
    int fd = -1;
    std::string path;
    DWORD mode = 0;
    std::mutex lock;   // guards the positions of all streams on this file
    ~SharedFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

FILETIME ToFileTime(const timespec& ts)
{
    // 100 ns units since 1601-01-01; the Unix epoch is 11644473600 s later.
    constexpr ULONGLONG kEpochDelta = 11644473600ull;
    // The epoch itself gives 11644473600 * 10000000 = 116444736000000000; 1500 ns add 15 units.
    const ULONGLONG v = (ULONGLONG(ts.tv_sec) + kEpochDelta) * 10000000ull + ULONGLONG(ts.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// The fallback lets the caller name the failed operation: Read passes a read fault, Write and
// SetSize a write fault.
HRESULT ErrnoToStreamError(int err, HRESULT fallback)
{
    switch (err) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return STG_E_MEDIUMFULL;
    case EACCES:
    case EPERM:
    case EBADF:
        return STG_E_ACCESSDENIED;
    default:
        return fallback;
    }
}

class FileStream : public ComObjectRoot, public IStream {
public:
    BEGIN_COM_MAP(FileStream)
        COM_INTERFACE_ENTRY(IStream)
        COM_INTERFACE_ENTRY(ISequentialStream)
    END_COM_MAP()

    void Init(std::shared_ptr<SharedFile> file, ULONGLONG pos)
    {
        m_file = std::move(file);
        m_pos = pos;
    }

    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (pcbRead)
            *pcbRead = 0;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        // The low two bits of the mode hold the access: 0 read, 1 write, 2 read and write.
        // CreateFileStream has already refused 3.
        if ((m_file->mode & 3) == STGM_WRITE)
            return STG_E_ACCESSDENIED;
        std::lock_guard lock(m_file->lock);
        ULONG total = 0;
        while (total < cb) {
            const ssize_t n = ::pread(m_file->fd, static_cast<BYTE*>(pv) + total, cb - total,
                                      static_cast<off_t>(m_pos + total));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                // Bytes read before the error still count: they are in the buffer, so the position
                // and *pcbRead include them.
                m_pos += total;
                if (pcbRead)
                    *pcbRead = total;
                return ErrnoToStreamError(errno, STG_E_READFAULT);
            }
            // End of file. With 100 bytes, position 90 and cb 20, total stops at 10, the position
            // becomes 100 and the result is S_FALSE.
            if (n == 0)
                break;
            total += static_cast<ULONG>(n);
        }
        m_pos += total;
        if (pcbRead)
            *pcbRead = total;
        return total < cb ? S_FALSE : S_OK;
    }

    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        if (pcbWritten)
            *pcbWritten = 0;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        if ((m_file->mode & 3) == STGM_READ)
            return STG_E_ACCESSDENIED;
        std::lock_guard lock(m_file->lock);
        ULONG total = 0;
        HRESULT hr = S_OK;
        while (total < cb) {
            const ssize_t n = ::pwrite(m_file->fd, static_cast<const BYTE*>(pv) + total, cb - total,
                                       static_cast<off_t>(m_pos + total));
            if (n < 0 && errno == EINTR)
                continue;
            // A return of 0 is treated as a full medium; retrying it could loop forever.
            if (n <= 0) {
                hr = ErrnoToStreamError(n < 0 ? errno : ENOSPC, STG_E_WRITEFAULT);
                break;
            }
            total += static_cast<ULONG>(n);
        }
        m_pos += total;
        if (pcbWritten)
            *pcbWritten = total;
        return hr;
    }

    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override
    {
        std::lock_guard lock(m_file->lock);
        const auto fileSize = [this](ULONGLONG& size) {
            struct stat st{};
            if (::fstat(m_file->fd, &st) != 0)
                return STG_E_INVALIDHANDLE;
            size = static_cast<ULONGLONG>(st.st_size);
            return S_OK;
        };
        ULONGLONG target = 0;
        // The position changes only after SeekTarget succeeds, so a failed seek leaves the stream
        // where it was.
        if (HRESULT hr = SeekTarget(origin, move.QuadPart, m_pos, fileSize, target); FAILED(hr))
            return hr;
        m_pos = target;
        if (newPos)
            newPos->QuadPart = m_pos;
        return S_OK;
    }

    STDMETHODIMP SetSize(ULARGE_INTEGER size) override
    {
        if ((m_file->mode & 3) == STGM_READ)
            return STG_E_ACCESSDENIED;
        // off_t is signed; a larger size would turn negative in the cast.
        if (size.QuadPart > ULONGLONG(std::numeric_limits<off_t>::max()))
            return STG_E_INVALIDFUNCTION;
        std::lock_guard lock(m_file->lock);
        // Positions are left alone. A stream now beyond the end reads 0 bytes, and a write there
        // fills the gap with zeros.
        if (::ftruncate(m_file->fd, static_cast<off_t>(size.QuadPart)) != 0)
            return ErrnoToStreamError(errno, STG_E_WRITEFAULT);
        return S_OK;
    }

    STDMETHODIMP CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override
    {
        // Called without the file lock, which is not recursive: Read takes it, and the target may
        // be a clone that shares it.
        return CopyStreamBytes(this, to, cb.QuadPart, pcbRead, pcbWritten);
    }

    // Write goes straight to pwrite, so no buffered data waits here for a Commit or could be
    // dropped by Revert.
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return S_OK; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

    STDMETHODIMP Stat(STATSTG* out, DWORD flags) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        // The two flags are the bits 1 and 2, so a value above 3 contains an unknown bit.
        if (flags > (STATFLAG_NONAME | STATFLAG_NOOPEN))
            return STG_E_INVALIDFLAG;
        struct stat st{};
        if (::fstat(m_file->fd, &st) != 0)
            return STG_E_INVALIDHANDLE;
        std::memset(out, 0, sizeof *out);
        out->type = STGTY_STREAM;
        out->cbSize.QuadPart = static_cast<ULONGLONG>(st.st_size);
        out->mtime = ToFileTime(st.st_mtim);
        out->ctime = ToFileTime(st.st_ctim);
        out->atime = ToFileTime(st.st_atim);
        out->grfMode = m_file->mode;
        if (!(flags & STATFLAG_NONAME)) {
            const std::string& p = m_file->path;
            // Just the last path component is reported: /tmp/a.bin gives a.bin. The caller frees
            // the string with CoTaskMemFree.
            const std::size_t slash = p.find_last_of('/');
            out->pwcsName = CoTaskMemStrDup(Utf8ToUtf16(slash == std::string::npos ? p : p.substr(slash + 1)));
            if (!out->pwcsName)
                return STG_E_INSUFFICIENTMEMORY;
        }
        return S_OK;
    }

    STDMETHODIMP Clone(IStream** out) override { return CloneSharedStream<FileStream>(m_file, m_pos, out); }

private:
    std::shared_ptr<SharedFile> m_file;
    ULONGLONG m_pos = 0;   // guarded by m_file->lock
};

HRESULT OpenError(int err, const std::string& path)
{
    switch (err) {
    case ENOENT: {
        // ENOENT does not say whether the file or its directory is missing, so the parent is
        // checked. It is "." for a.txt, "/" for /a.txt and /d for /d/a.txt.
        const std::size_t slash = path.find_last_of('/');
        const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        struct stat st{};
        if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    case ENOTDIR:
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    default:
        return HResultFromErrno(err);
    }
}

}   // namespace

HRESULT CreateFileStream(std::string_view path, DWORD grfMode, IStream** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // open takes a C string and would stop at an embedded NUL, opening a different path.
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return E_INVALIDARG;
    // O_NONBLOCK keeps a FIFO or device at the path from blocking the open; such files
    // are refused below.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (grfMode & 3) {
    case STGM_READ: flags |= O_RDONLY; break;
    case STGM_WRITE: flags |= O_WRONLY; break;
    case STGM_READWRITE: flags |= O_RDWR; break;
    default: return STG_E_INVALIDFLAG;
    }
    if (grfMode & STGM_CREATE) {
        // POSIX leaves O_TRUNC with O_RDONLY undefined, so creating needs write access.
        if ((grfMode & 3) == STGM_READ)
            return STG_E_INVALIDFLAG;
        flags |= O_CREAT | O_TRUNC;
    }
    return com_detail::Guard([&] {
        // Made before the open so that its destructor closes the descriptor on each early return
        // below.
        auto file = std::make_shared<SharedFile>();
        file->path.assign(path);
        file->mode = grfMode;
        do {
            file->fd = ::open(file->path.c_str(), flags, 0666);
        } while (file->fd < 0 && errno == EINTR);
        if (file->fd < 0)
            return OpenError(errno, file->path);
        struct stat st{};
        // A directory can be opened read-only without an error, so the type is checked here.
        if (::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode))
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        ComObject<FileStream>* s = nullptr;
        HRESULT hr = CreateComObject(&s);
        if (FAILED(hr))
            return hr;
        s->Init(std::move(file), 0);
        *out = s;
        return S_OK;
    });
}

HRESULT CreateFileStream(std::u16string_view path, DWORD grfMode, IStream** out)
{
    // The temporary UTF-8 string lives until the call returns, so the view into it stays valid.
    return CreateFileStream(std::string_view(Utf16ToUtf8(path)), grfMode, out);
}
