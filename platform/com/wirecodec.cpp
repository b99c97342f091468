/*
 * Turns call arguments into their little-endian wire form and back. Writes go through Reserve,
 * which without a buffer only moves the position, so the same Put calls can first measure a call
 * and then fill it. Reads go through Take in the same way. Both objects keep their first error,
 * after which reads give zero or null, so a caller may chain calls and test the error once. Values
 * carry no field tags and must be read in the order they were put.
 */
#include "platform/com/wirecodec.h"

#include <bit>
#include <cstring>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/marshal.h"
#include "platform/com/streams.h"
#include "platform/com/taskmem.h"

namespace wirecodec_detail {

constexpr DWORD kReferentId = 0x00020000;   // any non-zero id; readers only test for zero

std::size_t OleLength(const OLECHAR* s)
{
    return std::char_traits<char16_t>::length(s);
}

// UTF-16 units to little-endian bytes and back (a copy on little-endian hosts).
void UnitsToWire(BYTE* d, const OLECHAR* s, std::size_t n)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(d, s, 2 * n);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            d[2 * i] = BYTE(s[i]);
            d[2 * i + 1] = BYTE(s[i] >> 8);
        }
    }
}

void WireToUnits(OLECHAR* s, const BYTE* p, std::size_t n)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(s, p, 2 * n);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            s[i] = OLECHAR(p[2 * i] | (p[2 * i + 1] << 8));
    }
}

// Matches bare types only: a scalar combined with VT_BYREF or VT_ARRAY, such as 0x4003, fits no
// case, so an address is not sent as a value.
bool IsWireScalar(VARTYPE vt)
{
    switch (vt) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_ERROR: case VT_BOOL:
    case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

}   // namespace wirecodec_detail

using namespace wirecodec_detail;

// The position counts from the start of the call, not of this buffer, which keeps alignment right.
// With start 20, an 8-byte value lands at offset 24, which is buffer[4].
WireWriter WireWriter::At(BYTE* buffer, std::size_t size, std::size_t start)
{
    WireWriter w(buffer, size);
    w.m_base = start;
    w.m_pos = start;
    return w;
}

BYTE* WireWriter::Reserve(std::size_t n)
{
    if (FAILED(m_error))
        return nullptr;
    const std::size_t at = m_pos;
    // Moves before the sizing test, since in that pass the position is the result.
    m_pos += n;
    if (Sizing())
        return nullptr;
    if (m_pos - m_base > m_size) {
        m_error = E_UNEXPECTED;
        return nullptr;
    }
    return m_buffer + (at - m_base);
}

void WireWriter::Align(std::size_t n)
{
    // Distance to the next multiple of n by unsigned wraparound: position 6 with n 4 gives 2,
    // position 8 gives 0. The mask works only for powers of two.
    const std::size_t pad = (0 - m_pos) & (n - 1);   // n is 1, 2, 4 or 8
    if (pad == 0)
        return;
    if (BYTE* p = Reserve(pad))
        std::memset(p, 0, pad);
}

void WireWriter::PutBytes(const void* p, std::size_t n)
{
    if (BYTE* d = Reserve(n); d && n)
        std::memcpy(d, p, n);
}

void WireWriter::PutU8(BYTE v) { PutBytes(&v, 1); }

void WireWriter::PutU16(WORD v)
{
    Align(2);
    const BYTE b[2] = {BYTE(v), BYTE(v >> 8)};
    PutBytes(b, 2);
}

void WireWriter::PutU32(DWORD v)
{
    Align(4);
    const BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    PutBytes(b, 4);
}

void WireWriter::PutU64(ULONGLONG v)
{
    Align(8);
    BYTE b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = BYTE(v >> (8 * i));
    PutBytes(b, 8);
}

void WireWriter::PutGuid(const GUID& g)
{
    PutU32(g.Data1);
    PutU16(g.Data2);
    PutU16(g.Data3);
    PutBytes(g.Data4, 8);
}

