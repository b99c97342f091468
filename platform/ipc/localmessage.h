#pragma once
// The frames of the local channels: a 32-bit little-endian length, then that many bytes.
//
// LocalMessageReader takes a frame apart as its bytes arrive. It asks for no more bytes than
// the frame still needs, so a reader never takes bytes of a following frame, and it refuses
// a frame whose length is above its limit as soon as the length is known: the body of an
// oversized frame is never read or stored.
//
// Threads: one thread at a time per object.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The default limit of a frame's body.
inline constexpr std::size_t kLocalMessageLimit = 1024 * 1024;
inline constexpr std::size_t kLocalFrameHeader = 4;

class LocalMessageReader {
public:
    enum class State { NeedMore, Complete, TooLarge };

    explicit LocalMessageReader(std::size_t limit = kLocalMessageLimit) : m_limit(limit) {}

    // How many bytes the frame still needs (0 once complete or refused).
    std::size_t Wanted() const;
    // Takes bytes of data up to the end of the frame (or of a refused header); returns how
    // many it took. Bytes after the frame are left to the caller.
    std::size_t Feed(std::span<const std::uint8_t> data);
    State GetState() const { return m_state; }
    // The announced body length (valid once the header is complete).
    std::uint32_t Length() const { return m_length; }
    // The complete body; the reader starts on a new frame afterwards.
    std::vector<std::uint8_t> Take();

private:
    std::size_t m_limit;
    State m_state = State::NeedMore;
    std::uint8_t m_header[kLocalFrameHeader] = {};
    std::size_t m_headerFill = 0;
    std::uint32_t m_length = 0;
    std::vector<std::uint8_t> m_body;
};

// The header and body of one frame.
std::vector<std::uint8_t> MakeLocalFrame(std::span<const std::uint8_t> body);
