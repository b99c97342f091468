#pragma once
// Simple case folding for key and value names: one UTF-16 code unit maps to one, so
// folded names keep their length. Covers ASCII, Latin-1, Latin Extended-A and the
// common Extended-B letters, Latin Extended Additional, Greek, Cyrillic, Armenian,
// Georgian and the full-width Latin letters; other characters compare as they are.
// Independent of the process locale.

#include <string>
#include <string_view>

char16_t FoldCase(char16_t c);
std::u16string FoldCase(std::u16string_view text);
bool EqualsFolded(std::u16string_view a, std::u16string_view b);