void WireWriter::PutString(const OLECHAR* s)
{
    if (!s) {
        Fail(RPC_X_NULL_REF_POINTER);
        return;
    }
    // The count includes the terminator: "ab" is sent as 3 and takes 4 + 6 bytes.
    const std::size_t n = OleLength(s) + 1;
    if (n > kMaxWireElements) {
        Fail(RPC_X_BAD_STUB_DATA);
        return;
    }
    PutU32(DWORD(n));
    if (BYTE* d = Reserve(2 * n))
        UnitsToWire(d, s, n);
}

void WireWriter::PutUniqueString(const OLECHAR* s)
{
    PutU32(s ? kReferentId : 0);
    if (s)
        PutString(s);
}

void WireWriter::PutInterface(IUnknown* p, REFIID riid)
{
    PutU32(p ? kReferentId : 0);
    if (!p)
        return;
    // The sizing pass does not marshal but reserves an upper bound. The record written later may
    // be shorter, and as its real length is sent, the writing pass can end before the size counted
    // here.
    if (Sizing()) {
        ULONG max = 0;
        const HRESULT hr = CoGetMarshalSizeMax(&max, riid, p, MSHCTX_DIFFERENTMACHINE, nullptr, MSHLFLAGS_NORMAL);
        if (FAILED(hr))
            return Fail(hr);
        PutU32(max);
        Reserve(max);
        return;
    }
    ComPtr<IStream> stm;
    HRESULT hr = CreateMemoryStream(&stm);
    if (SUCCEEDED(hr))
        hr = CoMarshalInterface(stm.Get(), riid, p, MSHCTX_DIFFERENTMACHINE, nullptr, MSHLFLAGS_NORMAL);
    std::vector<BYTE> bytes;
    if (SUCCEEDED(hr)) {
        // CoMarshalInterface leaves the stream positioned after the record, so go back to its
        // start before reading.
        LARGE_INTEGER zero{};
        hr = stm->Seek(zero, STREAM_SEEK_SET, nullptr);
    }
    if (SUCCEEDED(hr))
        hr = ReadAllFromStream(stm.Get(), bytes);
    if (FAILED(hr))
        return Fail(hr);
    PutU32(DWORD(bytes.size()));
    PutBytes(bytes.data(), bytes.size());
}

void WireWriter::PutVariant(const VARIANT* v)
{
    if (!v)
        return Fail(RPC_X_NULL_REF_POINTER);
    PutU16(v->vt);
    PutU16(0);
    if (v->vt == VT_EMPTY || v->vt == VT_NULL)
        return;
    if (v->vt == VT_BSTR) {
        const UINT n = SysStringLen(v->bstrVal);
        // A null BSTR sends only referent 0, an empty one an id and count 0, so the difference
        // survives. Unlike in PutString the count leaves out the terminator, and embedded zeros
        // are kept.
        PutU32(v->bstrVal ? kReferentId : 0);
        if (!v->bstrVal)
            return;
        PutU32(n);
        if (BYTE* d = Reserve(2 * std::size_t(n)))
            UnitsToWire(d, v->bstrVal, n);
        return;
    }
    if (!IsWireScalar(v->vt))
        return Fail(DISP_E_BADVARTYPE);
    // Each scalar takes a full 8-byte slot whatever its width, so the reader needs no sizes by
    // type.
    PutU64(v->ullVal);
}

void WireReader::Align(std::size_t n)
{
    const std::size_t pad = (0 - m_pos) & (n - 1);   // n is 1, 2, 4 or 8
    if (pad)
        Take(pad);
}

// A failed Take does not move the position. The result points into the caller's bytes and is valid
// only as long as they are.
const BYTE* WireReader::Take(std::size_t n)
{
    if (!Ok())
        return nullptr;
    if (n > Left()) {
        Fail();
        return nullptr;
    }
    const BYTE* p = m_data.data() + m_pos;
    m_pos += n;
    return p;
}

bool WireReader::GetBytes(void* out, std::size_t n)
{
    const BYTE* p = Take(n);
    if (!p)
        return false;
    if (n)
        std::memcpy(out, p, n);
    return true;
}

BYTE WireReader::GetU8()
{
    const BYTE* p = Take(1);
    return p ? p[0] : 0;
}

