/*
 * Turns the text of a position answer into pan, tilt and zoom. Each key is searched on its own
 * from the start, so their order does not matter, and one unreadable value discards the whole
 * answer.
 */
#include "server/drivers/panasonicwv/panasonicwvreply.h"

#include <charconv>
#include <cstdint>

namespace {

// The integer right after the first occurrence of `key`.
std::optional<std::int32_t> PanasonicWVValueAfter(std::string_view answer, std::string_view key)
{
    const std::size_t at = answer.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = answer.substr(at + key.size());
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // from_chars takes a minus sign itself, so without this digit check "PAN=--5" would read as 5.
    if (rest.empty() || rest.front() < '0' || rest.front() > '9')
        return std::nullopt;
    std::int64_t magnitude = 0;
    // A number too large for 64 bits comes back as an error, not wrapped.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude);
    if (error != std::errc() || end == rest.data())
        return std::nullopt;
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Negating in 64 bits lets -2147483648 pass while 2147483648 is refused.
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}   // namespace

std::optional<PanasonicWVPosition> ParsePanasonicWVPosition(std::string_view answer)
{
    if (answer.size() < kPanasonicWVMinAnswer)
        return std::nullopt;
    const auto pan = PanasonicWVValueAfter(answer, "PAN=");
    const auto tilt = PanasonicWVValueAfter(answer, "TILT=");
    const auto zoom = PanasonicWVValueAfter(answer, "ZOOM=");
    if (!pan || !tilt || !zoom)
        return std::nullopt;
    // Tenths, divided as floating point so that 1805 reads as 180.5.
    return PanasonicWVPosition{*pan / 10.0, *tilt / 10.0, *zoom / 10.0};
}
