#pragma once
// Text conversions of a search reply that a Stop can end part way: a reply may be 16 MiB,
// and converting it whole takes long enough for a Stop to wait on it. The text is converted
// in pieces of `piece` units, and `stopped` is asked before each; the result is the same as
// converting it whole (pieces never split a UTF-8 sequence the decoder would read as one,
// nor a surrogate pair).
//
// Threads: any.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace NSServerSearch {

inline constexpr std::size_t kTextPiece = 256 * 1024;

// UTF-8 (lenient, as Utf8ToUtf16) to UTF-16, after `prefix`; nullopt when stopped. The text
// is made at its final size, so a long one is not held twice over.
std::optional<std::u16string> WidenUnlessStopped(std::string_view utf8, const std::function<bool()>& stopped,
                                                 std::size_t piece = kTextPiece, std::u16string_view prefix = {});
// UTF-16 to UTF-8 (as Utf16ToUtf8); nullopt when stopped.
std::optional<std::string> NarrowUnlessStopped(std::u16string_view utf16, const std::function<bool()>& stopped,
                                               std::size_t piece = kTextPiece);

}   // namespace NSServerSearch
