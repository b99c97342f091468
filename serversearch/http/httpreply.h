#pragma once
// Reading an HTTP reply from a byte stream, as the search component's client does: the
// header in chunks up to the blank line, the status check, then the body in one of three
// ways (text for the searcher, a UTF-8 document, a POST reply with content-length).
//
// The reader works on any source of chunks (ReadChunk), so the fuzz target drives it
// without sockets. A chunk source fails (FAILED HRESULT) once the stream has ended; a
// success with no bytes is taken as that end too, so no loop can spin on it.
//
// Header rules: lines are cut at LF, lower-cased and stripped of CR, LF and blanks at both
// ends; the first line that holds a word is the status line (split at every blank, empty
// words included); later lines without ":" are ignored; a field's value starts after the
// colon and any blanks; a repeated name keeps the last value. Only lines before the blank
// line are header lines. The reply is accepted when the second status word is "200".
//
// Limits: a header beyond kMaxReplyHeaderBytes, a body beyond kMaxReplyBodyBytes and a
// content-length beyond kMaxReplyBodyBytes are refused, since any host a search reaches
// may answer.
//
// Every failure throws SSearchError with `address` (a display form) in its text.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/base/hresult.h"
#include "serversearch/http/searcherrors.h"

namespace NSServerSearch {

// The header is read in chunks of up to kReplyChunkBytes; bodies in larger ones, so a
// reply of megabytes costs a few hundred reads, not thousands.
inline constexpr std::size_t kReplyChunkBytes = 1023;
inline constexpr std::size_t kBodyChunkBytes = 64 * 1024;
inline constexpr std::size_t kMaxReplyHeaderBytes = 64 * 1024;
inline constexpr std::size_t kMaxReplyBodyBytes = 16 * 1024 * 1024;

struct SHttpReplyHeader {
    std::vector<std::string> m_statusWords;
    std::map<std::string, std::string> m_fields;

    // The value of a field (lower-case name), empty when absent.
    std::string Field(const std::string& name) const;
};

using ReadChunk = std::function<HRESULT(BYTE* buffer, DWORD size, DWORD* read)>;

class HttpReplyReader {
public:
    // aborted (may be empty) tells a failed body read caused by Abort from the normal end of
    // a body, so an aborted request fails instead of returning a cut body.
    HttpReplyReader(ReadChunk read, std::u16string address, std::function<bool()> aborted = {});

    // GET for the searcher: the body as text (UTF-8, lenient); a zero byte ends the
    // contribution of the chunk it is in.
    std::u16string ReadText();
    // GET of a configuration document: content type and the body decoded from UTF-8; a body
    // that is not valid UTF-8 fails.
    void ReadDocument(std::u16string& contentType, std::u16string& body);
    // Reply to a POST: content type and the body bytes (content-length of them; none without
    // the field).
    void ReadPostReply(std::u16string& contentType, std::vector<BYTE>& body);

    const SHttpReplyHeader& Header() const { return m_header; }

private:
    void ReadAndCheckHeader();
    void ParseHeader(std::string_view headerText);
    void CheckStatus() const;
    // One chunk; false at the end of the stream (hr holds the failure).
    bool ReadOnce(std::string& into, bool cutAtZero, HRESULT& hr, std::size_t room = kReplyChunkBytes);
    void CheckBodySize(std::size_t size) const;

    ReadChunk m_read;
    std::u16string m_address;
    std::function<bool()> m_aborted;
    SHttpReplyHeader m_header;
    std::string m_rest;   // bytes after the blank line that came with the header
    std::vector<BYTE> m_buffer;
};

// Strict UTF-8 check: no overlong forms, surrogates or code points above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

}   // namespace NSServerSearch
