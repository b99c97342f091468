#pragma once
// The camera servers' multipart stream as the reader reads it: a byte source, the part
// stream over it (buffered 16 KiB at a time, read by lines and by counts), the boundary
// of a Content-Type, header blocks, and one step (information part plus picture part).
// No threads, no network: the reader feeds it a connection, tests and the fuzzer feed it
// bytes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

class IByteSource {
public:
    virtual ~IByteSource() = default;
    // Up to size bytes; 0 at the end of the data or on a failure.
    virtual std::size_t ReadSome(void* buffer, std::size_t size) = 0;
};

// Bytes held in memory, handed out at most `chunk` at a time (0: all that fit).
class MemoryByteSource final : public IByteSource {
public:
    explicit MemoryByteSource(std::string_view data, std::size_t chunk = 0) : m_data(data), m_chunk(chunk) {}
    std::size_t ReadSome(void* buffer, std::size_t size) override;

private:
    std::string_view m_data;
    std::size_t m_chunk;
};

class CPartStream {
public:
    static constexpr std::size_t kBufferBytes = 16384;
    // A line longer than this is no header a server sends: the read fails.
    static constexpr std::size_t kMaxLineBytes = 8192;

    explicit CPartStream(IByteSource& source) : m_source(source) {}

    // One line up to LF; CR bytes are dropped; a zero byte also ends the line. False when
    // the data ends inside the line (or before it) or the line is too long.
    bool ReadLine(std::string& line);
    // Exactly `count` bytes appended to out; false when fewer came.
    bool ReadBytes(std::vector<BYTE>& out, std::size_t count);

private:
    bool Fill();

    IByteSource& m_source;
    BYTE m_buffer[kBufferBytes];
    std::size_t m_pos = 0;
    std::size_t m_len = 0;
    bool m_ended = false;
};

// The boundary named by a Content-Type value; empty when it names none.
std::string BoundaryFromContentType(std::string_view contentType);

// Header names and values, trimmed and in lower case; a missing header reads as "".
class CPartHeaders {
public:
    const std::string& Get(const std::string& name) const;
    void Set(std::string name, std::string value) { m_values[std::move(name)] = std::move(value); }
    std::size_t Count() const { return m_values.size(); }

private:
    std::map<std::string, std::string> m_values;
};

// Reads a header block: lines up to an empty one or the end of the data. A line counts
// when it splits at its colons into exactly two pieces (one trailing empty piece is not
// counted). False when the block grew beyond 64 KiB or 256 lines (a broken stream).
bool ReadHeaderBlock(CPartStream& stream, CPartHeaders& headers);

// Reads lines until "--" + boundary (true); "--" + boundary + "--" or the end of the data
// give false, and so does an empty boundary.
bool SkipBoundary(CPartStream& stream, const std::string& boundary);

// One step of the stream.
struct SStepOptions {
    std::string boundary;
    bool infoOnly = false;        // the connection asked for information parts only
    bool frameFormat = false;     // "image/sjlt" pictures are accepted as well
    static constexpr std::size_t kMaxInfoBytes = 1u << 20;
    static constexpr std::size_t kMaxPictureBytes = 32u << 20;
};

enum class StepResult {
    Ok,                 // info (and picture unless information-only) were read
    SkipBoundaryFailed, // "%s SkipBoundary failed"
    BadContentType,     // "%s Bad content type %s"
    ZeroContentLength,  // "%s Zero content length"
    BadContentLength,   // "%s Bad content length %s": below 1 or above the cap
    ReadFailed,         // "%s Read failed"
    NestedSkipFailed,   // "%s Skip boundary failed"
    BadPicture,         // the picture's header block was refused: no message
};

struct SStep {
    StepResult result = StepResult::Ok;
    std::string detail;                            // the content type or length refused
    std::shared_ptr<std::vector<BYTE>> info;       // XML bytes and one zero byte
    std::shared_ptr<std::vector<BYTE>> picture;    // empty when information-only
};

// Reads one step (after the stop and change checks of the reader).
SStep ReadStep(CPartStream& stream, const SStepOptions& options);

// The frame size in an "image/sjlt" frame header; false when the part is not one.
bool ReadSjltSize(const std::vector<BYTE>& picture, int& width, int& height);
