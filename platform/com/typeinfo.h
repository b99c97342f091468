/*
 * Declares the structures that describe types and the interfaces that hand them out. A caller gets
 * an ITypeInfo from an object through GetClassInfo or from a library through GetTypeInfo, reads
 * the counts in its TYPEATTR, and uses them as bounds for the calls that take an index. References
 * to other types travel as HREFTYPE handles, which GetRefTypeInfo turns into further ITypeInfo
 * objects. Enumerator values, field order and method order form a binary contract with callers, so
 * none of them can be rearranged.
 */
#pragma once
// Type information: ITypeInfo with the structures it hands out, IProvideClassInfo(2), and
// ITypeLib, a component's types together (disptypelib.h).
// This runtime builds type information from member tables (dispmembers.h, disptypeinfo.h);
// no type-library file is read or written.
//
// Memory: TYPEATTR and FUNCDESC come from the type information object that made them and go
// back only through its ReleaseTypeAttr / ReleaseFuncDesc. Names and documentation strings
// are BSTRs the caller frees.

#include "platform/com/dispatch.h"

using HREFTYPE = DWORD;
// Stands for no member; passed to GetDocumentation, it asks about the type itself.
inline constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

// VARTYPE values that only type descriptions use.
inline constexpr VARTYPE VT_VOID = 24;
inline constexpr VARTYPE VT_HRESULT = 25;
// The TYPEDESC that lptdesc points to describes the pointed-to type.
inline constexpr VARTYPE VT_PTR = 26;
// The type is named by hreftype, to be resolved with GetRefTypeInfo.
inline constexpr VARTYPE VT_USERDEFINED = 29;

enum TYPEKIND : INT {
    TKIND_ENUM = 0,
    TKIND_RECORD = 1,
    TKIND_MODULE = 2,
    TKIND_INTERFACE = 3,
    TKIND_DISPATCH = 4,
    TKIND_COCLASS = 5,
    TKIND_ALIAS = 6,
    TKIND_UNION = 7,
};

enum FUNCKIND : INT {
    FUNC_VIRTUAL = 0,
    FUNC_PUREVIRTUAL = 1,
    FUNC_NONVIRTUAL = 2,
    FUNC_STATIC = 3,
    FUNC_DISPATCH = 4,
};

// The values are single bits matching the DISPATCH_ flags of Invoke. A property's getter and
// setter can share one member ID, so a function is identified by ID and kind together.
enum INVOKEKIND : INT {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8,
};

enum CALLCONV : INT {
    CC_CDECL = 1,
    CC_STDCALL = 4,
};

// Bits combined in TYPEATTR::wTypeFlags; a dual, dispatchable interface has 0x40 | 0x1000 =
// 0x1040.
enum TYPEFLAGS : WORD {
    TYPEFLAG_FAPPOBJECT = 0x1,
    TYPEFLAG_FCANCREATE = 0x2,
    TYPEFLAG_FLICENSED = 0x4,
    TYPEFLAG_FPREDECLID = 0x8,
    TYPEFLAG_FHIDDEN = 0x10,
    TYPEFLAG_FCONTROL = 0x20,
    TYPEFLAG_FDUAL = 0x40,
    TYPEFLAG_FNONEXTENSIBLE = 0x80,
    TYPEFLAG_FOLEAUTOMATION = 0x100,
    TYPEFLAG_FRESTRICTED = 0x200,
    TYPEFLAG_FAGGREGATABLE = 0x400,
    TYPEFLAG_FREPLACEABLE = 0x800,
    TYPEFLAG_FDISPATCHABLE = 0x1000,
};

// Bits combined per implemented interface; a coclass marks its default event interface with 0x1 |
// 0x2 = 0x3.
enum IMPLTYPEFLAGS : INT {
    IMPLTYPEFLAG_FDEFAULT = 0x1,
    IMPLTYPEFLAG_FSOURCE = 0x2,
    IMPLTYPEFLAG_FRESTRICTED = 0x4,
    IMPLTYPEFLAG_FDEFAULTVTABLE = 0x8,
};

// Bits combined in PARAMDESC::wParamFlags; an [out, retval] parameter has 0x2 | 0x8 = 0xA.
enum PARAMFLAGS : USHORT {
    PARAMFLAG_NONE = 0,
    PARAMFLAG_FIN = 0x1,
    PARAMFLAG_FOUT = 0x2,
    PARAMFLAG_FLCID = 0x4,
    PARAMFLAG_FRETVAL = 0x8,
    PARAMFLAG_FOPT = 0x10,
    PARAMFLAG_FHASDEFAULT = 0x20,
};

// Used here through pointers alone, so incomplete types are enough.
struct ARRAYDESC;
struct PARAMDESCEX;
struct VARDESC;
struct ITypeComp;
struct ITypeLib;

// The vt field tells which union member is valid: lptdesc for VT_PTR, lpadesc for a C array,
// hreftype for VT_USERDEFINED. Simple types use none of them. A BSTR* is a VT_PTR whose lptdesc
// leads to a TYPEDESC with VT_BSTR.
struct TYPEDESC {
    union {
        TYPEDESC* lptdesc;
        ARRAYDESC* lpadesc;
        HREFTYPE hreftype;
    };
    VARTYPE vt;
};

struct IDLDESC {
    ULONG_PTR dwReserved;
    USHORT wIDLFlags;
};

struct PARAMDESC {
    PARAMDESCEX* pparamdescex;
    USHORT wParamFlags;
};

