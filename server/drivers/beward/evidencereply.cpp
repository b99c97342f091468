/*
 * Reads pan, tilt and zoom from a camera's text answer and returns them only when all three can be
 * read. Both number readers start from EvidenceNumberAfter, which finds the key, takes off the
 * sign and makes sure a digit follows. std::from_chars then stops at the first character outside
 * the number, so line ends and other text after it do no harm.
 */
#include "server/drivers/beward/evidencereply.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

// The text right after the first `key`, with an optional sign taken off; nothing when
// the key is missing or no digit follows the sign.
std::optional<std::string_view> EvidenceNumberAfter(std::string_view answer, std::string_view key, bool& negative)
{
    // The match is exact, spaces included, so "pan=12" is not found.
    const std::size_t at = answer.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = answer.substr(at + key.size());
    negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // from_chars would itself accept a minus, and for a double also "inf" or "nan"; asking for a
    // digit rules out "--5" and these words.
    if (rest.empty() || rest.front() < '0' || rest.front() > '9')
        return std::nullopt;
    return rest;
}

std::optional<int> EvidenceIntAfter(std::string_view answer, std::string_view key)
{
    bool negative = false;
    const auto rest = EvidenceNumberAfter(answer, key, negative);
    if (!rest)
        return std::nullopt;
    // Wider than the result, because the magnitude of -2147483648 does not fit an int until its
    // sign is back.
    std::int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(rest->data(), rest->data() + rest->size(), magnitude);
    if (error != std::errc())
        return std::nullopt;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<double> EvidenceDecimalAfter(std::string_view answer, std::string_view key)
{
    bool negative = false;
    const auto rest = EvidenceNumberAfter(answer, key, negative);
    if (!rest)
        return std::nullopt;
    double magnitude = 0;
    // The fixed format takes no exponent: "1e5" reads as 1.
    const auto [end, error] =
        std::from_chars(rest->data(), rest->data() + rest->size(), magnitude, std::chars_format::fixed);
    if (error != std::errc() || !std::isfinite(magnitude))
        return std::nullopt;
    return negative ? -magnitude : magnitude;
}

}   // namespace

std::optional<EvidencePosition> ParseEvidencePosition(std::string_view answer)
{
    const auto zoom = EvidenceIntAfter(answer, "zoom = ");
    const auto pan = EvidenceDecimalAfter(answer, "pan = ");
    const auto tilt = EvidenceIntAfter(answer, "tilt = ");
    if (!zoom || !pan || !tilt)
        return std::nullopt;
    return EvidencePosition{*pan, *tilt, *zoom};
}
