/*
 * Builds and takes apart length-prefixed frames. Feed fills the header first, then the body, with
 * Wanted() as the bound of each step, and stops at Complete or TooLarge; it accepts nothing
 * further until Take resets the reader.
 */
#include "platform/ipc/localmessage.h"

#include <algorithm>

std::size_t LocalMessageReader::Wanted() const
{
    if (m_state != State::NeedMore)
        return 0;
    if (m_headerFill < kLocalFrameHeader)
        return kLocalFrameHeader - m_headerFill;
    return m_length - m_body.size();
}

std::size_t LocalMessageReader::Feed(std::span<const std::uint8_t> data)
{
    std::size_t taken = 0;
    while (m_state == State::NeedMore && taken < data.size()) {
        const std::size_t want = std::min(Wanted(), data.size() - taken);
        if (m_headerFill < kLocalFrameHeader) {
            std::copy_n(data.data() + taken, want, m_header + m_headerFill);
            m_headerFill += want;
            taken += want;
            if (m_headerFill == kLocalFrameHeader) {
                // Assembled byte by byte, so the host's byte order does not matter: 10 27 00 00 in
                // hex gives 0x2710, or 10000. The limit is tested before reserve, so a refused
                // length allocates nothing.
                m_length = std::uint32_t(m_header[0]) | (std::uint32_t(m_header[1]) << 8) |
                           (std::uint32_t(m_header[2]) << 16) | (std::uint32_t(m_header[3]) << 24);
                if (m_length > m_limit)
                    m_state = State::TooLarge;
                else if (m_length == 0)
                    m_state = State::Complete;
                else
                    m_body.reserve(m_length);
            }
            continue;
        }
        m_body.insert(m_body.end(), data.data() + taken, data.data() + taken + want);
        taken += want;
        if (m_body.size() == m_length)
            m_state = State::Complete;
    }
    return taken;
}

// Resets the reader from any state and discards a partial frame. An unfinished frame and a
// complete empty one both return an empty vector, so callers check GetState() first.
std::vector<std::uint8_t> LocalMessageReader::Take()
{
    std::vector<std::uint8_t> body;
    if (m_state == State::Complete)
        body.swap(m_body);
    m_body.clear();
    m_state = State::NeedMore;
    m_headerFill = 0;
    m_length = 0;
    return body;
}

std::vector<std::uint8_t> MakeLocalFrame(std::span<const std::uint8_t> body)
{
    const auto n = static_cast<std::uint32_t>(body.size());
    std::vector<std::uint8_t> frame(kLocalFrameHeader + body.size());
    for (std::size_t i = 0; i < kLocalFrameHeader; ++i)
        frame[i] = static_cast<std::uint8_t>(n >> (8 * i));
    std::copy(body.begin(), body.end(), frame.begin() + kLocalFrameHeader);
    return frame;
}