// Both union members start with a pointer-sized field followed by a USHORT, so wIDLFlags and
// wParamFlags occupy the same bytes.
struct ELEMDESC {
    TYPEDESC tdesc;
    union {
        IDLDESC idldesc;
        PARAMDESC paramdesc;
    };
};

struct FUNCDESC {
    MEMBERID memid;
    SCODE* lprgscode;
    // Points to cParams elements; the return type is kept apart in elemdescFunc.
    ELEMDESC* lprgelemdescParam;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    CALLCONV callconv;
    SHORT cParams;
    SHORT cParamsOpt;
    // Byte offset of the method in the vtable, not a slot number: with 8-byte pointers the fourth
    // slot is at 24.
    SHORT oVft;
    SHORT cScodes;
    ELEMDESC elemdescFunc;
    WORD wFuncFlags;
};

// The counts bound the index arguments of ITypeInfo: cFuncs for GetFuncDesc, cVars for GetVarDesc
// and cImplTypes for GetRefTypeOfImplType. The tdescAlias field has meaning just for TKIND_ALIAS.
struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias;
    IDLDESC idldescType;
};

struct ITypeInfo : IUnknown {
    STDMETHOD(GetTypeAttr)(TYPEATTR** ppTypeAttr) = 0;
    STDMETHOD(GetTypeComp)(ITypeComp** ppTComp) = 0;
    STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** ppFuncDesc) = 0;
    STDMETHOD(GetVarDesc)(UINT index, VARDESC** ppVarDesc) = 0;
    // Fills at most cMaxNames entries, the member's own name first and its parameters after it,
    // and reports the number filled through pcNames.
    STDMETHOD(GetNames)(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;
    // Yields a handle that has meaning to this type information object, to be passed to its
    // GetRefTypeInfo.
    STDMETHOD(GetRefTypeOfImplType)(UINT index, HREFTYPE* pRefType) = 0;
    STDMETHOD(GetImplTypeFlags)(UINT index, INT* pImplTypeFlags) = 0;
    STDMETHOD(GetIDsOfNames)(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
    STDMETHOD(Invoke)(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                      EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
    STDMETHOD(GetDocumentation)(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                BSTR* pBstrHelpFile) = 0;
    STDMETHOD(GetDllEntry)(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName,
                           WORD* pwOrdinal) = 0;
    STDMETHOD(GetRefTypeInfo)(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;
    STDMETHOD(AddressOfMember)(MEMBERID memid, INVOKEKIND invKind, PVOID* ppv) = 0;
    STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) = 0;
    STDMETHOD(GetMops)(MEMBERID memid, BSTR* pBstrMops) = 0;
    STDMETHOD(GetContainingTypeLib)(ITypeLib** ppTLib, UINT* pIndex) = 0;
    STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* pTypeAttr) = 0;
    STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* pFuncDesc) = 0;
    STDMETHOD_(void, ReleaseVarDesc)(VARDESC* pVarDesc) = 0;
};
PTZ_DECLARE_IID(ITypeInfo, "{00020401-0000-0000-C000-000000000046}");
inline constexpr GUID IID_ITypeInfo = IIDOf<ITypeInfo>();

// The coclass type information of an object, and the IID of its default event interface.
inline constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IProvideClassInfo : IUnknown {
    STDMETHOD(GetClassInfo)(ITypeInfo** ppTI) = 0;
};
PTZ_DECLARE_IID(IProvideClassInfo, "{B196B283-BAB4-101A-B69C-00AA00341D07}");
inline constexpr GUID IID_IProvideClassInfo = IIDOf<IProvideClassInfo>();

// Adds its method after GetClassInfo, so a pointer to it also serves as an IProvideClassInfo.
struct IProvideClassInfo2 : IProvideClassInfo {
    STDMETHOD(GetGUID)(DWORD dwGuidKind, GUID* pGUID) = 0;
};
PTZ_DECLARE_IID(IProvideClassInfo2, "{A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851}");
inline constexpr GUID IID_IProvideClassInfo2 = IIDOf<IProvideClassInfo2>();

// A type library: the types of one component, by index or GUID, with its identity.
enum SYSKIND : INT {
    SYS_WIN16 = 0,
    SYS_WIN32 = 1,
    SYS_MAC = 2,
    SYS_WIN64 = 3,
};

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

struct ITypeLib : IUnknown {
    STDMETHOD_(UINT, GetTypeInfoCount)() = 0;
    STDMETHOD(GetTypeInfo)(UINT index, ITypeInfo** ppTInfo) = 0;
    STDMETHOD(GetTypeInfoType)(UINT index, TYPEKIND* pTKind) = 0;
    STDMETHOD(GetTypeInfoOfGuid)(REFGUID guid, ITypeInfo** ppTinfo) = 0;
    // The structure belongs to the library and goes back through ReleaseTLibAttr of the same
    // object.
    STDMETHOD(GetLibAttr)(TLIBATTR** ppTLibAttr) = 0;
    STDMETHOD(GetTypeComp)(ITypeComp** ppTComp) = 0;
    STDMETHOD(GetDocumentation)(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                BSTR* pBstrHelpFile) = 0;
    STDMETHOD(IsName)(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) = 0;
    STDMETHOD(FindName)(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                        USHORT* pcFound) = 0;
    STDMETHOD_(void, ReleaseTLibAttr)(TLIBATTR* pTLibAttr) = 0;
};
PTZ_DECLARE_IID(ITypeLib, "{00020402-0000-0000-C000-000000000046}");
inline constexpr GUID IID_ITypeLib = IIDOf<ITypeLib>();