WORD WireReader::GetU16()
{
    Align(2);
    const BYTE* p = Take(2);
    return p ? WORD(p[0] | (p[1] << 8)) : 0;
}

DWORD WireReader::GetU32()
{
    Align(4);
    const BYTE* p = Take(4);
    return p ? DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24) : 0;
}

ULONGLONG WireReader::GetU64()
{
    Align(8);
    const BYTE* p = Take(8);
    ULONGLONG v = 0;
    for (int i = 0; p && i < 8; ++i)
        v |= ULONGLONG(p[i]) << (8 * i);
    return v;
}

GUID WireReader::GetGuid()
{
    GUID g{};
    g.Data1 = GetU32();
    g.Data2 = GetU16();
    g.Data3 = GetU16();
    GetBytes(g.Data4, 8);
    return g;
}

ULONG WireReader::GetCount(std::size_t elemSize)
{
    const DWORD n = GetU32();
    if (!Ok())
        return 0;
    // The cap is tested first and keeps the product small, at most 32 MiB for 2-byte units.
    // Testing against Left before allocating means a short message cannot ask for a large block.
    if (n > kMaxWireElements || std::size_t(n) * elemSize > Left()) {
        Fail();
        return 0;
    }
    return n;
}

LPOLESTR WireReader::GetString()
{
    const ULONG n = GetCount(2);
    if (!Ok())
        return nullptr;
    // A count of 0 has no room for a terminator, and n - 1 below would wrap.
    if (n == 0)
        return Fail(), nullptr;
    const BYTE* p = Take(2 * std::size_t(n));
    if (!p || p[2 * (n - 1)] != 0 || p[2 * (n - 1) + 1] != 0)
        return Fail(), nullptr;
    auto* s = static_cast<LPOLESTR>(CoTaskMemAlloc(2 * std::size_t(n)));
    if (!s)
        return Fail(E_OUTOFMEMORY), nullptr;
    WireToUnits(s, p, n);
    return s;
}

LPOLESTR WireReader::GetUniqueString()
{
    return GetReferent() ? GetString() : nullptr;
}

IUnknown* WireReader::GetInterface(REFIID riid)
{
    if (!GetReferent())
        return nullptr;
    const ULONG n = GetCount(1);
    const BYTE* p = Take(n);
    if (!p || n == 0)
        return Fail(), nullptr;
    ComPtr<IStream> stm;
    HRESULT hr = CreateMemoryStreamOnBytes(p, n, &stm);
    void* pv = nullptr;
    if (SUCCEEDED(hr))
        hr = CoUnmarshalInterface(stm.Get(), riid, &pv);
    if (FAILED(hr)) {
        // A malformed or truncated record counts as bad stub data, like other broken input; the
        // remaining failures keep their own code.
        Fail(hr == E_OUTOFMEMORY ? hr : (hr == RPC_E_INVALID_OBJREF || hr == STG_E_READFAULT ? RPC_X_BAD_STUB_DATA : hr));
        return nullptr;
    }
    return static_cast<IUnknown*>(pv);
}

void WireReader::GetVariant(VARIANT* v)
{
    VariantInit(v);
    // The type is stored in v only after its value has been read, so a failure leaves VT_EMPTY and
    // VariantClear has nothing to free.
    const VARTYPE vt = GetU16();
    GetU16();
    if (!Ok())
        return;
    if (vt == VT_EMPTY || vt == VT_NULL) {
        v->vt = vt;
        return;
    }
    if (vt == VT_BSTR) {
        if (!GetReferent()) {
            v->vt = VT_BSTR;
            v->bstrVal = nullptr;
            return;
        }
        const ULONG n = GetCount(2);
        const BYTE* p = Take(2 * std::size_t(n));
        if (!p)
            return;
        BSTR b = SysAllocStringLen(nullptr, n);
        if (!b)
            return Fail(E_OUTOFMEMORY);
        WireToUnits(b, p, n);
        v->vt = VT_BSTR;
        v->bstrVal = b;
        return;
    }
    if (!IsWireScalar(vt))
        return Fail();
    const ULONGLONG raw = GetU64();
    if (!Ok())
        return;
    v->vt = vt;
    v->ullVal = raw;
}
