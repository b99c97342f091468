/*
 * Gives the rest of the program the Windows error vocabulary as typed constants. An HRESULT packs
 * a severity bit, a facility and a 16-bit code into 32 bits; the small functions build and split
 * that value, and HResultFromWin32 wraps a plain Win32 code in FACILITY_WIN32. Errors that begin
 * as errno go through Win32ErrorFromErrno or HResultFromErrno, and those without a Win32
 * counterpart travel in a number range of their own. SystemErrorText relies on these layouts to
 * find a message, so the numbers must stay as they are.
 */
#pragma once
// HRESULT values, Win32 error codes and their conversion; the thread-local last error.

#include "platform/base/wintypes.h"

// Tests only the sign, so S_FALSE and other positive values count as success. Comparing with S_OK
// instead would treat them as failures.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Places severity in bit 31, the facility from bit 16 up and the code in the low word: (1, 4,
// 0x0200) gives 0x80040200. Only code is masked, so a facility must already fit its field or it
// spills into the bits above.
constexpr HRESULT MakeHResult(unsigned severity, unsigned facility, unsigned code)
{
    return static_cast<HRESULT>((ULONG(severity) << 31) | (ULONG(facility) << 16) | ULONG(code & 0xFFFF));
}
// Keeps the familiar macro spelling for callers; the work is done by the constexpr function, so
// the arguments are evaluated once and type-checked.
#define MAKE_HRESULT(sev, fac, code) MakeHResult((sev), (fac), (code))
// The cast to unsigned comes before the mask and the shifts in these three functions, so a
// negative HRESULT does not drag its sign bit along. 0x80070005 splits into code 5, facility 7 and
// severity 1.
constexpr unsigned HRESULT_CODE(HRESULT hr) { return ULONG(hr) & 0xFFFF; }
// The 13-bit mask leaves out severity and the customer bit, so 0xA0000002 reports facility 0.
// Facility alone therefore cannot tell an errno HRESULT from a FACILITY_NULL one; IsErrnoHResult
// does that.
constexpr unsigned HRESULT_FACILITY(HRESULT hr) { return (ULONG(hr) >> 16) & 0x1FFF; }
constexpr unsigned HRESULT_SEVERITY(HRESULT hr) { return (ULONG(hr) >> 31) & 1; }

inline constexpr unsigned FACILITY_NULL = 0;
inline constexpr unsigned FACILITY_RPC = 1;
inline constexpr unsigned FACILITY_DISPATCH = 2;
inline constexpr unsigned FACILITY_STORAGE = 3;
// Codes in this facility belong to the interface that returns them, so two interfaces may give one
// number different meanings.
inline constexpr unsigned FACILITY_ITF = 4;
// The only facility whose low word SystemErrorTextUtf8 looks up as a Win32 code.
inline constexpr unsigned FACILITY_WIN32 = 7;
inline constexpr unsigned FACILITY_WINDOWS = 8;
inline constexpr unsigned FACILITY_INTERNET = 12;

// Win32 error codes the system uses.
inline constexpr DWORD ERROR_SUCCESS = 0;
// Another name for ERROR_SUCCESS, with the same value 0.
inline constexpr DWORD NO_ERROR = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_BAD_FORMAT = 11;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
// Distinct from ERROR_NOT_ENOUGH_MEMORY, 8. E_OUTOFMEMORY carries this one, since 0x0E is 14, so a
// test for memory shortage may need both.
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NOT_READY = 21;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BROKEN_PIPE = 109;
inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD WAIT_TIMEOUT_ERROR = 258;   // ERROR_WAIT_TIMEOUT's value
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
// Reports that an asynchronous operation has started and will finish later, so it should not be
// handled like the failures around it.
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_NOACCESS = 998;
inline constexpr DWORD ERROR_CANTOPEN = 1011;
inline constexpr DWORD ERROR_CANTREAD = 1012;
inline constexpr DWORD ERROR_CANTWRITE = 1013;
inline constexpr DWORD ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;
inline constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;
inline constexpr DWORD ERROR_NOT_FOUND = 1168;
inline constexpr DWORD ERROR_CANCELLED = 1223;
inline constexpr DWORD ERROR_CONNECTION_REFUSED = 1225;
inline constexpr DWORD ERROR_CONNECTION_ABORTED = 1236;
inline constexpr DWORD ERROR_RETRY = 1237;
inline constexpr DWORD ERROR_INVALID_STATE = 5023;
// 1460 is 0x5B4, so as an HRESULT it reads 0x800705B4. WAIT_TIMEOUT_ERROR, WSAETIMEDOUT and
// ERROR_INTERNET_TIMEOUT are separate values; code that looks for a time-out has to name each one
// it expects.
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 1815;
// The internet client's codes are ordinary Win32 codes in the 12000 range and wrap in the same
// way: 12002 is 0x2EE2 and becomes 0x80072EE2.
inline constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
inline constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
inline constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;
inline constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;

