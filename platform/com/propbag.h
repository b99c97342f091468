#pragma once
// IPropertyBag, and the small format in which a storage stream keeps its properties
// (platform/com/storage.h: every storage stream answers IPropertyBag).
//
// Format (little-endian): "QVPB", version (16 bits, 1), 16 bits zero, the count (32
// bits), then per property: name length in code units (16 bits, 1 to
// kPropertyNameMaxLength), the name in UTF-16, the VARTYPE (16 bits) and the value:
// nothing for VT_EMPTY; 1, 2, 4 or 8 bytes for the integer types (VT_I1 ... VT_UI8,
// VT_INT, VT_UINT) and 2 for VT_BOOL; for VT_BSTR a byte count (32 bits, even) and the
// text in UTF-16. Names are unique and compared exactly. An empty stream is an empty bag.
//
// Read(name, var): the property must exist (E_INVALIDARG). With var VT_EMPTY it comes
// back with its stored type; otherwise it is converted to var's type with
// VariantChangeType (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW ... when it cannot be; var then
// keeps its value). A failure is also reported to the error log when one is given.
// Write(name, var): VT_EMPTY, the integer types, VT_BOOL and VT_BSTR are kept with their
// type (a null BSTR as empty text); any other type, by-reference values included, is
// E_INVALIDARG. A stream that holds other bytes than a bag is left alone: reads and
// writes answer STG_E_INVALIDHEADER, or STG_E_DOCFILECORRUPT for a bag cut short or
// inconsistent.

#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/unknwn.h"
#include "platform/com/variant.h"

inline constexpr ULONG kPropertyNameMaxLength = 1024;
// A bag is read whole for every call: more properties than this are refused, by Write with
// STG_E_MEDIUMFULL and by the readers with STG_E_DOCFILETOOLARGE.
inline constexpr ULONG kPropertyBagMaxCount = 65536;

struct IErrorLog : IUnknown {
    STDMETHOD(AddError)(LPCOLESTR pszPropName, EXCEPINFO* pExcepInfo) = 0;
};
PTZ_DECLARE_IID(IErrorLog, "{3127CA40-446E-11CE-8135-00AA004BB851}");
inline constexpr GUID IID_IErrorLog = IIDOf<IErrorLog>();

struct IPropertyBag : IUnknown {
    STDMETHOD(Read)(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
    STDMETHOD(Write)(LPCOLESTR pszPropName, VARIANT* pVar) = 0;
};
PTZ_DECLARE_IID(IPropertyBag, "{55272A00-42CB-11CE-8135-00AA004BB851}");
inline constexpr GUID IID_IPropertyBag = IIDOf<IPropertyBag>();

// The codec behind the storage streams' bags, on a stream's whole content.
// E_POINTER for a null name or VARIANT; E_INVALIDARG for an empty or over-long name.
HRESULT PropertyBagRead(const std::vector<BYTE>& bag, LPCOLESTR name, VARIANT* var, IErrorLog* log);
// bag is changed only on success.
HRESULT PropertyBagWrite(std::vector<BYTE>& bag, LPCOLESTR name, const VARIANT* var);
// S_OK when bag is a well-formed bag (or empty), else the error Read would give.
HRESULT PropertyBagCheck(const std::vector<BYTE>& bag);
