/*
 * Turns an error code into readable English text from tables built into the program, with the C
 * library filling in for errno values. SystemErrorTextUtf8 does the work in a fixed order: errno
 * codes first, then the HRESULT table on the whole value, then the Win32 table on the value or on
 * the code inside a FACILITY_WIN32 failure. SystemErrorText only converts that result to UTF-16.
 * The tables are constant and nothing else is kept between calls, so a lookup leaves no state
 * behind. A new message needs just a new row in the table that matches its kind of code.
 */
#include "platform/base/errortext.h"

#include <cstring>

#include "platform/base/hresult.h"
#include "platform/base/textconv.h"

namespace {

// One row of a message table. Lookup takes the first row whose code matches, so a second row with
// the same number would never be reached, and because this is data and not a switch the compiler
// would not complain about it. Compare the numbers, not the names, before adding a row: different
// HRESULT names can share one value.
struct Message {
    // Holds a Win32 or Winsock code in the first table and the full 32 bits of an HRESULT in the
    // second. HRESULT constants are signed, hence the DWORD(...) casts in those rows: without them
    // a negative constant would be a narrowing conversion inside braces, which does not compile.
    DWORD code;
    // A string literal, so it lives as long as the program and is not freed. Each text carries its
    // own line end; some HRESULT rows have no full stop before it, so code that trims a message
    // should not count on removing exactly three characters.
    const char* text;
};

// Win32 and Winsock codes. Each text ends as the system's message table writes it.
constexpr Message kWin32Messages[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_INVALID_FUNCTION, "The function is not valid for this object.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the folder in the path.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, "The process has too many files open.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is not valid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "There is too little memory for this command.\r\n"},
    {ERROR_BAD_FORMAT, "The file is not in the expected format.\r\n"},
    {ERROR_INVALID_DATA, "The data is not valid.\r\n"},
    {ERROR_OUTOFMEMORY, "There is not enough memory to complete this operation.\r\n"},
    {ERROR_NOT_READY, "The device is not ready for use.\r\n"},
    {ERROR_WRITE_FAULT, "Writing to the device failed.\r\n"},
    {ERROR_READ_FAULT, "Reading from the device failed.\r\n"},
    {ERROR_GEN_FAILURE, "A device attached to the system does not work.\r\n"},
    {ERROR_SHARING_VIOLATION, "Another process is using the file.\r\n"},
    {ERROR_LOCK_VIOLATION, "Another process has locked a part of the file.\r\n"},
    {ERROR_HANDLE_EOF, "The end of the file was reached.\r\n"},
    {ERROR_NOT_SUPPORTED, "The request is not supported here.\r\n"},
    {ERROR_FILE_EXISTS, "The file already exists.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_BROKEN_PIPE, "The other end of the pipe has closed.\r\n"},
    {ERROR_BUFFER_OVERFLOW, "The name or the data is too long for the buffer.\r\n"},
    {ERROR_DISK_FULL, "The disk is full.\r\n"},
    {ERROR_CALL_NOT_IMPLEMENTED, "The function is not available on this system.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer given to the call is too small.\r\n"},
    {ERROR_INVALID_NAME, "The file or folder name is not valid.\r\n"},
    {ERROR_MOD_NOT_FOUND, "The module could not be found.\r\n"},
    {ERROR_PROC_NOT_FOUND, "The entry point could not be found in the module.\r\n"},
    {ERROR_DIR_NOT_EMPTY, "The folder is not empty.\r\n"},
    {ERROR_BAD_PATHNAME, "The path is not valid.\r\n"},
    {ERROR_BUSY, "The requested resource is in use.\r\n"},
    {ERROR_ALREADY_EXISTS, "The file or folder cannot be created because it already exists.\r\n"},
    {ERROR_ENVVAR_NOT_FOUND, "The environment variable is not set.\r\n"},
    {ERROR_MORE_DATA, "More data is available.\r\n"},
    {WAIT_TIMEOUT_ERROR, "The wait operation timed out.\r\n"},
    {ERROR_NO_MORE_ITEMS, "There are no more items.\r\n"},
    {ERROR_OPERATION_ABORTED, "The input/output operation was cancelled.\r\n"},
    {ERROR_IO_INCOMPLETE, "The input/output operation has not finished yet.\r\n"},
    {ERROR_IO_PENDING, "The input/output operation is still running.\r\n"},
    {ERROR_NOACCESS, "A memory address given to the call is not valid.\r\n"},
    {ERROR_CANTOPEN, "The registry key could not be opened.\r\n"},
    {ERROR_CANTREAD, "The registry key could not be read.\r\n"},
    {ERROR_CANTWRITE, "The registry key could not be written.\r\n"},
    {ERROR_REGISTRY_CORRUPT, "The registry files are damaged.\r\n"},
    {ERROR_KEY_DELETED, "The registry key has been deleted.\r\n"},
    {ERROR_SERVICE_NOT_ACTIVE, "The service is not running.\r\n"},
    {ERROR_DLL_INIT_FAILED, "The module failed to initialise.\r\n"},
    {ERROR_NOT_FOUND, "Element not found.\r\n"},
    {ERROR_CANCELLED, "The user cancelled the operation.\r\n"},
    {ERROR_CONNECTION_REFUSED, "The remote computer refused the connection.\r\n"},
    {ERROR_CONNECTION_ABORTED, "This computer broke off the connection.\r\n"},
    {ERROR_RETRY, "The operation did not complete; try again.\r\n"},
    {ERROR_TIMEOUT, "The operation timed out.\r\n"},
    {ERROR_RESOURCE_DATA_NOT_FOUND, "The module holds no resources.\r\n"},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, "The module holds no resource of that type.\r\n"},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "The module holds no resource of that name.\r\n"},
    {ERROR_RESOURCE_LANG_NOT_FOUND, "The module holds no resource in that language.\r\n"},
    {ERROR_INVALID_STATE, "The object is not in a state that allows the operation.\r\n"},
    {ERROR_INTERNET_TIMEOUT, "The request to the server timed out.\r\n"},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, "The server name could not be resolved.\r\n"},
    {ERROR_INTERNET_CANNOT_CONNECT, "No connection to the server could be made.\r\n"},
    {ERROR_INTERNET_CONNECTION_ABORTED, "The connection to the server broke off.\r\n"},
    {ERROR_INTERNET_CONNECTION_RESET, "The server reset the connection.\r\n"},
    {ERROR_INTERNET_INTERNAL_ERROR, "An internal error occurred in the internet client.\r\n"},
    {ERROR_INTERNET_INVALID_URL, "The URL is not valid.\r\n"},
    {ERROR_INTERNET_UNRECOGNIZED_SCHEME, "The URL does not use a recognised protocol.\r\n"},
    {ERROR_INTERNET_OPERATION_CANCELLED, "The request to the server was cancelled.\r\n"},
    {ERROR_HTTP_INVALID_SERVER_RESPONSE, "The server gave an answer that is not valid.\r\n"},
    {ERROR_HTTP_REDIRECT_FAILED, "The server's redirection could not be followed.\r\n"},
    {ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "The secure channel to the server failed.\r\n"},

    {WSAEINTR, "A blocking socket call was interrupted.\r\n"},
    {WSAEBADF, "The socket handle is not valid.\r\n"},
    {WSAEACCES, "Access to the socket was refused.\r\n"},
    {WSAEFAULT, "A socket call was given a bad address.\r\n"},
    {WSAEINVAL, "A socket call was given an argument that is not valid.\r\n"},
    {WSAEMFILE, "The process has too many sockets open.\r\n"},
    {WSAEWOULDBLOCK, "The socket operation would have to wait.\r\n"},
    {WSAEINPROGRESS, "A blocking socket call is still running.\r\n"},
    {WSAEALREADY, "The socket already has an operation in progress.\r\n"},
    {WSAENOTSOCK, "The handle is not a socket.\r\n"},
    {WSAEMSGSIZE, "The datagram is too large.\r\n"},
    {WSAEADDRINUSE, "The address and port are already in use.\r\n"},
    {WSAEADDRNOTAVAIL, "The address is not available on this computer.\r\n"},
    {WSAENETDOWN, "The network is down.\r\n"},
    {WSAENETUNREACH, "The network cannot be reached.\r\n"},
    {WSAECONNABORTED, "This computer aborted the connection.\r\n"},
    {WSAECONNRESET, "The remote computer reset the connection.\r\n"},
    {WSAENOBUFS, "The system has no buffer space left for the socket.\r\n"},
    {WSAEISCONN, "The socket is already connected.\r\n"},
    {WSAENOTCONN, "The socket has no connection.\r\n"},
    {WSAESHUTDOWN, "The socket has been shut down.\r\n"},
    {WSAETIMEDOUT, "The remote computer did not answer in time.\r\n"},
    {WSAECONNREFUSED, "The remote computer refused the connection.\r\n"},
    {WSAEHOSTUNREACH, "The remote computer cannot be reached.\r\n"},
    {WSAHOST_NOT_FOUND, "The host name is not known.\r\n"},
    {WSATRY_AGAIN, "The host name could not be resolved for now; try again.\r\n"},
    {WSANO_DATA, "The host name is known but has no address.\r\n"},
};

