/*
 * Declares the contract for calling a member by number at run time: a caller turns a name into a
 * DISPID, packs its arguments into DISPPARAMS and passes both to Invoke, with a flag for the kind
 * of access.
 */
#pragma once
// IDispatch: declaration and standard IID. ITypeInfo is declared in typeinfo.h; classes
// get IDispatch and type information from member tables (dispimpl.h).

#include "platform/com/unknwn.h"
#include "platform/com/variantdef.h"

using DISPID = LONG;
using MEMBERID = DISPID;
using LCID = DWORD;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;
inline constexpr DISPID DISPID_EVALUATE = -5;

// Single bits, so a caller can combine them: DISPATCH_METHOD | DISPATCH_PROPERTYGET is 0x3.
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

struct DISPPARAMS {
    VARIANTARG* rgvarg;         // arguments in reverse order
    // Names the first cNamedArgs entries of rgvarg; a property put names its value
    // DISPID_PROPERTYPUT.
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    PVOID pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

struct ITypeInfo;

// The order of these methods is the binary vtable layout that COM callers rely on, so it must not
// change.
struct IDispatch : IUnknown {
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) = 0;
    STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
    STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};
PTZ_DECLARE_IID(IDispatch, "{00020400-0000-0000-C000-000000000046}");
inline constexpr GUID IID_IDispatch = IIDOf<IDispatch>();
