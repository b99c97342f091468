/*
 * Finds the number in front of a "++" in a text, builds the text of each copy from it and takes
 * the marker off the original. FindCloneCounter returns offsets, and NumberCloneCopy and
 * DropCloneMarker cut at them, so both need the very text that was searched. ParseCloneCount
 * stands apart and reads a count.
 */
#include "configuration/optiontree/clonecounter.h"

#include <limits>

namespace OptionTree {

namespace {

bool IsCounterDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

}   // namespace

std::optional<SCloneCounter> FindCloneCounter(std::u16string_view text)
{
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() - std::int64_t(kMaxCloneCount);
    for (std::size_t plus = text.find(u"++"); plus != std::u16string_view::npos; plus = text.find(u"++", plus + 1)) {
        std::size_t begin = plus;
        while (begin > 0 && IsCounterDigit(text[begin - 1]))
            --begin;
        if (begin == plus)
            continue;
        std::int64_t value = 0;
        bool fits = true;
        for (std::size_t i = begin; i < plus && fits; ++i) {
            const int digit = text[i] - u'0';
            // Tested before multiplying: the division rounds down, which makes this the same as
            // value * 10 + digit > kLimit without the overflow.
            if (value > (kLimit - digit) / 10)
                fits = false;
            else
                value = value * 10 + digit;
        }
        if (fits)
            return SCloneCounter{begin, plus - begin, value};
    }
    return std::nullopt;
}

std::u16string NumberCloneCopy(std::u16string_view text, const SCloneCounter& counter, unsigned ordinal)
{
    const std::string number = std::to_string(counter.value + std::int64_t(ordinal));
    // "Camera 7++" has begin 7, digits 1 and value 7, so copy 2 becomes "Camera 9".
    std::u16string result(text.substr(0, counter.begin));
    result.append(number.begin(), number.end());
    result.append(text.substr(counter.begin + counter.digits + 2));
    return result;
}

std::u16string DropCloneMarker(std::u16string_view text, const SCloneCounter& counter)
{
    std::u16string result(text);
    result.erase(counter.begin + counter.digits, 2);
    return result;
}

unsigned ParseCloneCount(std::u16string_view text)
{
    unsigned count = 0;
    for (char16_t c : text) {
        if (!IsCounterDigit(c))
            break;
        count = count * 10 + unsigned(c - u'0');
        // Checked after each digit, so count never exceeds 32767 * 10 + 9 before it is capped,
        // however long the input.
        if (count > kMaxCloneCount)
            return kMaxCloneCount;
    }
    return count;
}

}   // namespace OptionTree
