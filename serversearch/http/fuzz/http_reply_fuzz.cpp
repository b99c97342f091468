// The search component's reply readers on arbitrary chunks. Input: one byte choosing the
// reader (text, document, POST reply), then chunks, each a length byte and that many bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "serversearch/http/httpreply.h"

// Input 01 02 41 42 05 43 picks mode 1 (ReadDocument) and yields the chunks "AB" and "C": the last
// length byte asks for five bytes but is clamped to the one left.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int mode = data[0] % 3;
    std::deque<std::string> chunks;
    for (std::size_t i = 1; i < size;) {
        const std::size_t n = data[i++];
        const std::size_t take = n < size - i ? n : size - i;
        chunks.emplace_back(reinterpret_cast<const char*>(data + i), take);
        i += take;
    }
    // Stands in for the network. A zero length byte in the input makes an empty chunk, delivered
    // here as S_OK with no bytes, which the reader takes as the end of the reply.
    NSServerSearch::ReadChunk read = [&chunks](BYTE* buffer, DWORD room, DWORD* got) -> HRESULT {
        *got = 0;
        if (chunks.empty())
            return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
        std::string& front = chunks.front();
        const std::size_t n = front.size() < room ? front.size() : room;
        std::memcpy(buffer, front.data(), n);
        *got = static_cast<DWORD>(n);
        // A chunk larger than the caller's room is handed out over several reads.
        front.erase(0, n);
        if (front.empty())
            chunks.pop_front();
        return S_OK;
    };
    // Only SSearchError is an expected outcome of bad input; another exception escapes and ends
    // the run.
    try {
        NSServerSearch::HttpReplyReader reader(read, u"127.0.0.1");
        std::u16string type, text;
        std::vector<BYTE> body;
        switch (mode) {
        case 0:
            text = reader.ReadText();
            break;
        case 1:
            reader.ReadDocument(type, text);
            break;
        default:
            reader.ReadPostReply(type, body);
            break;
        }
    } catch (const NSServerSearch::SSearchError&) {
    }
    return 0;
}
