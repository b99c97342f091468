#pragma once
// Text helpers of the search component: its own Base64 codec and line splitter.
//
// The decoder is deliberately lenient in the way the stored SOCKS5 passwords of the search
// settings need (they were written by encoders that padded with "=" and read back by this
// exact decoder): it never fails, and what it yields for broken input is part of the format.
// - bytes 7..13 (BEL, BS, TAB, LF, VT, FF, CR) and blanks are dropped first;
// - every byte is looked up by its low seven bits: a Base64 character gives its value, "="
//   gives 0, anything else gives 0xFE (which then spills into the neighbouring bytes);
// - each full group of four gives three bytes, padding included ("QQ==" gives 41 00 00);
// - a last group of one to three characters is completed with zeros and gives as many bytes
//   as it had characters.
// The encoder is plain RFC 4648 Base64 with "=" padding and no line breaks.
//
// Free functions, safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

namespace NSServerSearch {

std::string Base64Encode(const BYTE* data, std::size_t count);
std::vector<BYTE> Base64Decode(std::string_view text);

// Cuts text at every occurrence of separator. Each piece before an occurrence is trimmed of
// the separator's characters at both ends and kept when not empty; the piece after the last
// occurrence is kept unchanged, even when empty. SplitLines("a\r\nb\r\n", "\n") gives
// "a", "b" and "".
template <class Char>
std::vector<std::basic_string<Char>> SplitLines(std::basic_string_view<Char> text,
                                                std::basic_string_view<Char> separator);

extern template std::vector<std::string> SplitLines<char>(std::string_view, std::string_view);
extern template std::vector<std::u16string> SplitLines<char16_t>(std::u16string_view, std::u16string_view);

}   // namespace NSServerSearch
