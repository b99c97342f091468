/*
 * Gives the rest of the program fixed-width scalars, pointer-sized integers, UTF-16 string
 * pointers and the macros that declare COM methods. The _PTR types follow the pointer size, so
 * WPARAM, LPARAM and LRESULT can carry a pointer that a DWORD would truncate on a 64-bit build.
 * Nothing here runs; other headers build their declarations on it.
 */
#pragma once
// Scalar types with the widths the system's interfaces, files and wire formats expect.
// LONG, ULONG and DWORD are 32-bit; plain `long` is never used for them.

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using CHAR = char;
using UCHAR = std::uint8_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using WORD = std::uint16_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using FLOAT = float;
using DOUBLE = double;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

using HRESULT = std::int32_t;
using SCODE = HRESULT;

// Wide text is UTF-16.
using WCHAR = char16_t;
using OLECHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using BSTR = OLECHAR*;   // length-prefixed; see platform/com/bstr.h

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using HANDLE = void*;

using VARIANT_BOOL = std::int16_t;
// All 16 bits are set, so ~VARIANT_TRUE equals VARIANT_FALSE. It is not equal to TRUE, which is 1.
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// LowPart comes first, so the halves line up with QuadPart on little-endian machines: a QuadPart
// of -2 reads as LowPart 0xFFFFFFFE and HighPart -1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};

// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

#define STDMETHODCALLTYPE
// With STDMETHODCALLTYPE empty, STDMETHOD(Reset)() PURE expands to virtual HRESULT Reset() = 0.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0
