#pragma once
// The wire codec of proxies and stubs: little-endian (data representation 0x10), each value
// aligned to its size (at most 8), offsets counted from the start of the call's buffer.
//
// - scalars: LONG/ULONG 4 bytes, GUID 16 bytes aligned to 4, 8-byte values aligned to 8;
// - unique pointers: a 4-byte referent id (0 for null, otherwise non-zero) before the data;
// - conformant arrays: a 4-byte element count, then the elements;
// - wide strings: a 4-byte count of UTF-16 units including the terminator, then the units;
// - interface pointers: a referent id, a 4-byte byte count and the OBJREF record that
//   CoMarshalInterface writes, so a transport's scan for "MEOW" finds it in place;
// - VARIANT: the 2-byte type, 2 bytes of padding, then the value (scalars as 8 bytes
//   aligned to 8, VT_BSTR as a unique counted string of 2-byte units).
//
// A WireWriter without a buffer only counts (the sizing pass); with one it never writes past
// its end (E_UNEXPECTED: the sizing pass and the writing pass disagree). A WireReader checks
// every count and size against what is left and fails with RPC_X_BAD_STUB_DATA; arrays
// whose element count a peer chose are capped at kMaxWireElements.
//
// Neither object is shared between threads.

#include <cstddef>
#include <span>

#include "platform/com/rpcproxy.h"
#include "platform/com/variant.h"

// The most elements (bytes, units, words) one array or string may have on the wire.
inline constexpr ULONG kMaxWireElements = 16u << 20;

class WireWriter {
public:
    // Sizing pass.
    WireWriter() = default;
    // Writing pass into [buffer, buffer + size).
    WireWriter(BYTE* buffer, std::size_t size) : m_buffer(buffer), m_size(size) {}
    // Sizing or writing starting at offset start of the call's buffer (for alignment).
    static WireWriter At(BYTE* buffer, std::size_t size, std::size_t start);

    bool Sizing() const { return m_buffer == nullptr; }
    std::size_t Position() const { return m_pos; }
    HRESULT Error() const { return m_error; }

    void Align(std::size_t n);
    void PutU8(BYTE v);
    void PutU16(WORD v);
    void PutU32(DWORD v);
    void PutU64(ULONGLONG v);
    void PutGuid(const GUID& g);
    void PutBytes(const void* p, std::size_t n);
    // Space for n bytes that the caller fills (null in the sizing pass or on failure).
    BYTE* Reserve(std::size_t n);
    // Counted string (ref: null gives RPC_X_NULL_REF_POINTER).
    void PutString(const OLECHAR* s);
    // Referent id, then the counted string when s is not null.
    void PutUniqueString(const OLECHAR* s);
    void PutInterface(IUnknown* p, REFIID riid);
    void PutVariant(const VARIANT* v);
    void Fail(HRESULT hr)
    {
        if (SUCCEEDED(m_error))
            m_error = hr;
    }

private:
    BYTE* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::size_t m_pos = 0;
    std::size_t m_base = 0;   // offset of m_buffer in the call's buffer
    HRESULT m_error = S_OK;
};

class WireReader {
public:
    explicit WireReader(std::span<const BYTE> data, std::size_t start = 0) : m_data(data), m_pos(start) {}

    std::size_t Position() const { return m_pos; }
    std::size_t Left() const { return m_pos <= m_data.size() ? m_data.size() - m_pos : 0; }
    HRESULT Error() const { return m_error; }
    bool Ok() const { return SUCCEEDED(m_error); }
    void Fail(HRESULT hr = RPC_X_BAD_STUB_DATA)
    {
        if (SUCCEEDED(m_error))
            m_error = hr;
    }

    void Align(std::size_t n);
    BYTE GetU8();
    WORD GetU16();
    DWORD GetU32();
    ULONGLONG GetU64();
    GUID GetGuid();
    // n bytes in place, or null (and failure) when fewer are left.
    const BYTE* Take(std::size_t n);
    bool GetBytes(void* out, std::size_t n);
    // A count of elements of elemSize bytes: checked against the cap and against what is
    // left of the buffer; 0 on failure.
    ULONG GetCount(std::size_t elemSize);
    // A counted string into CoTaskMem memory (caller frees); the last unit must be the
    // terminator and the count at least 1.
    LPOLESTR GetString();
    // Referent id, then the string; null for id 0.
    LPOLESTR GetUniqueString();
    // A referent id: true when the pointer is not null.
    bool GetReferent() { return GetU32() != 0; }
    // An interface pointer asked for riid (null for referent 0); the caller releases it.
    IUnknown* GetInterface(REFIID riid);
    // A VARIANT into *v (VariantInit first; VariantClear frees it).
    void GetVariant(VARIANT* v);

private:
    std::span<const BYTE> m_data;
    std::size_t m_pos = 0;
    HRESULT m_error = S_OK;
};
