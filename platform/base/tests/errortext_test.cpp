/*
 * Checks the lookup from error codes to message texts, in UTF-8 and in wide form. Win32 codes,
 * HRESULTs and codes made from errno all go through the same two functions, so the cases cover
 * each family and the overlap between them. Known codes must give one line ending in CR LF, and
 * unknown codes an empty string. A last test switches the locale to show that the texts stay
 * English.
 */
#include "platform/base/errortext.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/base/hresult.h"
#include "platform/base/textconv.h"
#include "testsupport/scopedenv.h"

namespace {

TEST(ErrorText, KnownCodesGiveTheSystemTexts)
{
    // The expected texts are compared whole, line end included. The COM texts such as "Unspecified
    // error" carry no full stop, while the Win32 ones do.
    const struct {
        DWORD code;
        const char* text;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
        {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
        {ERROR_NOT_FOUND, "Element not found.\r\n"},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
        {DWORD(E_FAIL), "Unspecified error\r\n"},
        {DWORD(E_NOTIMPL), "Not implemented\r\n"},
        {DWORD(E_NOINTERFACE), "No such interface supported\r\n"},
        {DWORD(E_POINTER), "Invalid pointer\r\n"},
        {DWORD(E_UNEXPECTED), "Catastrophic failure\r\n"},
        {DWORD(REGDB_E_CLASSNOTREG), "Class not registered\r\n"},
        // FACILITY_WIN32 HRESULTs read the Win32 code's text.
        {DWORD(E_INVALIDARG), "The parameter is incorrect.\r\n"},
        {DWORD(E_ACCESSDENIED), "Access is denied.\r\n"},
        {DWORD(E_NOT_FOUND), "Element not found.\r\n"},
        {DWORD(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), "The system cannot find the file specified.\r\n"},
    };
    for (const auto& c : cases) {
        // HRESULT_FROM_WIN32 puts the Win32 code in the low 16 bits under 0x8007: code 2 becomes
        // 0x80070002 and must read the same text as plain 2. E_INVALIDARG is 0x80070057, whose low
        // word 0x57 is ERROR_INVALID_PARAMETER.
        EXPECT_EQ(SystemErrorTextUtf8(c.code), c.text) << std::hex << c.code;
        EXPECT_EQ(SystemErrorText(c.code), W(c.text)) << std::hex << c.code;
    }
    // E_OUTOFMEMORY is 0x8007000E and 0x0E is ERROR_OUTOFMEMORY, so both must agree; the wording
    // itself is left open here.
    EXPECT_EQ(SystemErrorTextUtf8(DWORD(E_OUTOFMEMORY)), SystemErrorTextUtf8(ERROR_OUTOFMEMORY));
}

TEST(ErrorText, EveryCodeTheSystemUsesHasAText)
{
    // The wording of these codes is not fixed here, only that a text exists and has the right
    // shape. A code added to this list needs an entry that the lookup can find.
    const DWORD codes[] = {
        ERROR_SUCCESS, ERROR_INVALID_FUNCTION, ERROR_PATH_NOT_FOUND, ERROR_TOO_MANY_OPEN_FILES,
        ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY, ERROR_BAD_FORMAT, ERROR_INVALID_DATA, ERROR_OUTOFMEMORY,
        ERROR_NOT_READY, ERROR_WRITE_FAULT, ERROR_READ_FAULT, ERROR_GEN_FAILURE, ERROR_SHARING_VIOLATION,
        ERROR_LOCK_VIOLATION, ERROR_HANDLE_EOF, ERROR_NOT_SUPPORTED, ERROR_FILE_EXISTS, ERROR_BROKEN_PIPE,
        ERROR_BUFFER_OVERFLOW, ERROR_DISK_FULL, ERROR_CALL_NOT_IMPLEMENTED, ERROR_INSUFFICIENT_BUFFER,
        ERROR_INVALID_NAME, ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND, ERROR_DIR_NOT_EMPTY, ERROR_BAD_PATHNAME,
        ERROR_BUSY, ERROR_ALREADY_EXISTS, ERROR_ENVVAR_NOT_FOUND, ERROR_MORE_DATA, WAIT_TIMEOUT_ERROR,
        ERROR_NO_MORE_ITEMS, ERROR_OPERATION_ABORTED, ERROR_IO_INCOMPLETE, ERROR_IO_PENDING, ERROR_NOACCESS,
        ERROR_CANTOPEN, ERROR_CANTREAD, ERROR_CANTWRITE, ERROR_REGISTRY_CORRUPT, ERROR_KEY_DELETED,
        ERROR_SERVICE_NOT_ACTIVE, ERROR_DLL_INIT_FAILED, ERROR_CANCELLED, ERROR_CONNECTION_REFUSED,
        ERROR_CONNECTION_ABORTED, ERROR_RETRY, ERROR_INVALID_STATE, ERROR_TIMEOUT, ERROR_RESOURCE_DATA_NOT_FOUND,
        ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_NAME_NOT_FOUND, ERROR_RESOURCE_LANG_NOT_FOUND,
        ERROR_INTERNET_TIMEOUT, ERROR_INTERNET_NAME_NOT_RESOLVED, ERROR_INTERNET_CANNOT_CONNECT,
        ERROR_INTERNET_CONNECTION_ABORTED, ERROR_INTERNET_CONNECTION_RESET,
        WSAEINTR, WSAEBADF, WSAEACCES, WSAEFAULT, WSAEINVAL, WSAEMFILE, WSAEWOULDBLOCK, WSAEINPROGRESS,
        WSAEALREADY, WSAENOTSOCK, WSAEMSGSIZE, WSAEADDRINUSE, WSAEADDRNOTAVAIL, WSAENETDOWN, WSAENETUNREACH,
        WSAECONNABORTED, WSAECONNRESET, WSAENOBUFS, WSAEISCONN, WSAENOTCONN, WSAESHUTDOWN, WSAETIMEDOUT,
        WSAECONNREFUSED, WSAEHOSTUNREACH, WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_DATA,
        DWORD(E_ABORT), DWORD(E_PENDING), DWORD(E_HANDLE), DWORD(CO_E_NOTINITIALIZED), DWORD(CO_E_CLASSSTRING),
        DWORD(CO_E_DLLNOTFOUND), DWORD(CO_E_SERVER_EXEC_FAILURE), DWORD(RPC_E_DISCONNECTED),
        DWORD(RPC_E_SERVERFAULT), DWORD(RPC_E_TIMEOUT), DWORD(CLASS_E_NOAGGREGATION),
        DWORD(CLASS_E_CLASSNOTAVAILABLE), DWORD(REGDB_E_READREGDB), DWORD(REGDB_E_IIDNOTREG),
        DWORD(CONNECT_E_NOCONNECTION), DWORD(CONNECT_E_ADVISELIMIT), DWORD(CONNECT_E_CANNOTCONNECT),
        DWORD(MK_E_SYNTAX), DWORD(MK_E_NOOBJECT), DWORD(DISP_E_MEMBERNOTFOUND), DWORD(DISP_E_TYPEMISMATCH),
        DWORD(DISP_E_EXCEPTION), DWORD(TYPE_E_LIBNOTREGISTERED), DWORD(STG_E_FILENOTFOUND),
        DWORD(STG_E_ACCESSDENIED), DWORD(STG_E_MEDIUMFULL), DWORD(INET_E_DOWNLOAD_FAILURE),
        DWORD(INET_E_CONNECTION_TIMEOUT),
    };
    for (DWORD code : codes) {
        const std::string text = SystemErrorTextUtf8(code);
        // Three characters are the least that CR LF and one visible character need. This has to be
        // an ASSERT: on an empty text, size() - 2 below would wrap around and substr would throw.
        // It also ends the test at the first code without a text.
        ASSERT_GE(text.size(), 3u) << "no text for 0x" << std::hex << code;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << std::hex << code;
        // The first CR must be the one in the final pair, so a message cannot contain an earlier
        // line break of that kind.
        EXPECT_EQ(text.find('\r'), text.size() - 2) << std::hex << code;
    }
}

TEST(ErrorText, UnknownCodesGiveNoText)
{
    EXPECT_EQ(SystemErrorTextUtf8(0x12345), "");
    // Facility 4 belongs to the interface that returns the code, so its low word 0xABCD must not
    // be looked up as a Win32 code.
    EXPECT_EQ(SystemErrorTextUtf8(0x8004ABCD), "");
    // This is 0x8007BEEF: unwrapping to the Win32 code works, but an unknown inner code must still
    // give no text.
    EXPECT_EQ(SystemErrorTextUtf8(DWORD(HRESULT_FROM_WIN32(0xBEEF))), "");
    EXPECT_TRUE(SystemErrorText(0x12345).empty());
}

TEST(ErrorText, ErrnoCodesReadTheCLibraryTextInEnglish)
{
    // Translated C library texts would differ under another locale; the message table is English.
    ScopedLocale locale("de_DE.UTF-8");
    // E2BIG is checked both as a Win32 code and as an HRESULT, since either form may reach the
    // lookup. The expected text is the C library's English message with a full stop and CR LF
    // added.
    const DWORD code = Win32ErrorFromErrno(E2BIG);
    EXPECT_EQ(SystemErrorTextUtf8(code), "Argument list too long.\r\n");
    EXPECT_EQ(SystemErrorTextUtf8(DWORD(HResultFromErrno(E2BIG))), "Argument list too long.\r\n");
    EXPECT_EQ(SystemErrorTextUtf8(Win32ErrorFromErrno(EAGAIN)), "Resource temporarily unavailable.\r\n");
}

}   // namespace
