#pragma once
// The message side's framing. Each side of a connection first sends the preamble line, then
// messages, each as a 32-bit little-endian length and that many bytes. The listener tells a
// message connection from an HTTP request by the preamble, so one port serves both.
//
// MessageFrameParser turns a peer's bytes into messages; it holds no socket, so the reader
// thread and the fuzz target drive the same code. A message's global-memory block grows as
// its bytes arrive (from kInitialBodyCapacity, doubling, to the announced length exactly), so
// a peer that announces a large message and sends little of it holds little memory; a
// reader may receive the body straight into the block (BodyWindow / CommitBody) instead of
// going through Feed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/base/wintypes.h"
#include "platform/com/globalmem.h"

inline constexpr std::string_view kMessagePreamble = "MHOLT/1.0\r\n";

enum class PreambleMatch { Partial, Complete, Foreign };
// Compares what arrived so far with the preamble: Partial while it is a proper prefix,
// Complete once it holds the whole preamble (more bytes may follow), Foreign on the first
// byte that differs.
PreambleMatch MatchPreamble(std::string_view received);

// The 4-byte header of a message of `length` bytes.
void EncodeFrameHeader(std::uint32_t length, BYTE header[4]);

// Whether `peeked` (what a socket holds, looked at without reading) begins with a whole
// message of at most `peeked`'s size, after the preamble unless `preambleRead`: the listener's
// sign that a connection speaks. A message of length 0 does not count.
bool WholeMessageAhead(std::span<const BYTE> peeked, bool preambleRead);

inline constexpr std::size_t kInitialBodyCapacity = 64 * 1024;

class MessageFrameParser {
public:
    explicit MessageFrameParser(std::uint32_t maxMessage) : m_maxMessage(maxMessage) {}
    ~MessageFrameParser();
    MessageFrameParser(const MessageFrameParser&) = delete;
    MessageFrameParser& operator=(const MessageFrameParser&) = delete;

    // Takes bytes until a message is complete or the data is used up; returns how many it
    // took. 0 with Failed() set when a frame is over the limit or a block cannot be had.
    std::size_t Feed(std::span<const BYTE> data);

    // While a body is being read: where the next body bytes go (at most up to the block's
    // present end; the block grows once that is filled).
    std::span<BYTE> BodyWindow();
    // The size of the block being filled, 0 between messages.
    std::size_t BodyCapacity() const { return m_body ? m_bodyCapacity : 0; }
    void CommitBody(std::size_t count);

    bool HasMessage() const { return m_ready != nullptr; }
    // The finished message; the caller owns the block from then on.
    HGLOBAL TakeMessage();
    // True between a message's first header byte and its last body byte.
    bool InFrame() const { return m_headerFill != 0 || m_body != nullptr; }

    bool Failed() const { return m_error != 0; }
    // ERROR_INVALID_DATA for a frame over the limit, ERROR_NOT_ENOUGH_MEMORY otherwise.
    DWORD Error() const { return m_error; }
    std::uint32_t RejectedLength() const { return m_rejectedLength; }

private:
    void StartBody(std::uint32_t length);

    std::uint32_t m_maxMessage;
    BYTE m_header[4]{};
    std::size_t m_headerFill = 0;
    HGLOBAL m_body = nullptr;   // being filled
    std::size_t m_bodyLength = 0;
    std::size_t m_bodyFill = 0;
    std::size_t m_bodyCapacity = 0;
    HGLOBAL m_ready = nullptr;  // complete, not yet taken
    DWORD m_error = 0;
    std::uint32_t m_rejectedLength = 0;
};
