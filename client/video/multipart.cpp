/*
 * Pulls one step at a time out of a camera's multipart byte stream. ReadStep drives it: it looks
 * for a boundary line, reads a header block, then takes as many bytes as the content length names,
 * first for the information and then for the picture. Lines and counted bytes come from the same
 * CPartStream buffer, so each call starts where the last one stopped and their order must follow
 * the stream. A failed step hands out no data, only its result and sometimes a detail.
 */
#include "client/video/multipart.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kMaxHeaderBlockBytes = 64 * 1024;
constexpr std::size_t kMaxHeaderBlockLines = 256;

// The casts matter here and in PartLower: isspace and tolower are undefined for negative values
// other than EOF, which bytes above 0x7F become where char is signed.
std::string_view PartTrim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string PartLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// n separators give n + 1 pieces, empty ones included: "a::b" gives "a", "" and "b". The pieces
// are views, so the text must outlive them.
std::vector<std::string_view> SplitAll(std::string_view text, char sep)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(sep, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// atol: white space, a sign and digits up to the first non-digit; held to 64 bits.
long long PartAtol(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

}   // namespace

std::size_t MemoryByteSource::ReadSome(void* buffer, std::size_t size)
{
    std::size_t n = std::min(size, m_data.size());
    if (m_chunk)
        n = std::min(n, m_chunk);
    if (n) {
        std::memcpy(buffer, m_data.data(), n);
        m_data.remove_prefix(n);
    }
    return n;
}

bool CPartStream::Fill()
{
    // Callers come here only with the buffer used up, as the read overwrites it. Once the source
    // has given 0 it is not asked again.
    if (m_ended)
        return false;
    m_pos = 0;
    m_len = m_source.ReadSome(m_buffer, kBufferBytes);
    if (m_len == 0)
        m_ended = true;
    return m_len > 0;
}

bool CPartStream::ReadLine(std::string& line)
{
    line.clear();
    for (;;) {
        if (m_pos == m_len && !Fill())
            return false;
        const BYTE c = m_buffer[m_pos++];
        if (c == '\n' || c == 0)
            return true;
        if (c == '\r')
            continue;
        if (line.size() >= kMaxLineBytes)
            return false;
        line.push_back(static_cast<char>(c));
    }
}

bool CPartStream::ReadBytes(std::vector<BYTE>& out, std::size_t count)
{
    while (count > 0) {
        if (m_pos == m_len && !Fill())
            return false;
        const std::size_t n = std::min(count, m_len - m_pos);
        out.insert(out.end(), m_buffer + m_pos, m_buffer + m_pos + n);
        m_pos += n;
        count -= n;
    }
    return true;
}

std::string BoundaryFromContentType(std::string_view contentType)
{
    for (std::string_view piece : SplitAll(contentType, ';')) {
        // A piece counts only when it holds exactly one '=': "multipart/mixed; boundary=abc" gives
        // "abc". The first such piece wins.
        const auto parts = SplitAll(PartTrim(piece), '=');
        if (parts.size() == 2 && parts[0] == "boundary")
            return std::string(PartTrim(parts[1]));
    }
    return {};
}

const std::string& CPartHeaders::Get(const std::string& name) const
{
    // Static so that the returned reference stays valid. ReadHeaderBlock stores names in lower
    // case, so they must be asked for that way.
    static const std::string empty;
    const auto it = m_values.find(name);
    return it == m_values.end() ? empty : it->second;
}

bool ReadHeaderBlock(CPartStream& stream, CPartHeaders& headers)
{
    std::string line;
    std::size_t bytes = 0;
    for (std::size_t lines = 0;; ++lines) {
        if (lines >= kMaxHeaderBlockLines || bytes > kMaxHeaderBlockBytes)
            return false;
        if (!stream.ReadLine(line) || line.empty())
            return true;
        bytes += line.size();
        // "Content-Type: image/jpeg" gives two pieces and is kept; "Host: a:80" gives three and is
        // passed over. "Name:" loses its empty piece, has one left and is passed over too.
        auto pieces = SplitAll(line, ':');
        if (pieces.size() > 1 && pieces.back().empty())
            pieces.pop_back();
        if (pieces.size() != 2)
            continue;
        headers.Set(PartLower(PartTrim(pieces[0])), PartLower(PartTrim(pieces[1])));
    }
}

bool SkipBoundary(CPartStream& stream, const std::string& boundary)
{
    if (boundary.empty())
        return false;
    const std::string open = "--" + boundary;
    const std::string close = open + "--";
    std::string line;
    // The whole line must match. ReadLine has dropped the CR, so CRLF streams match too, and the
    // empty rest of a line after a part's body is skipped here.
    while (stream.ReadLine(line)) {
        if (line == open)
            return true;
        if (line == close)
            return false;
    }
    return false;
}

SStep ReadStep(CPartStream& stream, const SStepOptions& options)
{
    SStep step;
    // Every failure goes through here, so information already read is dropped when the picture
    // part fails.
    auto fail = [&step](StepResult r, std::string detail = {}) {
        step.result = r;
        step.detail = std::move(detail);
        step.info.reset();
        step.picture.reset();
        return step;
    };

    if (!SkipBoundary(stream, options.boundary))
        return fail(StepResult::SkipBoundaryFailed);
    CPartHeaders headers;
    if (!ReadHeaderBlock(stream, headers))
        return fail(StepResult::BadContentType, "");
    bool nested = false;
    {
        // This reference points into headers and dangles once headers is replaced below, hence the
        // inner block and the second lookup after it.
        const std::string& type = headers.Get("content-type");
        if (type.size() >= 9 && type.compare(0, 9, "multipart") == 0) {
            nested = true;
            if (!SkipBoundary(stream, options.boundary))
                return fail(StepResult::SkipBoundaryFailed);
            // Starts afresh, so that no value of the outer block, such as a length, passes for the
            // inner part's.
            headers = CPartHeaders();
            if (!ReadHeaderBlock(stream, headers))
                return fail(StepResult::BadContentType, "");
        }
    }
    const std::string& type = headers.Get("content-type");
    if (type != "text/xml")
        return fail(StepResult::BadContentType, type);
    const std::string& lengthText = headers.Get("content-length");
    // A missing or non-numeric length reads as 0 and ends as ZeroContentLength; one beyond 64 bits
    // is held at the limit and fails the cap.
    const long long length = PartAtol(lengthText);
    if (length == 0)
        return fail(StepResult::ZeroContentLength);
    // A negative length would size a buffer below the bytes written into it, a huge one
    // would take all memory: both are a malformed step.
    if (length < 1 || static_cast<unsigned long long>(length) > SStepOptions::kMaxInfoBytes)
        return fail(StepResult::BadContentLength, lengthText);
    auto info = std::make_shared<std::vector<BYTE>>();
    // One byte more than the length, for the zero that ends the text; info->size() is therefore
    // length + 1.
    info->reserve(static_cast<std::size_t>(length) + 1);
    if (!stream.ReadBytes(*info, static_cast<std::size_t>(length)))
        return fail(StepResult::ReadFailed);
    info->push_back(0);
    step.info = std::move(info);

    if (nested && !SkipBoundary(stream, options.boundary))
        return fail(StepResult::NestedSkipFailed);

    if (!options.infoOnly) {
        CPartHeaders pictureHeaders;
        ReadHeaderBlock(stream, pictureHeaders);
        const std::string& pictureType = pictureHeaders.Get("content-type");
        const bool typeOk = pictureType == "image/jpeg" || (options.frameFormat && pictureType == "image/sjlt");
        const long long pictureLength = PartAtol(pictureHeaders.Get("content-length"));
        if (!typeOk || pictureLength < 1 || static_cast<unsigned long long>(pictureLength) > SStepOptions::kMaxPictureBytes)
            return fail(StepResult::BadPicture, pictureType);
        auto picture = std::make_shared<std::vector<BYTE>>();
        picture->reserve(static_cast<std::size_t>(pictureLength));
        const bool complete = stream.ReadBytes(*picture, static_cast<std::size_t>(pictureLength));
        if (!complete)
            return fail(StepResult::ReadFailed);
        step.picture = std::move(picture);
        // A picture part is closed by a boundary line of its own; the next step then
        // opens with its boundary. A missing one is not a failure here: the next step's
        // search reports it.
        SkipBoundary(stream, options.boundary);
    }
    return step;
}

bool ReadSjltSize(const std::vector<BYTE>& picture, int& width, int& height)
{
    // 52 bytes is the least that lets the height be read: it takes bytes 48 to 51.
    if (picture.size() < 52 || std::memcmp(picture.data() + 16, "SJLT", 4) != 0)
        return false;
    // Lowest byte first: 80 02 00 00 is 0x280, or 640. Each byte is widened before its shift,
    // since a BYTE promotes to int and a top byte of 0x80 or more shifted by 24 would not fit one.
    auto le32 = [&picture](std::size_t at) {
        return std::uint32_t(picture[at]) | (std::uint32_t(picture[at + 1]) << 8) |
               (std::uint32_t(picture[at + 2]) << 16) | (std::uint32_t(picture[at + 3]) << 24);
    };
    const std::uint32_t w = le32(44);
    const std::uint32_t h = le32(48);
    // Sizes that do not fit a signed 32-bit frame size are no frame header.
    if (w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}
