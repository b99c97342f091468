// The reply readers on scripted chunks: the status table, how the header ends, field
// reading, the three body forms and the limits a scanned host cannot push past.
#include <gtest/gtest.h>

#include <deque>

#include "platform/base/textconv.h"
#include "serversearch/http/httpreply.h"

namespace {

using namespace NSServerSearch;
using namespace std::string_literals;

// Hands out the scripted chunks one per read, then fails as a closed connection does.
// Knobs: the chunks; endResult (the failure after the last chunk).
class ScriptedStream {
public:
    explicit ScriptedStream(std::vector<std::string> chunks) : m_chunks(chunks.begin(), chunks.end()) {}
    // The result once the chunks run out. End of file is how a body without a length ends
    // normally, so a test sets another code when a further read, or an abnormal end, must show up
    // as a failure.
    HRESULT endResult = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    // Counts every call, including those that only return endResult, so a test can tell that the
    // reader stopped asking in time.
    int reads = 0;

    // The returned callable keeps a pointer to this object, so the stream must outlive the reader
    // that uses it. Callables taken from one stream share its chunks and its count.
    ReadChunk Reader()
    {
        return [this](BYTE* buffer, DWORD size, DWORD* got) {
            ++reads;
            *got = 0;
            if (m_chunks.empty())
                return endResult;
            std::string& front = m_chunks.front();
            // A chunk larger than the buffer is spread over several reads: 10 bytes read through a
            // 4-byte buffer arrive as 4, 4 and 2. Two chunks are never joined in one read, which
            // keeps the scripted splits exact.
            const std::size_t n = std::min<std::size_t>(size, front.size());
            std::memcpy(buffer, front.data(), n);
            *got = static_cast<DWORD>(n);
            front.erase(0, n);
            // A used-up chunk must go at once. Left in place, it would make the next read a
            // success with zero bytes, which the reader takes for the end of the stream.
            if (front.empty())
                m_chunks.pop_front();
            return S_OK;
        };
    }

private:
    std::deque<std::string> m_chunks;
};

// Lets an SSearchError escape, so an unexpected failure fails the calling test.
std::u16string TextOf(std::vector<std::string> chunks)
{
    ScriptedStream s(std::move(chunks));
    return HttpReplyReader(s.Reader(), u"10.1.2.3").ReadText();
}

// Turns the outcome into one comparable string: the error's text in UTF-8, or "no error" when
// ReadText returns. The text that was read is dropped.
std::string ErrorOfText(std::vector<std::string> chunks)
{
    ScriptedStream s(std::move(chunks));
    try {
        HttpReplyReader(s.Reader(), u"10.1.2.3").ReadText();
    } catch (const SSearchError& e) {
        return Utf16ToUtf8(e.m_text);
    }
    return "no error";
}

TEST(SearchHttpReply, StatusTable)
{
    const struct { const char* reply; const char* error; } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\nbody", nullptr},
        {"HTTP/1.1 200\r\n\r\nbody", nullptr},   // no reason phrase: accepted by every reader
        {"HTTP/1.1 204 No Content\r\n\r\n", "Address 10.1.2.3 is not available: No content (204)"},
        {"HTTP/1.1 206 Partial\r\n\r\n", "Address 10.1.2.3 is not available: Server performed partial GET (206)"},
        {"HTTP/1.1 304 Not Modified\r\n\r\n", "Address 10.1.2.3 is not available: Not modified (304)"},
        {"HTTP/1.1 402 Payment\r\n\r\n", "Address 10.1.2.3 is not available: Fee reqiured (402)"},
        {"HTTP/1.1 418 I'm A Teapot\r\n\r\n", "Address 10.1.2.3 is not available: i'm (418)"},
        {"HTTP/1.1 418\r\n\r\n", "Address 10.1.2.3 is not available:  (418)"},
        {"HTTP/1.1\r\n\r\n", "Address 10.1.2.3 is not available:  (0)"},
        {"HTTP/1.1 abc Odd\r\n\r\n", "Address 10.1.2.3 is not available: odd (0)"},
        {"\r\n\r\n", "Address 10.1.2.3 is not available:  (0)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOfText({c.reply}), c.error ? c.error : "no error") << c.reply;
}

TEST(SearchHttpReply, HeaderEndsAtTheBlankLineWhereverTheChunksSplitIt)
{
    EXPECT_EQ(TextOf({"HTTP/1.1 200 OK\r\nA: b\r\n\r\n<r/>"}), u"<r/>");
    EXPECT_EQ(TextOf({"HTTP/1.1 200 OK\r\n", "\r\n<r/>"}), u"<r/>");
    // The blank line arrives in three pieces, so the reader has to look for it across chunk
    // borders and not within each chunk alone.
    EXPECT_EQ(TextOf({"HTTP/1.1 200 OK\r\nX: y\r", "\n\r", "\n", "<r", "/>"}), u"<r/>");
    EXPECT_EQ(TextOf({"HTTP/1.1 200 OK\r\n\r\nfirst", "second"}), u"firstsecond");
    // A zero byte ends the text chunk it is in.
    EXPECT_EQ(TextOf({"HTTP/1.1 200 OK\r\n\r\nab\0cd"s, "ef"}), u"abef");
    // UTF-8 split over two chunks stays whole.
    EXPECT_EQ(TextOf({"HTTP/1.1 200 OK\r\n\r\n\xC3", "\xA4"}), u"\u00E4");
}

TEST(SearchHttpReply, AHeaderThatNeverEndsFailsOnTheClosedStreamOrTheLimit)
{
    // The status line is complete but no blank line follows. End of file is therefore an error
    // here, although it ends a body normally.
    EXPECT_NE(ErrorOfText({"HTTP/1.1 200 OK\r\n"}).find("Address 10.1.2.3 is not available: "), std::string::npos);
    std::vector<std::string> flood;
    flood.push_back("HTTP/1.1 200 OK\r\n");
    // Each line has 10 + 1000 + 2 = 1012 bytes. With the 17 bytes of the status line, 64 of them
    // make 64785 and the 65th brings 65797, past the 65536 limit well before the script runs out.
    for (int i = 0; i < 100; ++i)
        flood.push_back("X-Filler: " + std::string(1000, 'x') + "\r\n");
    EXPECT_NE(ErrorOfText(flood).find("The reply header is longer than 65536 bytes"), std::string::npos);
}

TEST(SearchHttpReply, FieldsAreFoundLowerCasedWithOrWithoutTheBlank)
{
    const struct { const char* line; const char* value; } cases[] = {
        {"Content-Type: text/xml", "text/xml"},
        {"CONTENT-TYPE:text/xml", "text/xml"},   // no blank after the colon: nothing lost
        {"content-type:   text/xml  ", "text/xml"},
        {"content-type:", ""},
    };
    for (const auto& c : cases) {
        ScriptedStream s({"HTTP/1.1 200 OK\r\n"s + c.line + "\r\n\r\n"});
        std::u16string type, body;
        HttpReplyReader(s.Reader(), u"a").ReadDocument(type, body);
        EXPECT_EQ(Utf16ToUtf8(type), c.value) << c.line;
    }
}

TEST(SearchHttpReply, BodyLinesAreNotReadAsFields)
{
    // The body chunk holds more than the 3 announced bytes; the surplus is cut off. Had the 99
    // been taken, the stream would have ended too early and the call would have thrown.
    ScriptedStream s({"HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabc\r\ncontent-length: 99\r\n"});
    std::u16string type;
    std::vector<BYTE> body;
    HttpReplyReader(s.Reader(), u"a").ReadPostReply(type, body);
    EXPECT_EQ(std::string(body.begin(), body.end()), "abc");   // the body's own line did not count
    EXPECT_EQ(type, u"");
}

TEST(SearchHttpReply, DocumentIsDecodedFromUtf8AndRefusedWhenItIsNot)
{
    // The second chunk starts with a zero byte. ReadDocument keeps it as a character, whereas
    // ReadText drops the rest of a chunk after one.
    ScriptedStream good({"HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n\r\n<a>\xC3\xA4", "\0b</a>"s});
    std::u16string type, body;
    HttpReplyReader(good.Reader(), u"a").ReadDocument(type, body);
    EXPECT_EQ(type, u"text/xml; charset=utf-8");
    EXPECT_EQ(body, u"<a>\u00E4\0b</a>"s);

    // In order: a lead byte without its continuation, an overlong form of zero, an encoded
    // surrogate, a value above U+10FFFF, and a byte that UTF-8 never uses.
    for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
        ScriptedStream s({"HTTP/1.1 200 OK\r\n\r\n<a>"s + bad + "</a>"});
        // Filled beforehand to prove that a refused document leaves the caller's body as it was.
        std::u16string t = u"kept", b = u"kept";
        EXPECT_THROW(HttpReplyReader(s.Reader(), u"a").ReadDocument(t, b), SSearchError) << bad;
        EXPECT_EQ(b, u"kept");
    }
}

TEST(SearchHttpReply, PostReplyCountsHeaderChunkBytesTowardsContentLength)
{
    {
        ScriptedStream s({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\ncontent-type: text/plain\r\n\r\n01234", "56789"});
        s.endResult = E_UNEXPECTED;   // a further read would be a fault
        std::u16string type;
        std::vector<BYTE> body;
        HttpReplyReader(s.Reader(), u"a").ReadPostReply(type, body);
        EXPECT_EQ(std::string(body.begin(), body.end()), "0123456789");
        EXPECT_EQ(type, u"text/plain");   // no CR left on the value
        // Five body bytes came with the header and five with the second chunk, which makes the 10
        // announced.
        EXPECT_EQ(s.reads, 2);
    }
    {
        ScriptedStream s({"HTTP/1.1 200 OK\r\n\r\nignored"});
        std::u16string type;
        // Starts non-empty to show that the reader clears old content even when there is no body
        // to store.
        std::vector<BYTE> body{1, 2};
        HttpReplyReader(s.Reader(), u"a").ReadPostReply(type, body);
        EXPECT_TRUE(body.empty());   // no content-length: no body
    }
    // The stream ends before content-length bytes came: a failure.
    ScriptedStream cut({"HTTP/1.1 200 OK\r\ncontent-length: 10\r\n\r\n0123"});
    std::u16string type;
    std::vector<BYTE> body;
    // Only 4 of the 10 announced bytes arrive. With a length given, end of file before that count
    // is an error and not the end of the body.
    EXPECT_THROW(HttpReplyReader(cut.Reader(), u"a").ReadPostReply(type, body), SSearchError);
}

TEST(SearchHttpReply, ContentLengthMustBeAnUnsignedNumberWithinTheLimit)
{
    for (const char* value : {"-1", "12x", "99999999999999999999999", "16777217", "0x10"}) {
        ScriptedStream s({"HTTP/1.1 200 OK\r\ncontent-length: "s + value + "\r\n\r\n"});
        std::u16string type;
        std::vector<BYTE> body;
        try {
            HttpReplyReader(s.Reader(), u"10.0.0.9").ReadPostReply(type, body);
            ADD_FAILURE() << value << " accepted";
        } catch (const SSearchError& e) {
            // The exception alone would prove little: no body follows the header, so a value
            // wrongly accepted, such as "12x" read as 12, would also throw when the stream ends.
            // The text shows that the value itself was refused.
            EXPECT_NE(Utf16ToUtf8(e.m_text).find("content-length"), std::string::npos) << Utf16ToUtf8(e.m_text);
        }
    }
}

TEST(SearchHttpReply, BodiesBeyondTheLimitAreRefused)
{
    // One chunk source that keeps giving: the reader must stop at the limit.
    int reads = 0;
    // Sends the header first and then fills the whole buffer on each read. It never fails or runs
    // dry, so nothing but the reader's own limit can end the loop.
    ReadChunk endless = [&](BYTE* buffer, DWORD size, DWORD* got) {
        if (reads++ == 0) {
            const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
            std::memcpy(buffer, head.data(), head.size());
            *got = static_cast<DWORD>(head.size());
        } else {
            std::memset(buffer, 'x', size);
            *got = size;
        }
        return S_OK;
    };
    EXPECT_THROW(HttpReplyReader(endless, u"a").ReadText(), SSearchError);
    // The limit divided by the chunk size is the number of full reads that fit; the extra 10
    // leaves room for the header read and the one that crosses the limit.
    EXPECT_LT(reads, static_cast<int>(kMaxReplyBodyBytes / kReplyChunkBytes) + 10);
}

TEST(SearchHttpReply, AnAbortedBodyFailsInsteadOfEndingShort)
{
    ScriptedStream s({"HTTP/1.1 200 OK\r\n\r\npart"});
    // With the default end-of-file result, ReadText would return "part" as a complete text. This
    // code must make it throw, so that a cut body is not mistaken for a whole one.
    s.endResult = HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED);
    EXPECT_THROW(HttpReplyReader(s.Reader(), u"a", [] { return true; }).ReadText(), SSearchError);
}

TEST(SearchHttpReply, ASuccessWithoutBytesEndsTheStream)
{
    int reads = 0;
    // Never returns a failure, so a reader that simply tried again after zero bytes would loop for
    // ever.
    ReadChunk stingy = [&](BYTE* buffer, DWORD, DWORD* got) {
        if (reads++ == 0) {
            const std::string head = "HTTP/1.1 200 OK\r\n\r\nx";
            std::memcpy(buffer, head.data(), head.size());
            *got = static_cast<DWORD>(head.size());
        } else {
            *got = 0;
        }
        return S_OK;
    };
    EXPECT_EQ(HttpReplyReader(stingy, u"a").ReadText(), u"x");
    // One read for the header and "x", one for the empty success, and none after that.
    EXPECT_EQ(reads, 2);
}

}   // namespace
