/*
 * Reads one HTTP reply through a caller-supplied read function and delivers its body as text, as a
 * UTF-8 document or as raw bytes. Each of the three public readers first runs ReadAndCheckHeader,
 * which stores the parsed header in m_header and leaves body bytes that arrived with it in m_rest;
 * the reader then continues from there with ReadOnce. Failures leave as exceptions that carry the
 * address. A reader object serves one reply, because the header state is never reset.
 */
#include "serversearch/http/httpreply.h"

#include <algorithm>
#include <charconv>

#include "platform/base/textconv.h"
#include "connectionbar/searchtext.h"
#include "serversearch/http/stoppabletext.h"

namespace NSServerSearch {

namespace {

constexpr std::string_view kBlankLine = "\r\n\r\n";

bool IsHeaderSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view TrimHeaderSpace(std::string_view s)
{
    while (!s.empty() && IsHeaderSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsHeaderSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

std::u16string Widen(std::string_view utf8)
{
    return Utf8ToUtf16(utf8);
}

void CutAtZero(std::string& s, std::size_t from)
{
    if (const auto zero = s.find('\0', from); zero != std::string::npos)
        s.resize(zero);
}

}   // namespace

// Names must be passed in lower case, since ParseHeader stores them that way. A missing field and
// an empty one both give an empty string.
std::string SHttpReplyHeader::Field(const std::string& name) const
{
    const auto it = m_fields.find(name);
    return it == m_fields.end() ? std::string() : it->second;
}

HttpReplyReader::HttpReplyReader(ReadChunk read, std::u16string address, std::function<bool()> aborted)
    : m_read(std::move(read)), m_address(std::move(address)), m_aborted(std::move(aborted))
{
}

// Appends one chunk to the string. On false the string is unchanged and hr holds the reason; a
// successful read of zero bytes is turned into end of file, so callers have a single stop
// condition.
bool HttpReplyReader::ReadOnce(std::string& into, bool cutAtZero, HRESULT& hr, std::size_t room)
{
    // One scratch buffer per reader, filled once: a read costs only what it brings.
    room = std::min(room, kBodyChunkBytes);
    if (m_buffer.size() < room)
        m_buffer.resize(room);
    DWORD got = 0;
    hr = m_read(m_buffer.data(), static_cast<DWORD>(room), &got);
    if (SUCCEEDED(hr) && got == 0)
        hr = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    if (FAILED(hr))
        return false;
    // Cutting starts at the new bytes, so text from earlier reads stays whole.
    const std::size_t start = into.size();
    into.append(reinterpret_cast<const char*>(m_buffer.data()), std::min<std::size_t>(got, room));
    if (cutAtZero)
        CutAtZero(into, start);
    return true;
}

void HttpReplyReader::ReadAndCheckHeader()
{
    std::string text;
    std::size_t end = std::string::npos;
    while (end == std::string::npos) {
        // If one chunk ends in CR LF CR and the next starts with LF, the search must begin three
        // bytes before the join to find the blank line.
        const std::size_t before = text.size();
        HRESULT hr = S_OK;
        // Header chunks are text: a zero byte ends the chunk's contribution.
        if (!ReadOnce(text, true, hr))
            ThrowCallError(m_address, hr);
        // The blank line may be split over two chunks: look back three bytes.
        end = text.find(kBlankLine, before >= 3 ? before - 3 : 0);
        // Stops a server that never sends a blank line from growing the text without bound.
        if (end == std::string::npos && text.size() > kMaxReplyHeaderBytes)
            ThrowReasonError(m_address,
                             u"The reply header is longer than " + Widen(std::to_string(kMaxReplyHeaderBytes)) + u" bytes",
                             HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    }
    // For "HTTP/1.1 200 OK", a blank line and "abc", end is 15: the rest starts at 19 and the
    // header keeps 17 characters.
    m_rest = text.substr(end + kBlankLine.size());
    text.resize(end + 2);   // keep the last header line's CR LF
    ParseHeader(text);
    CheckStatus();
}

// The first non-empty line becomes the status words and later lines become fields. Whole lines are
// lowered, values included, and a repeated field keeps its last value.
void HttpReplyReader::ParseHeader(std::string_view headerText)
{
    for (const std::string& raw : SplitLines<char>(headerText, "\n")) {
        const std::string line = ToLowerAscii(TrimHeaderSpace(raw));
        if (m_header.m_statusWords.empty()) {
            if (line.empty())
                continue;
            std::size_t start = 0;
            for (;;) {
                const std::size_t blank = line.find(' ', start);
                if (blank == std::string::npos)
                    break;
                m_header.m_statusWords.push_back(line.substr(start, blank - start));
                start = blank + 1;
            }
            if (start < line.size())
                m_header.m_statusWords.push_back(line.substr(start));
            continue;
        }
        // Only the first colon splits, so a value may contain colons itself.
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string_view value = std::string_view(line).substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        m_header.m_fields[line.substr(0, colon)] = std::string(value);
    }
}

// Only status 200 passes; fewer than two status words are reported as status 0.
void HttpReplyReader::CheckStatus() const
{
    const auto& words = m_header.m_statusWords;
    if (words.size() < 2)
        throw SSearchError{FormatAddressError(m_address, HttpStatusText(0, u""), 0, false)};
    if (words[1] == "200")
        return;
    // Stays 0 when the word does not start with a number.
    int status = 0;
    std::from_chars(words[1].data(), words[1].data() + words[1].size(), status);
    const std::u16string reason = words.size() > 2 ? Widen(words[2]) : std::u16string();
    throw SSearchError{FormatAddressError(m_address, HttpStatusText(status, reason), static_cast<DWORD>(status), false)};
}

void HttpReplyReader::CheckBodySize(std::size_t size) const
{
    if (size > kMaxReplyBodyBytes)
        ThrowReasonError(m_address,
                         u"The reply body is longer than " + Widen(std::to_string(kMaxReplyBodyBytes)) + u" bytes",
                         HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
}

// The body runs until a read fails, whatever the reason, and what arrived by then is the text.
// Content-length is not consulted.
std::u16string HttpReplyReader::ReadText()
{
    ReadAndCheckHeader();
    std::string body = std::move(m_rest);
    HRESULT hr = S_OK;
    while (ReadOnce(body, true, hr, kBodyChunkBytes))
        CheckBodySize(body.size());
    // An abort also shows up as a failed read, so it must be told apart from a normal end before
    // the partial body is used.
    if (m_aborted && m_aborted())
        ThrowCallError(m_address, hr);
    CheckBodySize(body.size());
    // An Abort that comes while a long body is converted ends the conversion too.
    std::optional<std::u16string> text = WidenUnlessStopped(body, m_aborted);
    if (!text)
        ThrowCallError(m_address, HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED));
    return std::move(*text);
}

void HttpReplyReader::ReadDocument(std::u16string& contentType, std::u16string& body)
{
    ReadAndCheckHeader();
    std::string bytes = std::move(m_rest);
    HRESULT hr = S_OK;
    while (ReadOnce(bytes, false, hr, kBodyChunkBytes))
        CheckBodySize(bytes.size());
    if (m_aborted && m_aborted())
        ThrowCallError(m_address, hr);
    CheckBodySize(bytes.size());
    // Checked before widening, so malformed bytes raise an error instead of reaching the
    // conversion.
    if (!IsValidUtf8(bytes))
        ThrowReasonError(m_address, u"The document is not valid UTF-8 text", HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    contentType = Widen(m_header.Field("content-type"));
    body = Widen(bytes);
}

// Unlike the other two readers, this one trusts content-length for the end of the body: a read
// failing before that many bytes is an error, and without the field the body is empty.
void HttpReplyReader::ReadPostReply(std::u16string& contentType, std::vector<BYTE>& body)
{
    ReadAndCheckHeader();
    std::string bytes;
    const std::string lengthText = m_header.Field("content-length");
    if (!lengthText.empty()) {
        std::size_t length = 0;
        const auto [end, ec] = std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), length);
        // The whole field must be digits: "12x" parses as 12 but stops before the end, so it is
        // refused. The upper limit is tested before any body read.
        if (ec != std::errc() || end != lengthText.data() + lengthText.size() || length > kMaxReplyBodyBytes)
            ThrowReasonError(m_address,
                             u"The reply's content-length \"" + Widen(lengthText) + u"\" is not a number in 0.." +
                                 Widen(std::to_string(kMaxReplyBodyBytes)),
                             HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
        bytes = std::move(m_rest);
        while (bytes.size() < length) {
            HRESULT hr = S_OK;
            if (!ReadOnce(bytes, false, hr, std::min(kBodyChunkBytes, length - bytes.size())))
                ThrowCallError(m_address, hr);
        }
        // Bytes past content-length are not the reply's.
        bytes.resize(length);
    }
    contentType = Widen(m_header.Field("content-type"));
    body.assign(bytes.begin(), bytes.end());
}

// Accepts only complete, shortest-form sequences of Unicode scalar values. Empty input is valid.
bool IsValidUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // min is the smallest code point that needs this sequence length.
        int extra = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1; cp = c & 0x1F; min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2; cp = c & 0x0F; min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3; cp = c & 0x07; min = 0x10000;
        } else {
            return false;
        }
        // The sequence would run past the end of the input.
        if (i + static_cast<std::size_t>(extra) >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses overlong forms, values past the Unicode range and surrogates: C0 80 decodes to
        // 0, below its min of 0x80, while E2 82 AC gives 0x20AC and passes.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

}   // namespace NSServerSearch
