/*
 * Keeps the channel's message buffers in one map, from the address handed out to the block that
 * has to be freed. GetBuffer and AdoptReply add entries, Pin and Unpin count an entry's users, and
 * FreeBuffer removes it. One lock covers the map, and the condition variable wakes threads waiting
 * for pins to end.
 */
#include "transport/qvdc/channelbuffers.h"

#include "trace/trace.h"
#include "transport/qvdc/transportmessages.h"

namespace qvdc {

namespace {
constexpr SIZE_T kRequestPrefix = 8;
}  // namespace

CChannelBuffers::~CChannelBuffers()
{
    std::unique_lock guard(m_lock);
    m_unpinned.wait(guard, [&] {
        for (const auto& [buffer, entry] : m_buffers)
            if (entry.pins)
                return false;
        return true;
    });
    for (auto& [buffer, entry] : m_buffers)
        GlobalFree(entry.block);
    m_buffers.clear();
}

HRESULT CChannelBuffers::GetBuffer(ULONG cb, void** buffer)
{
    if (!buffer)
        return TRACE_FAILED_CHECK(ppBuffer, E_POINTER);
    *buffer = nullptr;
    if (cb > kMaxMessageSize)
        return TRACE_FAILED_CHECK(cb <= kMaxMessageSize, E_INVALIDARG);
    // GPTR memory is fixed and zero-filled, so the handle is itself the block's address. For cb =
    // 100 the block has 108 bytes and the caller's buffer starts at byte 8.
    HGLOBAL block = GlobalAlloc(GPTR, SIZE_T(cb) + kRequestPrefix);
    if (!block)
        return TRACE_FAILED_CHECK(hGlobal, E_OUTOFMEMORY);
    void* data = static_cast<BYTE*>(block) + kRequestPrefix;
    std::lock_guard guard(m_lock);
    m_buffers[data] = SEntry{block, 0, false};
    *buffer = data;
    return S_OK;
}

HRESULT CChannelBuffers::AdoptReply(HGLOBAL answer, void** buffer, ULONG* cb)
{
    if (!answer || !buffer || !cb)
        return TRACE_FAILED_CHECK(hAnswer && ppBuffer && pcb, E_POINTER);
    // On failure the answer still belongs to the caller. An answer whose GlobalSize is 100 yields
    // 84 bytes of reply data, and one of exactly 16 a zero-length buffer.
    const SIZE_T size = GlobalSize(answer);
    if (size < kCallAnswerFixedSize || size > kMaxMessageSize)
        return TRACE_FAILED_CHECK(GlobalSize(hAnswer) >= sizeof(SCallObjectAnswer), E_INVALIDARG);
    void* data = static_cast<BYTE*>(answer) + kCallAnswerFixedSize;
    std::lock_guard guard(m_lock);
    m_buffers[data] = SEntry{answer, 0, false};
    *buffer = data;
    *cb = static_cast<ULONG>(size - kCallAnswerFixedSize);
    return S_OK;
}

HRESULT CChannelBuffers::FreeBuffer(void* buffer)
{
    HGLOBAL block = nullptr;
    {
        std::unique_lock guard(m_lock);
        auto it = m_buffers.find(buffer);
        if (it == m_buffers.end() || it->second.freeing)
            return TRACE_FAILED_CHECK(m_buffers.Lookup(pBuffer), E_INVALIDARG);
        it->second.freeing = true;  // no new pins; a second FreeBuffer is refused
        // The wait gives up the lock, yet the iterator stays valid: changes to other map entries
        // do not move this one, and the freeing mark keeps a second call from erasing it.
        m_unpinned.wait(guard, [&] { return it->second.pins == 0; });
        block = it->second.block;
        m_buffers.erase(it);
        m_unpinned.notify_all();
    }
    GlobalFree(block);
    return S_OK;
}

bool CChannelBuffers::Pin(void* buffer)
{
    std::lock_guard guard(m_lock);
    auto it = m_buffers.find(buffer);
    if (it == m_buffers.end() || it->second.freeing)
        return false;
    ++it->second.pins;
    return true;
}

void CChannelBuffers::Unpin(void* buffer)
{
    std::lock_guard guard(m_lock);
    auto it = m_buffers.find(buffer);
    if (it != m_buffers.end() && it->second.pins > 0) {
        --it->second.pins;
        m_unpinned.notify_all();
    }
}

std::size_t CChannelBuffers::Count() const
{
    std::lock_guard guard(m_lock);
    return m_buffers.size();
}

}  // namespace qvdc
