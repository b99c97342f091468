#pragma once
// The clone counter of an element's string children: a run of decimal digits written
// directly before "++" ("Camera 7++"). Cloning numbers each copy counter + ordinal and takes
// the "++" off the original. Widget-free; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace OptionTree {

// Largest count the clone dialog hands out.
inline constexpr unsigned kMaxCloneCount = 32767;

struct SCloneCounter {
    std::size_t begin = 0;    // first digit
    std::size_t digits = 0;   // number of digits; "++" follows them
    std::int64_t value = 0;
};

// The first counter of a text: each "++" is taken from the left and the digits right before
// it are read; a "++" without a digit before it is skipped, and so is a run whose value does
// not fit: value plus the largest count must stay within 64 bits, so no copy's number can
// overflow.
[[nodiscard]] std::optional<SCloneCounter> FindCloneCounter(std::u16string_view text);

// The text of copy `ordinal` (1, 2, ...): the counter's digits and "++" become the decimal
// number value + ordinal (leading zeros are not kept).
[[nodiscard]] std::u16string NumberCloneCopy(std::u16string_view text, const SCloneCounter& counter,
                                             unsigned ordinal);
// The original's text after cloning: the counter keeps its digits, the "++" goes.
[[nodiscard]] std::u16string DropCloneMarker(std::u16string_view text, const SCloneCounter& counter);

// The clone dialog's count from its edit: the decimal digits read from the start (anything
// else ends the number), limited to kMaxCloneCount; an empty text counts 0.
[[nodiscard]] unsigned ParseCloneCount(std::u16string_view text);

}   // namespace OptionTree
