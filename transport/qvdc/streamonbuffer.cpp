/*
 * Gives unmarshalling code an IStream view of a borrowed memory block. Read, Seek and CopyTo share
 * one position, which the bounds checks keep between 0 and the block's length; the modifying calls
 * are refused. The position is not locked, so one thread at a time may use a stream.
 */
#include "transport/qvdc/streamonbuffer.h"

#include <cstring>
#include <new>

namespace qvdc {

CStreamOnBuffer* CStreamOnBuffer::Create(const void* data, ULONG length)
{
    // A null block is accepted only with length 0, which makes an empty stream.
    if (!data && length != 0)
        return nullptr;
    return new (std::nothrow) CStreamOnBuffer(data, length);
}

STDMETHODIMP CStreamOnBuffer::QueryInterface(REFIID, void** ppv)
{
    // No interface is handed out, not even IUnknown, so users must keep the pointer that Create
    // returned.
    if (ppv)
        *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CStreamOnBuffer::AddRef() { return m_refs.fetch_add(1) + 1; }

STDMETHODIMP_(ULONG) CStreamOnBuffer::Release()
{
    // The count is kept in a local because no member may be read after the delete.
    const ULONG left = m_refs.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

STDMETHODIMP CStreamOnBuffer::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    // With length 10 and position 8, a Read of 4 copies 2 bytes and returns S_OK; the next one
    // copies none and returns S_FALSE.
    const ULONG left = m_position < m_length ? m_length - m_position : 0;
    const ULONG n = cb < left ? cb : left;
    if (n && !pv)
        return STG_E_INVALIDPOINTER;
    if (n)
        std::memcpy(pv, m_data + m_position, n);
    m_position += n;
    if (pcbRead)
        *pcbRead = n;
    return left == 0 ? S_FALSE : S_OK;
}

STDMETHODIMP CStreamOnBuffer::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition)
{
    // The low half is taken as signed: 0xFFFFFFFC is a move of -4, from position 10 to 6.
    const auto move = static_cast<LONG>(dlibMove.u.LowPart);
    LONGLONG base = 0;
    switch (dwOrigin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = m_position; break;
    case STREAM_SEEK_END: base = m_length; break;
    default: return STG_E_INVALIDFUNCTION;
    }
    // The sum is 64 bits wide, so a 32-bit position plus a 32-bit move cannot wrap past the range
    // check.
    const LONGLONG target = base + move;
    if (target < 0 || target > static_cast<LONGLONG>(m_length))
        return STG_E_INVALIDFUNCTION;
    m_position = static_cast<ULONG>(target);
    if (plibNewPosition)
        plibNewPosition->QuadPart = m_position;
    return S_OK;
}

STDMETHODIMP CStreamOnBuffer::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                     ULARGE_INTEGER* pcbWritten)
{
    if (!pstm)
        return STG_E_INVALIDPOINTER;
    ULONGLONG read = 0, written = 0;
    HRESULT hr = S_OK;
    BYTE chunk[1024];
    while (read < cb.QuadPart) {
        const ULONGLONG want = cb.QuadPart - read;
        ULONG got = 0, put = 0;
        hr = Read(chunk, want < sizeof(chunk) ? static_cast<ULONG>(want) : ULONG(sizeof(chunk)), &got);
        read += got;
        // S_FALSE from Read means the block is used up and got is 0, so nothing is left to write.
        // Both totals are still reported below.
        if (hr != S_OK)
            break;
        hr = pstm->Write(chunk, got, &put);
        written += put;
        if (hr != S_OK)
            break;
    }
    if (pcbRead)
        pcbRead->QuadPart = read;
    if (pcbWritten)
        pcbWritten->QuadPart = written;
    return hr;
}

STDMETHODIMP CStreamOnBuffer::Stat(STATSTG* pstatstg, DWORD)
{
    if (!pstatstg)
        return STG_E_INVALIDPOINTER;
    // Zeroing leaves the name pointer null, so the caller has no string to free.
    std::memset(pstatstg, 0, sizeof(*pstatstg));
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = m_length;
    return S_OK;
}

STDMETHODIMP CStreamOnBuffer::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }
STDMETHODIMP CStreamOnBuffer::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }
STDMETHODIMP CStreamOnBuffer::Commit(DWORD) { return E_NOTIMPL; }
STDMETHODIMP CStreamOnBuffer::Revert() { return E_NOTIMPL; }
STDMETHODIMP CStreamOnBuffer::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
STDMETHODIMP CStreamOnBuffer::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
STDMETHODIMP CStreamOnBuffer::Clone(IStream**) { return E_NOTIMPL; }

}  // namespace qvdc
