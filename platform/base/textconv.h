#pragma once
// Conversion between narrow text (UTF-8) and wide text (UTF-16). Invalid input never
// crashes: malformed sequences and lone surrogates become U+FFFD.

#include <string>
#include <string_view>

#include "platform/base/wintypes.h"

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Length of a zero-terminated wide string; 0 for nullptr.
std::size_t WideLength(const char16_t* text);
// View of a zero-terminated wide string; empty for nullptr.
std::u16string_view WideView(const char16_t* text);

// ASCII-only case folding, as the system's case-insensitive names need.
char16_t ToLowerAscii(char16_t c);
std::u16string ToLowerAscii(std::u16string_view text);
std::string ToLowerAscii(std::string_view text);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Literal helper for tests and tables: u"..." already is UTF-16; this takes UTF-8.
inline std::u16string W(std::string_view utf8) { return Utf8ToUtf16(utf8); }
inline std::string N(std::u16string_view utf16) { return Utf16ToUtf8(utf16); }
