#pragma once
// CMemoryStream: an IStream over a shared byte buffer.
//
// Differences from a file stream, kept on purpose: Write first cuts the buffer at the
// position (so a write in the middle drops everything behind it); Seek never goes below 0;
// SetSize, CopyTo, Commit, Revert, LockRegion, UnlockRegion and Clone give E_NOTIMPL.
// The buffer holds at most kMaxBytes: a write that would grow it beyond answers
// STG_E_MEDIUMFULL and changes nothing.
//
// Threads: one thread at a time (the count is not interlocked).

#include <memory>
#include <vector>

#include "platform/com/objidl.h"

class CMemoryStream final : public IStream {
public:
    static constexpr ULONG kMaxBytes = 64u * 1024 * 1024;

    // The count starts at 0: the creator adds the first reference. When `owned` is set
    // the object deletes itself when the count falls back to 0.
    explicit CMemoryStream(std::shared_ptr<std::vector<BYTE>> buffer, bool owned = true);

    const std::shared_ptr<std::vector<BYTE>>& Buffer() const { return m_buffer; }
    ULONG Position() const { return m_position; }

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override;
    STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
    STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) override;
    STDMETHOD(CopyTo)(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override;
    STDMETHOD(Commit)(DWORD grfCommitFlags) override;
    STDMETHOD(Revert)() override;
    STDMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) override;
    STDMETHOD(Clone)(IStream** ppstm) override;

    // For a stream that is not owned (a stack object, say).
    ~CMemoryStream() = default;

private:
    ULONG m_count = 0;
    std::shared_ptr<std::vector<BYTE>> m_buffer;
    ULONG m_position = 0;
    bool m_owned;
};
