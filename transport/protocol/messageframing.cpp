/*
 * Recognises the preamble, encodes and decodes the 4-byte length, and assembles message bodies in
 * global memory. In the parser, Feed collects header bytes until StartBody can allocate a block;
 * BodyWindow and CommitBody then fill and grow it, whether driven by Feed or directly by a reader.
 * A finished block waits in m_ready, and Feed takes nothing more until TakeMessage removes it. An
 * error is never cleared, so a failed parser stays stopped.
 */
#include "transport/protocol/messageframing.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/base/hresult.h"

// Only the shorter of the two lengths is compared, so empty input is Partial, "MHO" is Partial and
// "GET" is Foreign at once.
PreambleMatch MatchPreamble(std::string_view received)
{
    const std::size_t n = std::min(received.size(), kMessagePreamble.size());
    if (received.substr(0, n) != kMessagePreamble.substr(0, n))
        return PreambleMatch::Foreign;
    return n == kMessagePreamble.size() ? PreambleMatch::Complete : PreambleMatch::Partial;
}

void EncodeFrameHeader(std::uint32_t length, BYTE header[4])
{
    header[0] = BYTE(length);
    header[1] = BYTE(length >> 8);
    header[2] = BYTE(length >> 16);
    header[3] = BYTE(length >> 24);
}

bool WholeMessageAhead(std::span<const BYTE> peeked, bool preambleRead)
{
    const std::size_t skip = preambleRead ? 0 : kMessagePreamble.size();
    if (peeked.size() < skip + 4 ||
        std::string_view(reinterpret_cast<const char*>(peeked.data()), skip) != kMessagePreamble.substr(0, skip))
        return false;
    const BYTE* length = peeked.data() + skip;
    // The preamble is 11 bytes, so with it unread a 5-byte message needs 11 + 4 + 5 = 20 bytes
    // here. The length check above keeps the subtraction below from wrapping.
    const std::uint64_t size = std::uint64_t(length[0]) | std::uint64_t(length[1]) << 8 |
                               std::uint64_t(length[2]) << 16 | std::uint64_t(length[3]) << 24;
    return size > 0 && peeked.size() - skip - 4 >= size;
}

MessageFrameParser::~MessageFrameParser()
{
    GlobalFree(m_body);
    GlobalFree(m_ready);
}

std::size_t MessageFrameParser::Feed(std::span<const BYTE> data)
{
    std::size_t used = 0;
    while (used < data.size() && !m_ready && !m_error) {
        if (!m_body) {
            // The header is gathered one byte at a time because it may be split between calls;
            // m_headerFill remembers the position.
            m_header[m_headerFill++] = data[used++];
            if (m_headerFill == 4) {
                m_headerFill = 0;
                StartBody(std::uint32_t(m_header[0]) | std::uint32_t(m_header[1]) << 8 |
                          std::uint32_t(m_header[2]) << 16 | std::uint32_t(m_header[3]) << 24);
            }
            continue;
        }
        const std::span<BYTE> window = BodyWindow();
        // The window is never empty here, since CommitBody finishes, grows or drops a full block,
        // so the loop always advances.
        const std::size_t n = std::min(window.size(), data.size() - used);
        std::memcpy(window.data(), data.data() + used, n);
        used += n;
        CommitBody(n);
    }
    return used;
}

void MessageFrameParser::StartBody(std::uint32_t length)
{
    if (length > m_maxMessage) {
        m_error = ERROR_INVALID_DATA;
        m_rejectedLength = length;
        return;
    }
    // Not zero-filled: every byte is written before the block is handed out, and a block
    // whose message did not arrive whole is freed unseen.
    const std::size_t capacity = std::min<std::size_t>(length, kInitialBodyCapacity);
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, capacity);
    if (!block) {
        m_error = ERROR_NOT_ENOUGH_MEMORY;
        return;
    }
    // No body byte will follow to trigger CommitBody, so an empty message is ready at once; its
    // non-null block is what HasMessage sees.
    if (length == 0) {
        m_ready = block;
        return;
    }
    m_body = block;
    m_bodyLength = length;
    m_bodyCapacity = capacity;
    m_bodyFill = 0;
}

std::span<BYTE> MessageFrameParser::BodyWindow()
{
    if (!m_body)
        return {};
    return {static_cast<BYTE*>(m_body) + m_bodyFill, m_bodyCapacity - m_bodyFill};
}

void MessageFrameParser::CommitBody(std::size_t count)
{
    if (!m_body)
        return;
    m_bodyFill += std::min(count, m_bodyCapacity - m_bodyFill);
    // Completion is tested before fullness, because a finished block is also full and must not be
    // grown.
    if (m_bodyFill == m_bodyLength) {
        m_ready = m_body;
        m_body = nullptr;
        return;
    }
    if (m_bodyFill < m_bodyCapacity)
        return;
    // Full so far: twice the room, never beyond the announced length, so the finished block
    // has the message's exact size.
    const std::size_t capacity = std::min(m_bodyLength, 2 * m_bodyCapacity);
    // A 150 KiB message goes through blocks of 64, 128 and then 150 KiB.
    HGLOBAL grown = GlobalAlloc(GMEM_FIXED, capacity);
    if (!grown) {
        // Clearing m_body as it is freed keeps the destructor from freeing it again and makes
        // BodyWindow return an empty span.
        GlobalFree(std::exchange(m_body, nullptr));
        m_error = ERROR_NOT_ENOUGH_MEMORY;
        return;
    }
    std::memcpy(grown, m_body, m_bodyFill);
    GlobalFree(m_body);
    m_body = grown;
    m_bodyCapacity = capacity;
}

HGLOBAL MessageFrameParser::TakeMessage()
{
    // Clearing m_ready passes ownership on and lets Feed continue with the next frame; null comes
    // back when nothing is ready.
    HGLOBAL block = m_ready;
    m_ready = nullptr;
    return block;
}