// Winsock error codes, as sockets report them to the system's code.
inline constexpr DWORD WSAEINTR = 10004;
// These low numbers are 10000 plus the errno value, here EBADF, 9. That does not hold for the
// whole list on Linux: EWOULDBLOCK is 11 there but WSAEWOULDBLOCK is 10035, so errno must be
// mapped and not just offset.
inline constexpr DWORD WSAEBADF = 10009;
inline constexpr DWORD WSAEACCES = 10013;
inline constexpr DWORD WSAEFAULT = 10014;
inline constexpr DWORD WSAEINVAL = 10022;
inline constexpr DWORD WSAEMFILE = 10024;
inline constexpr DWORD WSAEWOULDBLOCK = 10035;
inline constexpr DWORD WSAEINPROGRESS = 10036;
inline constexpr DWORD WSAEALREADY = 10037;
inline constexpr DWORD WSAENOTSOCK = 10038;
inline constexpr DWORD WSAEMSGSIZE = 10040;
inline constexpr DWORD WSAEADDRINUSE = 10048;
inline constexpr DWORD WSAEADDRNOTAVAIL = 10049;
inline constexpr DWORD WSAENETDOWN = 10050;
inline constexpr DWORD WSAENETUNREACH = 10051;
inline constexpr DWORD WSAECONNABORTED = 10053;
inline constexpr DWORD WSAECONNRESET = 10054;
inline constexpr DWORD WSAENOBUFS = 10055;
inline constexpr DWORD WSAEISCONN = 10056;
inline constexpr DWORD WSAENOTCONN = 10057;
inline constexpr DWORD WSAESHUTDOWN = 10058;
inline constexpr DWORD WSAETIMEDOUT = 10060;
// A different number from ERROR_CONNECTION_REFUSED, 1225, though both describe a refused
// connection; comparing with one does not catch the other.
inline constexpr DWORD WSAECONNREFUSED = 10061;
inline constexpr DWORD WSAEHOSTUNREACH = 10065;
// From here on the codes come from name resolution, not from a socket call.
inline constexpr DWORD WSAHOST_NOT_FOUND = 11001;
inline constexpr DWORD WSATRY_AGAIN = 11002;
inline constexpr DWORD WSANO_DATA = 11004;

// An errno value without a Win32 counterpart keeps its number under the customer bit: as a
// Win32 code kErrnoErrorBase | errno, as an HRESULT kErrnoHResultBase | errno. Neither can be
// mistaken for a system code, and SystemErrorText gives the C library's text for both.
inline constexpr DWORD kErrnoErrorBase = 0x20000000;
// Equals kErrnoErrorBase with the severity bit set, so FAILED is true for each value built on it.
inline constexpr ULONG kErrnoHResultBase = 0xA0000000;
// Compares the whole upper half, so only the low 16 bits may vary: 0x20000002 matches, 0x20010002
// does not.
constexpr bool IsErrnoError(DWORD code) { return (code & 0xFFFF0000u) == kErrnoErrorBase; }
constexpr bool IsErrnoHResult(HRESULT hr) { return (ULONG(hr) & 0xFFFF0000u) == kErrnoHResultBase; }
// Masks err to 16 bits so that it cannot disturb the base: errno 2 gives 0xA0000002.
constexpr HRESULT ErrnoHResult(unsigned err) { return static_cast<HRESULT>(kErrnoHResultBase | (err & 0xFFFF)); }

