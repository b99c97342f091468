/*
 * These checks turn a page's input into either a pass or a failure carrying the control and a
 * finished message. Numbers are trimmed, parsed and then range-checked; passwords are measured,
 * and applied separately by TakePassword.
 */
#include "server/options/optionsvalidation.h"

#include <climits>
#include <cstdint>

#include "platform/base/numbers.h"
#include "platform/base/textconv.h"
#include "server/options/optionsresources.h"

namespace {

// Strips spaces and tabs only. The result is a view into the caller's text, and blank input
// becomes empty.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}   // namespace

FieldCheck WrongParameter(int control)
{
    return FieldCheck::Fail(control, Utf16ToUtf8(LoadOptionsString(IDS_WRONG_PARAMETER)));
}

FieldCheck CheckNumber(int control, std::string_view label, std::string_view text, int min, int max, int& value)
{
    // Parsed in 64 bits so that a value beyond int is caught before the cast: "3000000000" is
    // refused as not a whole number, not as out of range.
    std::int64_t parsed = 0;
    const std::string_view digits = Trimmed(text);
    if (!ParseInt(digits, parsed) || parsed < INT_MIN || parsed > INT_MAX) {
        return FieldCheck::Fail(control,
                                std::string(label) + ": \"" + std::string(digits) + "\" is not a whole number");
    }
    if (parsed < min || parsed > max) {
        return FieldCheck::Fail(control, std::string(label) + ": " + FormatInt(parsed) + " is outside " +
                                             FormatInt(min) + ".." + FormatInt(max));
    }
    // Written on success only, so a failed check leaves the caller's value as it was.
    value = static_cast<int>(parsed);
    return FieldCheck::Pass();
}

FieldCheck CheckPasswordLength(int control, std::string_view label, std::string_view password)
{
    // Counts bytes, not characters: 128 two-byte UTF-8 characters make 256 and fail.
    if (password.size() <= kMaxPasswordBytes)
        return FieldCheck::Pass();
    return FieldCheck::Fail(control, std::string(label) + " is too long: " +
                                         FormatInt(static_cast<std::int64_t>(password.size())) + " bytes (at most " +
                                         FormatInt(static_cast<std::int64_t>(kMaxPasswordBytes)) + ")");
}

void TakePassword(std::string_view box, std::string& stored)
{
    if (box != kPasswordMarker)
        stored = std::string(box);
}
