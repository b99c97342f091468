#pragma once
// IMarshal, the marshal contexts and flags, and the layout of object-reference records
// (marshal.h describes the records and the calls that write and read them).

#include "platform/com/objidl.h"

enum MSHCTX : DWORD {
    MSHCTX_LOCAL = 0,
    MSHCTX_NOSHAREDMEM = 1,
    MSHCTX_DIFFERENTMACHINE = 2,
    MSHCTX_INPROC = 3,
    MSHCTX_CROSSCTX = 4,
};

enum MSHLFLAGS : DWORD {
    MSHLFLAGS_NORMAL = 0,
    MSHLFLAGS_TABLESTRONG = 1,
    MSHLFLAGS_TABLEWEAK = 2,
    MSHLFLAGS_NOPING = 4,
};

inline constexpr HRESULT RPC_E_INVALID_OBJREF = HR(0x8001011D);

// The standard marshaler's unmarshal class.
inline constexpr CLSID CLSID_StdMarshal = MakeGuid("{00000017-0000-0000-C000-000000000046}");

struct IMarshal : IUnknown {
    STDMETHOD(GetUnmarshalClass)(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext, DWORD mshlflags,
                                 CLSID* pCid) = 0;
    STDMETHOD(GetMarshalSizeMax)(REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext, DWORD mshlflags,
                                 DWORD* pSize) = 0;
    STDMETHOD(MarshalInterface)(IStream* pStm, REFIID riid, void* pv, DWORD dwDestContext, void* pvDestContext,
                                DWORD mshlflags) = 0;
    STDMETHOD(UnmarshalInterface)(IStream* pStm, REFIID riid, void** ppv) = 0;
    STDMETHOD(ReleaseMarshalData)(IStream* pStm) = 0;
    STDMETHOD(DisconnectObject)(DWORD dwReserved) = 0;
};
PTZ_DECLARE_IID(IMarshal, "{00000003-0000-0000-C000-000000000046}");
inline constexpr GUID IID_IMarshal = IIDOf<IMarshal>();

// Record layout.
inline constexpr DWORD OBJREF_STANDARD = 1;
inline constexpr DWORD OBJREF_HANDLER = 2;
inline constexpr DWORD OBJREF_CUSTOM = 4;
inline constexpr BYTE kObjRefSignature[4] = {'M', 'E', 'O', 'W'};
inline constexpr ULONG kObjRefHeaderSize = 24;          // signature, flags, IID
inline constexpr ULONG kStdObjRefFixedSize = 68;        // up to and with the array's two counts
inline constexpr ULONG kStdObjRefMinEntries = 126;      // 2 x 126 + 20 >= 16 + 255
inline constexpr ULONG kCustomObjRefHeaderSize = 48;    // up to the custom data
// Custom data larger than this is refused when read: no marshaller of the system needs it,
// and a record from outside must not make us allocate or skip without end.
inline constexpr ULONG kMaxCustomObjRefData = 16u << 20;
