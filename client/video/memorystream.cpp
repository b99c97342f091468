/*
 * Reads, writes and seeks over a byte vector held by shared pointer, so another holder of that
 * vector sees the writes at once. Read and Write both start at m_position and move it on; Seek
 * sets it without touching any bytes and may leave it behind the end. Lifetime follows COM
 * counting: the last Release deletes an owned object.
 */
#include "client/video/memorystream.h"

#include <algorithm>
#include <cstring>

#include "platform/base/hresult.h"

// A null buffer is replaced by a new empty one, because the methods below use m_buffer without a
// check.
CMemoryStream::CMemoryStream(std::shared_ptr<std::vector<BYTE>> buffer, bool owned)
    : m_buffer(buffer ? std::move(buffer) : std::make_shared<std::vector<BYTE>>()), m_owned(owned)
{
}

STDMETHODIMP CMemoryStream::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // One IStream pointer serves all three ids, since IStream derives from ISequentialStream and
    // that from IUnknown.
    if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream) {
        *ppv = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMemoryStream::AddRef()
{
    return ++m_count;
}

STDMETHODIMP_(ULONG) CMemoryStream::Release()
{
    // Kept in a local because the object may be gone by the return.
    const ULONG left = --m_count;
    if (left == 0 && m_owned)
        delete this;
    return left;
}

STDMETHODIMP CMemoryStream::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    const std::size_t size = m_buffer->size();
    // Only a read that starts at or behind the end answers S_FALSE. One that runs into the end is
    // S_OK with a short count: 5 bytes asked at position 8 of 10 give 2.
    if (m_position >= size) {
        if (pcbRead)
            *pcbRead = 0;
        return S_FALSE;
    }
    if (!pv && cb)
        return STG_E_INVALIDPOINTER;
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(cb, size - m_position));
    if (n)
        std::memcpy(pv, m_buffer->data() + m_position, n);
    m_position += n;
    if (pcbRead)
        *pcbRead = n;
    return S_OK;
}

STDMETHODIMP CMemoryStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten)
{
    if (!pv && cb)
        return STG_E_INVALIDPOINTER;
    // A write far behind the end would zero-fill up to 4 GiB: refuse what grows the
    // buffer past the cap, before anything changes.
    const std::uint64_t end = std::uint64_t(m_position) + cb;
    if (end > kMaxBytes) {
        if (pcbWritten)
            *pcbWritten = 0;
        return STG_E_MEDIUMFULL;
    }
    try {
        // Cuts or pads to the position, so the insert lands there: 3 bytes written at position 2
        // of 10 leave 5, and after a seek to 12 the two bytes between are zero.
        m_buffer->resize(m_position);
        const BYTE* bytes = static_cast<const BYTE*>(pv);
        m_buffer->insert(m_buffer->end(), bytes, bytes + cb);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    m_position += cb;
    if (pcbWritten)
        *pcbWritten = cb;
    return S_OK;
}

STDMETHODIMP CMemoryStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition)
{
    // The low 32 bits of the offset, taken as signed for a move back.
    const std::int64_t offset = static_cast<std::int32_t>(dlibMove.u.LowPart);
    std::int64_t next = 0;
    switch (dwOrigin) {
    case STREAM_SEEK_SET:
        // From the start the low part counts as unsigned: 0xFFFFFFFC means 4294967292 here, but 4
        // bytes back for the other two origins.
        next = static_cast<std::int64_t>(dlibMove.u.LowPart);
        break;
    case STREAM_SEEK_CUR:
        next = std::int64_t(m_position) + offset;
        break;
    case STREAM_SEEK_END:
        next = static_cast<std::int64_t>(m_buffer->size()) + offset;
        break;
    default:
        return STG_E_INVALIDFUNCTION;
    }
    // Never below 0, never past what a 32-bit position holds.
    next = std::clamp<std::int64_t>(next, 0, 0xFFFFFFFF);
    m_position = static_cast<ULONG>(next);
    if (plibNewPosition)
        plibNewPosition->QuadPart = m_position;
    return S_OK;
}

STDMETHODIMP CMemoryStream::SetSize(ULARGE_INTEGER)
{
    return E_NOTIMPL;
}

STDMETHODIMP CMemoryStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CMemoryStream::Commit(DWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP CMemoryStream::Revert()
{
    return E_NOTIMPL;
}

STDMETHODIMP CMemoryStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP CMemoryStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP CMemoryStream::Stat(STATSTG* pstatstg, DWORD grfStatFlag)
{
    // No name is kept, so the caller must waive it with STATFLAG_NONAME; pwcsName stays null from
    // the memset.
    if (!(grfStatFlag & STATFLAG_NONAME))
        return E_INVALIDARG;
    if (!pstatstg)
        return STG_E_INVALIDPOINTER;
    std::memset(pstatstg, 0, sizeof(*pstatstg));
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = m_buffer->size();
    return S_OK;
}

STDMETHODIMP CMemoryStream::Clone(IStream**)
{
    return E_NOTIMPL;
}
