#pragma once
// CStreamOnBuffer: a read-only IStream over a memory block it does not own (a reply's
// marshal data, read by the unmarshalling code). Positions stay within [0, length]: a Seek
// outside them fails with STG_E_INVALIDFUNCTION and leaves the position, so peer data can
// never move a read outside the block.

#include <atomic>

#include "platform/com/objidl.h"

namespace qvdc {

class CStreamOnBuffer final : public IStream {
public:
    // One reference for the caller. The block must outlive the stream.
    static CStreamOnBuffer* Create(const void* data, ULONG length);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
    STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override;
    STDMETHODIMP CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override;
    STDMETHODIMP Commit(DWORD grfCommitFlags) override;
    STDMETHODIMP Revert() override;
    STDMETHODIMP LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    STDMETHODIMP Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
    STDMETHODIMP Clone(IStream** ppstm) override;

    ULONG Position() const { return m_position; }

private:
    CStreamOnBuffer(const void* data, ULONG length) : m_data(static_cast<const BYTE*>(data)), m_length(length) {}
    ~CStreamOnBuffer() = default;

    std::atomic<ULONG> m_refs{1};
    const BYTE* m_data;
    ULONG m_length;
    ULONG m_position = 0;
};

}  // namespace qvdc