// Success stays success and a value that is already a failed HRESULT passes through unchanged, so
// applying it twice does no harm: 5 becomes 0x80070005, and 0x80070005 stays as it is.
constexpr HRESULT HResultFromWin32(DWORD code)
{
    // Must come first. An errno code is positive, so the general rule would cut it to its low word
    // and put it in FACILITY_WIN32: 0x20000005, errno EIO, would turn into 0x80070005, access
    // denied.
    if (IsErrnoError(code))
        return ErrnoHResult(code & 0xFFFF);
    // The signed comparison catches both cases to leave alone, zero and values with the top bit
    // set. Anything else loses its upper half, so only codes up to 0xFFFF survive whole.
    return static_cast<HRESULT>(code) <= 0 ? static_cast<HRESULT>(code)
                                           : static_cast<HRESULT>((code & 0xFFFF) | (FACILITY_WIN32 << 16) | 0x80000000u);
}
// Expands to a function call, so x is evaluated only once, and the cast lets callers pass a signed
// value.
#define HRESULT_FROM_WIN32(x) HResultFromWin32(static_cast<DWORD>(x))

// Lets the constants below be written as plain hex: literals from 0x80000000 up are unsigned, and
// HRESULT is signed.
constexpr HRESULT HR(ULONG v) { return static_cast<HRESULT>(v); }

