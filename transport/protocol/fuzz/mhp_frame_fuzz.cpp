// Bytes from a peer on the message side: the preamble check, then frames under a small
// limit. Every message that comes out must fit in what went in, and the parser must stop at
// the first frame over the limit. The listener's look ahead (WholeMessageAhead) at the same
// bytes must promise a whole first message only when the parser then gives one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/com/globalmem.h"
#include "transport/protocol/messageframing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const PreambleMatch match = MatchPreamble(bytes);
    std::size_t start = 0;
    if (match == PreambleMatch::Complete)
        start = kMessagePreamble.size();
    else if (size > 0 && (data[0] & 1))
        return 0;   // an HTTP connection: the stream sink gets it unchanged

    const bool promised = WholeMessageAhead({data, size}, start == 0 && match != PreambleMatch::Complete);
    constexpr std::uint32_t kLimit = 4096;
    MessageFrameParser parser(kLimit);
    bool gave = false;
    std::size_t pos = start, total = 0;
    // Alternate small and direct-window reads, as the reader thread does.
    bool direct = false;
    while (pos < size && !parser.Failed()) {
        if (direct && !parser.BodyWindow().empty()) {
            const auto window = parser.BodyWindow();
            const std::size_t n = std::min(window.size(), size - pos);
            std::copy(data + pos, data + pos + n, window.begin());
            parser.CommitBody(n);
            pos += n;
        } else {
            pos += parser.Feed({data + pos, std::min<std::size_t>(7, size - pos)});
        }
        direct = !direct;
        if (parser.HasMessage()) {
            gave = true;
            HGLOBAL block = parser.TakeMessage();
            const std::size_t length = GlobalSize(block);
            if (length > kLimit)
                std::abort();
            total += length + 4;
            GlobalFree(block);
        }
    }
    if (total > size - start)
        std::abort();
    if (promised && !gave && !parser.Failed())
        std::abort();
    if (parser.Failed() && parser.RejectedLength() <= kLimit && parser.Error() == 13 /* ERROR_INVALID_DATA */)
        std::abort();
    return 0;
}
