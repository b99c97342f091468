/*
 * Keeps a Win32-style last-error code for each thread and translates errno values into Win32 codes
 * and HRESULTs. The translators only return their result, so a caller that wants it remembered
 * must pass it to SetLastError.
 */
#include "platform/base/hresult.h"

#include <cerrno>

namespace {

// Thread-local, so a failure on one thread can't overwrite the code another is about to read.
thread_local DWORD t_lastError = ERROR_SUCCESS;

}   // namespace

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD code)
{
    t_lastError = code;
}

// Several errno values share one code, so the original can't always be recovered from the result.
DWORD Win32ErrorFromErrno(int err)
{
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EFBIG:
        return ERROR_DISK_FULL;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ENOSYS:
        return ERROR_CALL_NOT_IMPLEMENTED;
    case ENOTSUP:
        return ERROR_NOT_SUPPORTED;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
        return ERROR_INVALID_NAME;
    case ELOOP:
        return ERROR_BAD_PATHNAME;
    case EBUSY:
        return ERROR_BUSY;
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EIO:
        return ERROR_GEN_FAILURE;
    case ECANCELED:
        return ERROR_OPERATION_ABORTED;
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    case ECONNREFUSED:
        return ERROR_CONNECTION_REFUSED;
    case ECONNABORTED:
        return ERROR_CONNECTION_ABORTED;
    // Only the low 16 bits of an unlisted value are kept, so -1 becomes 0xFFFF before the marker
    // is added.
    default:
        break;
    }
    // No Win32 code says the same: keep the errno value, marked so it never reads as one.
    return kErrnoErrorBase | (static_cast<DWORD>(err) & 0xFFFF);
}

HRESULT HResultFromErrno(int err)
{
    // Handled first because the general route would wrap ERROR_NOT_ENOUGH_MEMORY as 0x80070008,
    // which doesn't compare equal to E_OUTOFMEMORY.
    if (err == ENOMEM)
        return E_OUTOFMEMORY;
    return HRESULT_FROM_WIN32(Win32ErrorFromErrno(err));
}
