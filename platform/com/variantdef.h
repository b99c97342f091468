#pragma once
// VARIANT with the types the system uses, and the conversion rules of the automation
// runtime (locale-free: numbers in text always use '.'). The owning wrapper CComVariant
// is in variant.h.

#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"

struct IDispatch;
using VARTYPE = USHORT;
using DATE = double;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

struct VARIANT;
using VARIANTARG = VARIANT;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        VARIANT* pvarVal;
        INT* pintVal;
        UINT* puintVal;
        ULONG* pulVal;
        void* byref;
    };
};
#define V_VT(v) ((v)->vt)

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);                       // frees BSTR, releases interfaces
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src); // deep copy; clears dest first
// Converts src to vt into dest (dest may equal src; dest keeps its value on failure).
// Results: S_OK, DISP_E_TYPEMISMATCH (bad text, unsupported pair), DISP_E_OVERFLOW (out of
// range), DISP_E_BADVARTYPE (unknown type), E_NOINTERFACE (VT_UNKNOWN without IDispatch).
// flags is accepted for signature compatibility and ignored. The rules:
// - numbers convert among themselves with range checks; reals round half to even when
//   they become integers; VT_BOOL is -1 or 0 as a number, and any non-zero number is
//   VARIANT_TRUE;
// - VT_EMPTY is 0, VARIANT_FALSE, "" or VT_NULL; VT_NULL converts to nothing else;
//   nothing else converts to VT_EMPTY or VT_ERROR;
// - numbers become text without locale: '.' decimal point, 15 significant digits for
//   VT_R8 and 7 for VT_R4, an exponent as "1E+20" for large or small magnitudes;
//   VT_BOOL becomes "True" or "False";
// - text becomes a number with optional blanks around it, an optional sign, digits with
//   an optional '.' fraction and an optional exponent ("1e3"); anything else is
//   DISP_E_TYPEMISMATCH; "True" and "False" (any case) are also read as VT_BOOL;
// - VT_DATE converts only to and from numbers (its day count); text dates are not read;
// - VT_BYREF sources are read through their reference; the result is never by reference.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
