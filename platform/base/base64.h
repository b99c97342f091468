#pragma once
// Base64 with the standard alphabet (A-Z a-z 0-9 + /), no line breaks.

#include <string>
#include <string_view>

enum class Base64Padding {
    None,   // the text ends with the last character that carries bits
    Pad,    // "=" fills the last group to four characters
};

std::string EncodeBase64(std::string_view bytes, Base64Padding padding);

// Reads text with or without "=" padding; padded text must be whole groups of four. Bits
// after the last whole byte are ignored. False, with bytes empty, for any other character,
// for "=" anywhere but the end, and for a length no encoder produces.
[[nodiscard]] bool DecodeBase64(std::string_view text, std::string& bytes);