inline constexpr HRESULT S_OK = 0;
// A success code: SUCCEEDED accepts it, so a caller that cares about the difference has to compare
// with it directly.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT NOERROR = 0;
inline constexpr HRESULT E_UNEXPECTED = HR(0x8000FFFF);
inline constexpr HRESULT E_NOTIMPL = HR(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = HR(0x80004002);
inline constexpr HRESULT E_POINTER = HR(0x80004003);
// Same value as HResultFromWin32(ERROR_INVALID_HANDLE). E_ACCESSDENIED, E_OUTOFMEMORY and
// E_INVALIDARG likewise wrap the codes 5, 14 and 87, so either spelling compares equal.
inline constexpr HRESULT E_HANDLE = HR(0x80070006);
inline constexpr HRESULT E_ABORT = HR(0x80004004);
inline constexpr HRESULT E_FAIL = HR(0x80004005);
inline constexpr HRESULT E_ACCESSDENIED = HR(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = HR(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = HR(0x80070057);
inline constexpr HRESULT E_PENDING = HR(0x8000000A);
inline constexpr HRESULT E_NOT_FOUND = HR(0x80070490);   // HRESULT_FROM_WIN32(ERROR_NOT_FOUND)

inline constexpr HRESULT CO_E_NOTINITIALIZED = HR(0x800401F0);
inline constexpr HRESULT CO_E_ALREADYINITIALIZED = HR(0x800401F1);
inline constexpr HRESULT CO_E_CLASSSTRING = HR(0x800401F3);
inline constexpr HRESULT CO_E_APPNOTFOUND = HR(0x800401F5);
inline constexpr HRESULT CO_E_DLLNOTFOUND = HR(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = HR(0x800401F9);
inline constexpr HRESULT CO_E_OBJNOTCONNECTED = HR(0x800401FD);
inline constexpr HRESULT CO_E_RELEASED = HR(0x800401FF);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = HR(0x80080005);
inline constexpr HRESULT RPC_E_CHANGED_MODE = HR(0x80010106);
inline constexpr HRESULT RPC_E_DISCONNECTED = HR(0x80010108);
inline constexpr HRESULT RPC_E_CALL_CANCELED = HR(0x80010002);
inline constexpr HRESULT RPC_E_SERVERFAULT = HR(0x80010105);
inline constexpr HRESULT RPC_E_INVALID_DATA = HR(0x8001010F);
inline constexpr HRESULT RPC_E_TIMEOUT = HR(0x8001011F);
inline constexpr HRESULT RPC_E_WRONG_THREAD = HR(0x8001010E);
inline constexpr HRESULT RPC_E_UNEXPECTED = HR(0x8001FFFF);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = HR(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HR(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = HR(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = HR(0x80040151);
inline constexpr HRESULT REGDB_E_KEYMISSING = HR(0x80040152);
inline constexpr HRESULT REGDB_E_INVALIDVALUE = HR(0x80040153);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = HR(0x80040154);
inline constexpr HRESULT REGDB_E_IIDNOTREG = HR(0x80040155);
// Shares 0x80040200 with CONNECT_E_NOCONNECTION, and SELFREG_E_CLASS shares 0x80040201 with
// CONNECT_E_ADVISELIMIT. The value alone does not say which is meant, only the call that returned
// it, and a switch cannot list both names of a pair.
inline constexpr HRESULT SELFREG_E_TYPELIB = HR(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = HR(0x80040201);
inline constexpr HRESULT OLE_E_BLANK = HR(0x80040007);
inline constexpr HRESULT OLE_E_NOCONNECTION = HR(0x80040004);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = HR(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = HR(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = HR(0x80040202);
inline constexpr HRESULT MK_E_SYNTAX = HR(0x800401E4);
inline constexpr HRESULT MK_E_NOOBJECT = HR(0x800401E5);
inline constexpr HRESULT MK_E_UNAVAILABLE = HR(0x800401E3);
inline constexpr HRESULT MK_E_NOTBINDABLE = HR(0x800401E8);
inline constexpr HRESULT MK_E_CONNECTMANUALLY = HR(0x800401E0);
inline constexpr HRESULT MK_E_EXCEEDEDDEADLINE = HR(0x800401E1);
// A success code that differs from MK_E_NOTBINDABLE only in the severity bit, so comparing low
// words alone would confuse the two.
inline constexpr HRESULT MK_S_ASYNCHRONOUS = HR(0x000401E8);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = HR(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = HR(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = HR(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = HR(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = HR(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = HR(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = HR(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = HR(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = HR(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = HR(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = HR(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = HR(0x8002000F);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = HR(0x8002802B);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = HR(0x8002801D);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = HR(0x80029C4A);

// Many codes in this group reuse Win32 numbers in their low word, such as 2 for a missing file and
// 0x70, 112, for a full disk. The facility is 3, though, so they do not compare equal to the
// wrapped Win32 codes.
inline constexpr HRESULT STG_E_INVALIDFUNCTION = HR(0x80030001);
inline constexpr HRESULT STG_E_FILENOTFOUND = HR(0x80030002);
inline constexpr HRESULT STG_E_PATHNOTFOUND = HR(0x80030003);
inline constexpr HRESULT STG_E_ACCESSDENIED = HR(0x80030005);
inline constexpr HRESULT STG_E_INVALIDHANDLE = HR(0x80030006);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = HR(0x80030008);
inline constexpr HRESULT STG_E_INVALIDPOINTER = HR(0x80030009);
inline constexpr HRESULT STG_E_WRITEFAULT = HR(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = HR(0x8003001E);
inline constexpr HRESULT STG_E_MEDIUMFULL = HR(0x80030070);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = HR(0x80030057);
inline constexpr HRESULT STG_E_INVALIDFLAG = HR(0x800300FF);
inline constexpr HRESULT STG_E_CANTSAVE = HR(0x80030103);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = HR(0x80030050);
inline constexpr HRESULT STG_E_REVERTED = HR(0x80030102);
inline constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = HR(0x800300FE);
// Severity 0, so SUCCEEDED accepts it although it sits among the storage errors.
inline constexpr HRESULT STG_S_CONVERTED = HR(0x00030200);

inline constexpr HRESULT INET_E_DOWNLOAD_FAILURE = HR(0x800C0008);
inline constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = HR(0x800C0005);
inline constexpr HRESULT INET_E_OBJECT_NOT_FOUND = HR(0x800C0006);
inline constexpr HRESULT INET_E_CONNECTION_TIMEOUT = HR(0x800C000B);

// Thread-local last error, as the system's code saves and restores it around traces.
DWORD GetLastError();
// Sets the value for the calling thread only, so a worker's error has to be handed over explicitly
// if another thread is to report it.
void SetLastError(DWORD code);

// The last error taken from errno after a failed POSIX call, mapped to a Win32 code.
DWORD Win32ErrorFromErrno(int err);
// Pass errno straight after the failing call, as ReplaceFileAtomically does, because a later
// library call may overwrite it.
HRESULT HResultFromErrno(int err);
