#pragma once
// Quoted text in the registry's files: UTF-16 names and strings written as UTF-8 between
// double quotes. The quote, the backslash, \n, \r and \t are escaped with a backslash,
// other control characters as \xHH and unpaired surrogates as \uHHHH, so every UTF-16
// string survives the trip. Reading is strict: invalid UTF-8, raw control characters and
// unknown escapes are errors.

#include <cstddef>
#include <string>
#include <string_view>

// Appends a space and the quoted form of text.
void AppendQuoted(std::string& out, std::u16string_view text);
// Reads quoted text starting at the opening quote line[i]; i ends past the closing quote.
// false with a message on malformed text.
bool ParseQuoted(std::string_view line, std::size_t& i, std::u16string& out, std::string& error);
// 0..15 for a hexadecimal digit of either case, -1 otherwise.
int HexDigitValue(char c);