// HRESULTs outside FACILITY_WIN32.
constexpr Message kHResultMessages[] = {
    {DWORD(E_UNEXPECTED), "Catastrophic failure\r\n"},
    {DWORD(E_NOTIMPL), "Not implemented\r\n"},
    {DWORD(E_NOINTERFACE), "No such interface supported\r\n"},
    {DWORD(E_POINTER), "Invalid pointer\r\n"},
    {DWORD(E_ABORT), "Operation aborted\r\n"},
    {DWORD(E_FAIL), "Unspecified error\r\n"},
    {DWORD(E_PENDING), "The data for this operation is not available yet.\r\n"},
    {DWORD(S_FALSE), "The call succeeded with a false result.\r\n"},
    {DWORD(CO_E_NOTINITIALIZED), "The component library has not been initialised.\r\n"},
    {DWORD(CO_E_ALREADYINITIALIZED), "The component library has already been initialised.\r\n"},
    {DWORD(CO_E_CLASSSTRING), "The class string is not valid\r\n"},
    {DWORD(CO_E_APPNOTFOUND), "The application could not be found\r\n"},
    {DWORD(CO_E_DLLNOTFOUND), "The module for the class could not be found\r\n"},
    {DWORD(CO_E_ERRORINDLL), "The module for the class failed\r\n"},
    {DWORD(CO_E_OBJNOTCONNECTED), "The object is not connected to its server\r\n"},
    {DWORD(CO_E_RELEASED), "The object has been released\r\n"},
    {DWORD(CO_E_SERVER_EXEC_FAILURE), "The server could not be started\r\n"},
    {DWORD(RPC_E_CHANGED_MODE), "The thread's concurrency mode is already set.\r\n"},
    {DWORD(RPC_E_DISCONNECTED), "The object has disconnected from its clients.\r\n"},
    {DWORD(RPC_E_CALL_CANCELED), "The call was cancelled.\r\n"},
    {DWORD(RPC_E_SERVERFAULT), "The server failed while handling the call.\r\n"},
    {DWORD(RPC_E_INVALID_DATA), "The data received is not valid.\r\n"},
    {DWORD(RPC_E_TIMEOUT), "The call timed out.\r\n"},
    {DWORD(RPC_E_WRONG_THREAD), "The interface belongs to another thread.\r\n"},
    {DWORD(RPC_E_UNEXPECTED), "A remote call failed unexpectedly.\r\n"},
    {DWORD(CLASS_E_NOAGGREGATION), "The class cannot be aggregated\r\n"},
    {DWORD(CLASS_E_CLASSNOTAVAILABLE), "The class factory cannot create that class\r\n"},
    {DWORD(REGDB_E_READREGDB), "A registry key could not be read\r\n"},
    {DWORD(REGDB_E_WRITEREGDB), "A registry key could not be written\r\n"},
    {DWORD(REGDB_E_KEYMISSING), "A registry key is missing\r\n"},
    {DWORD(REGDB_E_INVALIDVALUE), "A registry value is not valid\r\n"},
    {DWORD(REGDB_E_CLASSNOTREG), "Class not registered\r\n"},
    {DWORD(REGDB_E_IIDNOTREG), "The interface is not registered\r\n"},
    {DWORD(SELFREG_E_CLASS), "The module could not register its classes.\r\n"},
    {DWORD(OLE_E_BLANK), "The object has not been initialised\r\n"},
    {DWORD(OLE_E_NOCONNECTION), "There is no connection with that identifier\r\n"},
    {DWORD(CONNECT_E_NOCONNECTION), "There is no connection for that cookie.\r\n"},
    {DWORD(CONNECT_E_CANNOTCONNECT), "The sink lacks the interface the connection point calls.\r\n"},
    {DWORD(MK_E_SYNTAX), "The name's syntax is not valid\r\n"},
    {DWORD(MK_E_NOOBJECT), "No object exists for the moniker\r\n"},
    {DWORD(MK_E_UNAVAILABLE), "The operation is not available\r\n"},
    {DWORD(MK_E_NOTBINDABLE), "The moniker cannot be bound\r\n"},
    {DWORD(MK_E_CONNECTMANUALLY), "The moniker has to be connected by hand\r\n"},
    {DWORD(MK_E_EXCEEDEDDEADLINE), "The operation ran past its deadline\r\n"},
    {DWORD(DISP_E_UNKNOWNINTERFACE), "The interface is not known.\r\n"},
    {DWORD(DISP_E_MEMBERNOTFOUND), "The member does not exist.\r\n"},
    {DWORD(DISP_E_PARAMNOTFOUND), "The parameter does not exist.\r\n"},
    {DWORD(DISP_E_TYPEMISMATCH), "The value has the wrong type.\r\n"},
    {DWORD(DISP_E_UNKNOWNNAME), "The name is not known.\r\n"},
    {DWORD(DISP_E_NONAMEDARGS), "Named arguments are not supported.\r\n"},
    {DWORD(DISP_E_BADVARTYPE), "The variant type is not valid.\r\n"},
    {DWORD(DISP_E_EXCEPTION), "An exception was raised.\r\n"},
    {DWORD(DISP_E_OVERFLOW), "The value is out of range.\r\n"},
    {DWORD(DISP_E_BADINDEX), "The index is not valid.\r\n"},
    {DWORD(DISP_E_BADPARAMCOUNT), "The number of parameters is wrong.\r\n"},
    {DWORD(DISP_E_PARAMNOTOPTIONAL), "A required parameter is missing.\r\n"},
    {DWORD(TYPE_E_ELEMENTNOTFOUND), "Element not found.\r\n"},
    {DWORD(TYPE_E_LIBNOTREGISTERED), "The type library is not registered.\r\n"},
    {DWORD(TYPE_E_CANTLOADLIBRARY), "The type library could not be loaded.\r\n"},
    {DWORD(STG_E_INVALIDFUNCTION), "The storage cannot perform that operation.\r\n"},
    {DWORD(STG_E_FILENOTFOUND), "The storage file could not be found.\r\n"},
    {DWORD(STG_E_PATHNOTFOUND), "The storage path could not be found.\r\n"},
    {DWORD(STG_E_ACCESSDENIED), "Access to the storage is denied.\r\n"},
    {DWORD(STG_E_INVALIDHANDLE), "The storage handle is not valid.\r\n"},
    {DWORD(STG_E_INSUFFICIENTMEMORY), "There is too little memory for the storage operation.\r\n"},
    {DWORD(STG_E_INVALIDPOINTER), "A pointer given to the storage is not valid.\r\n"},
    {DWORD(STG_E_WRITEFAULT), "Writing the storage failed.\r\n"},
    {DWORD(STG_E_READFAULT), "Reading the storage failed.\r\n"},
    {DWORD(STG_E_MEDIUMFULL), "The disk is too full for the storage.\r\n"},
    {DWORD(STG_E_INVALIDPARAMETER), "A parameter given to the storage is not valid.\r\n"},
    {DWORD(STG_E_INVALIDFLAG), "A flag given to the storage is not valid.\r\n"},
    {DWORD(STG_E_CANTSAVE), "The storage cannot be saved.\r\n"},
    {DWORD(STG_E_FILEALREADYEXISTS), "The storage file already exists.\r\n"},
    {DWORD(STG_E_REVERTED), "The storage object has been reverted or released.\r\n"},
    {DWORD(STG_E_UNIMPLEMENTEDFUNCTION), "The storage does not implement that function.\r\n"},
    {DWORD(INET_E_DOWNLOAD_FAILURE), "The download failed.\r\n"},
    {DWORD(INET_E_RESOURCE_NOT_FOUND), "The server or proxy could not be found.\r\n"},
    {DWORD(INET_E_OBJECT_NOT_FOUND), "The object could not be found on the server.\r\n"},
    {DWORD(INET_E_CONNECTION_TIMEOUT), "The connection to the server timed out.\r\n"},
};

