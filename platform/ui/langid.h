#pragma once
// Language identifiers of resources: the primary language in the low 10 bits, the
// sub-language above it, as the system's resources and its registry values give them.

#include "platform/base/wintypes.h"

using LANGID = WORD;

constexpr LANGID MAKELANGID(WORD primary, WORD sub)
{
    return LANGID((primary & 0x3FF) | (sub << 10));
}
constexpr WORD PRIMARYLANGID(LANGID lang) { return WORD(lang & 0x3FF); }
constexpr WORD SUBLANGID(LANGID lang) { return WORD(lang >> 10); }

inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD LANG_ENGLISH = 0x09;
inline constexpr WORD LANG_SPANISH = 0x0A;
inline constexpr WORD LANG_FRENCH = 0x0C;
inline constexpr WORD LANG_RUSSIAN = 0x19;
inline constexpr WORD LANG_UKRAINIAN = 0x22;
inline constexpr WORD LANG_LATVIAN = 0x26;
inline constexpr WORD LANG_GEORGIAN = 0x37;
inline constexpr WORD LANG_AZERI = 0x2C;

inline constexpr WORD SUBLANG_NEUTRAL = 0x00;
inline constexpr WORD SUBLANG_DEFAULT = 0x01;

// English (United States), 1033: the language every lookup falls back to.
inline constexpr LANGID kLangEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
// Russian, 1049.
inline constexpr LANGID kLangRussian = MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT);
