#pragma once
// The buffers a channel hands to the marshalling code, and who frees which block.
//
// A request buffer from GetBuffer lies 8 bytes into its own zero-filled global-memory block
// (the 8-byte prefix stays zero). A reply buffer is taken over from a kind-5 answer and lies
// 16 bytes into the answer's block. Which block a buffer belongs to is kept here, never in
// the buffer's bytes (the answer's came from the peer), so FreeBuffer always frees the
// block that was allocated for it, and refuses an address it never handed out.
//
// Work that rewrites a reply in place (the pool's object-reference pass) pins the buffer;
// FreeBuffer of a pinned buffer waits until the last pin is dropped, so cancellation or a
// lost connection never frees bytes that are being rewritten.

#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/com/globalmem.h"

namespace qvdc {

class CChannelBuffers {
public:
    CChannelBuffers() = default;
    ~CChannelBuffers();  // frees every buffer still held
    CChannelBuffers(const CChannelBuffers&) = delete;
    CChannelBuffers& operator=(const CChannelBuffers&) = delete;

    // A zero-filled buffer of cb bytes; E_OUTOFMEMORY, E_INVALIDARG when cb + 8 overflows.
    HRESULT GetBuffer(ULONG cb, void** buffer);
    // Takes a received kind-5 answer (already decoded) and returns its reply data as a
    // buffer of GlobalSize - 16 bytes. E_INVALIDARG for a block under 16 bytes.
    HRESULT AdoptReply(HGLOBAL answer, void** buffer, ULONG* cb);
    // Frees the block the buffer belongs to after any pin ends. E_INVALIDARG for an address
    // this object did not hand out (or already freed).
    HRESULT FreeBuffer(void* buffer);
    // Pins a live buffer; false when it is not one of ours.
    bool Pin(void* buffer);
    void Unpin(void* buffer);
    std::size_t Count() const;

private:
    struct SEntry {
        HGLOBAL block = nullptr;
        int pins = 0;
        bool freeing = false;
    };
    mutable std::mutex m_lock;
    std::condition_variable m_unpinned;
    std::map<void*, SEntry> m_buffers;
};

}  // namespace qvdc
