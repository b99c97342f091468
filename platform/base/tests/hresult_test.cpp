/*
 * Checks how failures travel between three sets of numbers: HRESULT values, Win32 codes kept per
 * thread, and errno. Tables drive the conversions, and the known errno values must land on the
 * Win32 code, and through it on the HRESULT, that callers compare against. An errno without a
 * counterpart keeps its number but carries a mark that can still be recognised in the HRESULT.
 */
#include "platform/base/hresult.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

TEST(HResult, SuccessIsTheSignBit)
{
    EXPECT_TRUE(SUCCEEDED(S_OK));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(SUCCEEDED(MK_S_ASYNCHRONOUS));
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(FAILED(E_UNEXPECTED));
    EXPECT_FALSE(FAILED(S_FALSE));
    // Severity 1 is the top bit, facility 4 sits from bit 16 upwards and the code fills the low 16
    // bits, which gives 0x80040200.
    EXPECT_EQ(MAKE_HRESULT(1, FACILITY_ITF, 0x200), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(HRESULT_FACILITY(E_ACCESSDENIED), FACILITY_WIN32);
    EXPECT_EQ(HRESULT_CODE(E_ACCESSDENIED), ERROR_ACCESS_DENIED);
    EXPECT_EQ(HRESULT_SEVERITY(E_NOTIMPL), 1u);
}

TEST(HResult, FromWin32MapsIntoTheWin32Facility)
{
    // A plain code goes into the low 16 bits under 0x8007: 10061 is 0x274D, so WSAECONNREFUSED
    // becomes 0x8007274D. Zero is the exception and stays S_OK, or success would turn into a
    // failure.
    const struct {
        DWORD code;
        HRESULT hr;
    } cases[] = {
        {ERROR_SUCCESS, S_OK},
        {ERROR_ACCESS_DENIED, E_ACCESSDENIED},
        {ERROR_INVALID_HANDLE, E_HANDLE},
        {ERROR_OUTOFMEMORY, E_OUTOFMEMORY},
        {ERROR_INVALID_PARAMETER, E_INVALIDARG},
        {ERROR_NOT_FOUND, E_NOT_FOUND},
        {ERROR_FILE_NOT_FOUND, HR(0x80070002)},
        {WSAECONNREFUSED, HR(0x8007274D)},
        {DWORD(E_FAIL), E_FAIL},   // an HRESULT passes through unchanged
    };
    for (const auto& c : cases)
        EXPECT_EQ(HRESULT_FROM_WIN32(c.code), c.hr) << "code " << c.code;
}

TEST(LastError, BelongsToEachThread)
{
    SetLastError(ERROR_ACCESS_DENIED);
    // A value that neither thread sets, so the check below fails if the lambda never stores
    // anything.
    DWORD seenByOther = 12345;
    // The join ends the thread within this statement, so its writes are complete before
    // seenByOther is read.
    std::jthread([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_FILE_NOT_FOUND);
    }).join();
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SetLastError(ERROR_SUCCESS);
}

TEST(LastError, ErrnoMapsToTheWin32CodeCallersTest)
{
    const struct {
        int err;
        DWORD code;
    } cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EBADF, ERROR_INVALID_HANDLE},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EEXIST, ERROR_ALREADY_EXISTS},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {ENOSPC, ERROR_DISK_FULL},
        {EPIPE, ERROR_BROKEN_PIPE},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {EBUSY, ERROR_BUSY},
        {ETIMEDOUT, ERROR_TIMEOUT},
        {ECONNREFUSED, ERROR_CONNECTION_REFUSED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Win32ErrorFromErrno(c.err), c.code) << "errno " << c.err;
    EXPECT_EQ(HResultFromErrno(EACCES), E_ACCESSDENIED);
    EXPECT_EQ(HResultFromErrno(ENOMEM), E_OUTOFMEMORY);
    EXPECT_EQ(HResultFromErrno(EINVAL), E_INVALIDARG);
    EXPECT_EQ(HResultFromErrno(0), S_OK);
}

TEST(LastError, UnmappedErrnoNeverPosesAsAWin32Code)
{
    // EAGAIN is 11 and E2BIG 7, the numbers of ERROR_BAD_FORMAT and an unrelated code:
    // taken over as they are, they would report the wrong failure.
    for (int err : {EAGAIN, E2BIG, EDOM, EPROTO}) {
        const DWORD code = Win32ErrorFromErrno(err);
        EXPECT_TRUE(IsErrnoError(code)) << "errno " << err;
        // The errno value stays readable in the low 16 bits, beside the mark.
        EXPECT_EQ(code & 0xFFFF, DWORD(err));
        const HRESULT hr = HResultFromErrno(err);
        EXPECT_TRUE(FAILED(hr));
        EXPECT_TRUE(IsErrnoHResult(hr));
        EXPECT_NE(HRESULT_FACILITY(hr), FACILITY_WIN32);
        // A caller may convert a marked code like any Win32 code and gets the same HRESULT as by
        // the direct route.
        EXPECT_EQ(HRESULT_FROM_WIN32(code), hr);
    }
}

}   // namespace
