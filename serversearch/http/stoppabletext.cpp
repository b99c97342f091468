#include "serversearch/http/stoppabletext.h"

#include <algorithm>

#include "platform/base/textconv.h"

namespace NSServerSearch {

namespace {

bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A cut before `at` that the decoder cannot see: a byte that starts no sequence of an
// earlier lead (not a continuation byte), or one with three continuation bytes before it,
// beyond any lead's reach (a sequence is at most four bytes).
std::size_t SafeCut(std::string_view text, std::size_t at)
{
    for (std::size_t back = 0; back < 4 && at - back > 0; ++back) {
        if (!IsContinuation(text[at - back]))
            return at - back;
    }
    return at;
}

}   // namespace

std::optional<std::u16string> WidenUnlessStopped(std::string_view utf8, const std::function<bool()>& stopped,
                                                 std::size_t piece, std::u16string_view prefix)
{
    piece = std::max<std::size_t>(piece, 4);
    std::u16string out;
    out.reserve(prefix.size() + utf8.size());
    out = prefix;
    std::size_t at = 0;
    while (at < utf8.size()) {
        if (stopped && stopped())
            return std::nullopt;
        std::size_t end = std::min(utf8.size(), at + piece);
        if (end < utf8.size())
            end = SafeCut(utf8, end);
        if (end <= at)
            end = std::min(utf8.size(), at + piece);
        out += Utf8ToUtf16(utf8.substr(at, end - at));
        at = end;
    }
    return out;
}

std::optional<std::string> NarrowUnlessStopped(std::u16string_view utf16, const std::function<bool()>& stopped,
                                               std::size_t piece)
{
    piece = std::max<std::size_t>(piece, 2);
    std::string out;
    out.reserve(utf16.size());
    std::size_t at = 0;
    while (at < utf16.size()) {
        if (stopped && stopped())
            return std::nullopt;
        std::size_t end = std::min(utf16.size(), at + piece);
        // A high surrogate stays with what follows it.
        if (end < utf16.size() && utf16[end - 1] >= 0xD800 && utf16[end - 1] <= 0xDBFF)
            --end;
        out += Utf16ToUtf8(utf16.substr(at, end - at));
        at = end;
    }
    return out;
}

}   // namespace NSServerSearch
