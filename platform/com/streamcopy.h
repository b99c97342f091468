#pragma once
// Private to ptz_com: what the memory and file streams share.

#include <limits>
#include <memory>
#include <mutex>

#include "platform/com/comobject.h"
#include "platform/com/objidl.h"

// Reads up to cb bytes from `from` and writes them to `to`, in chunks; reports the bytes
// read and written. STG_E_INVALIDPOINTER for a null target.
HRESULT CopyStreamBytes(ISequentialStream* from, ISequentialStream* to, ULONGLONG cb, ULARGE_INTEGER* pcbRead,
                        ULARGE_INTEGER* pcbWritten);

// The position IStream::Seek moves to: origin SET, CUR (from `current`) or END (from
// end(), which may fail with an HRESULT of its own). STG_E_INVALIDFUNCTION for an unknown
// origin, a negative target, an overflow or a target beyond `limit`.
template <class EndFn>
HRESULT SeekTarget(DWORD origin, LONGLONG move, ULONGLONG current, EndFn end, ULONGLONG& target,
                   ULONGLONG limit = std::numeric_limits<LONGLONG>::max())
{
    LONGLONG base = 0;
    switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(current); break;
    case STREAM_SEEK_END: {
        ULONGLONG size = 0;
        if (HRESULT hr = end(size); FAILED(hr))
            return hr;
        base = static_cast<LONGLONG>(size);
        break;
    }
    default: return STG_E_INVALIDFUNCTION;
    }
    LONGLONG moved = 0;
    if (__builtin_add_overflow(base, move, &moved) || moved < 0 || static_cast<ULONGLONG>(moved) > limit)
        return STG_E_INVALIDFUNCTION;
    target = static_cast<ULONGLONG>(moved);
    return S_OK;
}

// IStream::Clone for a stream class whose objects share `shared` (with its `lock`) and
// keep their own position: a new object on the same data at `pos`.
template <class Stream, class Shared>
HRESULT CloneSharedStream(const std::shared_ptr<Shared>& shared, const ULONGLONG& pos, IStream** out)
{
    if (!out)
        return STG_E_INVALIDPOINTER;
    *out = nullptr;
    ComObject<Stream>* clone = nullptr;
    HRESULT hr = CreateComObject(&clone);
    if (FAILED(hr))
        return hr;
    std::lock_guard lock(shared->lock);
    clone->Init(shared, pos);
    *out = clone;
    return S_OK;
}