// Linear search over the half-open range from begin to end, so the rows need no particular order
// and can stay grouped by subject. The comparison is on the whole code, with no masking; any
// unwrapping of an HRESULT has to happen before the call.
const char* Lookup(const Message* begin, const Message* end, DWORD code)
{
    // An empty range, where begin equals end, skips the loop and counts as not found.
    for (auto* m = begin; m != end; ++m)
        if (m->code == code)
            return m->text;
    // Null means "no row", which lets SystemErrorTextUtf8 test the result in its if conditions and
    // go on to the next table. It must be tested before it is turned into a std::string, which
    // cannot be built from a null pointer.
    return nullptr;
}

// The C library's description, in English whatever the process locale.
std::string ErrnoText(int err)
{
    // A GNU extension that returns a constant, untranslated description, where strerror would
    // follow the locale. It gives null for a number the C library does not know, and that becomes
    // the empty "no text" result.
    const char* text = strerrordesc_np(err);
    if (!text)
        return std::string();
    // The library's text has neither full stop nor line end, so both are added to match the Win32
    // rows: errno 2 gives "No such file or directory" and comes out as "No such file or
    // directory.\r\n".
    return std::string(text) + ".\r\n";
}

}   // namespace

// Accepts a plain Win32 code and an HRESULT through the same parameter and tells them apart by
// their bits. For example, 5 and 0x80070005 both give "Access is denied.", 0x80004005 gives
// "Unspecified error" from the HRESULT table, and 0x20000002 gives the C library's text for errno
// 2. The steps below depend on their order, because each one assumes that the earlier ones have
// not matched.
std::string SystemErrorTextUtf8(DWORD codeOrHResult)
{
    // Keeps the 32 bits and only changes the sign: a value from 0x80000000 up turns negative,
    // which is what FAILED tests. The lookups keep using the unsigned original.
    const auto hr = static_cast<HRESULT>(codeOrHResult);
    // Both errno forms carry the number in their low 16 bits, so 0x20000002 and 0xA0000002 each
    // reduce to 2. This branch returns in every case: an errno value unknown to the C library
    // yields the empty string, and the tables are not tried.
    if (IsErrnoError(codeOrHResult) || IsErrnoHResult(hr))
        return ErrnoText(static_cast<int>(codeOrHResult & 0xFFFF));
    // Compared as a whole value before any unwrapping, since the same low word means different
    // things in different facilities. This order also settles the one small number that both
    // tables hold: a bare 1 is taken as S_FALSE, while 0x80070001 misses here and reaches the
    // ERROR_INVALID_FUNCTION row through its low word.
    if (const char* text = Lookup(std::begin(kHResultMessages), std::end(kHResultMessages), codeOrHResult))
        return text;
    // Starts as the value itself, so a plain code such as 2 or 10061 goes to the Win32 table
    // unchanged.
    DWORD win32 = codeOrHResult;
    // Only a failure in FACILITY_WIN32 is reduced to its low word: 0x80070057 becomes 87, the row
    // for ERROR_INVALID_PARAMETER. E_ACCESSDENIED, E_HANDLE, E_OUTOFMEMORY, E_INVALIDARG and
    // E_NOT_FOUND get their texts this way and need no rows of their own. Dropping the facility
    // test would give an unlisted HRESULT of another facility an unrelated text; 0x80040005, for
    // instance, would read "Access is denied."
    if (FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_WIN32)
        win32 = HRESULT_CODE(hr);
    // Zero has a row here, so ERROR_SUCCESS and S_OK give the success text and not the empty
    // string.
    if (const char* text = Lookup(std::begin(kWin32Messages), std::end(kWin32Messages), win32))
        return text;
    // The empty string is the only sign that nothing was found; the code itself is not put into
    // the text, so a caller that wants to show the number has to add it.
    return std::string();
}

// The UTF-16 form of the same lookup. It holds no rules of its own, so a change to the search
// order or the tables reaches both functions.
std::u16string SystemErrorText(DWORD codeOrHResult)
{
    // The table rows are plain ASCII, so for them the conversion changes the width of each
    // character and nothing else.
    return Utf8ToUtf16(SystemErrorTextUtf8(codeOrHResult));
}
