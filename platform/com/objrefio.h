#pragma once
// Private to ptz_com: the fields of object-reference records and the standard
// marshaler's records, shared by the marshalling calls and the standard marshaler.

#include <cstring>

#include "platform/com/comptr.h"
#include "platform/com/objref.h"

namespace marshal_detail {

inline void PutU16(BYTE* p, WORD v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
inline void PutU32(BYTE* p, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = BYTE(v >> (8 * i));
}
inline void PutU64(BYTE* p, ULONGLONG v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = BYTE(v >> (8 * i));
}
inline void PutGuid(BYTE* p, const GUID& g)
{
    PutU32(p, g.Data1);
    PutU16(p + 4, g.Data2);
    PutU16(p + 6, g.Data3);
    std::memcpy(p + 8, g.Data4, 8);
}
inline WORD GetU16(const BYTE* p) { return WORD(p[0] | (p[1] << 8)); }
inline DWORD GetU32(const BYTE* p)
{
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}
inline ULONGLONG GetU64(const BYTE* p) { return ULONGLONG(GetU32(p)) | (ULONGLONG(GetU32(p + 4)) << 32); }
inline GUID GetGuid(const BYTE* p)
{
    GUID g{GetU32(p), GetU16(p + 4), GetU16(p + 6), {}};
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}

// Exactly size bytes, else STG_E_READFAULT / STG_E_WRITEFAULT (or the stream's error).
HRESULT ReadExact(IStream* stm, void* buf, ULONG size);
HRESULT WriteExact(IStream* stm, const void* buf, ULONG size);

// The 24-byte head of any record: RPC_E_INVALID_OBJREF without the signature.
HRESULT ReadHeader(IStream* stm, DWORD& flags, IID& iid);

inline constexpr ULONG kStdRecordSize = kStdObjRefFixedSize + 2 * kStdObjRefMinEntries;

struct StdRef {
    IID iid{};
    ULONGLONG oxid = 0;
    ULONGLONG oid = 0;
    GUID ipid{};
};

// The standard part after the head; the stream ends past the address array.
HRESULT ReadStdBody(IStream* stm, StdRef& ref);
// The object of a live entry, asked for riid (the record's IID for IID_NULL); a normal
// entry is consumed. CO_E_OBJNOTCONNECTED without one.
HRESULT UnmarshalStd(const StdRef& ref, REFIID riid, void** ppv);
// Withdraws the entry; CO_E_OBJNOTCONNECTED without one.
HRESULT ReleaseStd(const StdRef& ref);
// A standard marshaler for object (null: for reading records only).
HRESULT MakeStdMarshaler(IUnknown* object, IMarshal** out);

}   // namespace marshal_detail
