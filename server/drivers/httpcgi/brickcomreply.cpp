/*
 * Finds the zoom number in a camera's text answer and returns it, or nullopt when it is absent,
 * malformed or outside the int range.
 */
#include "server/drivers/httpcgi/brickcomreply.h"

#include <charconv>
#include <climits>

std::optional<int> ParseBrickcomZoom(std::string_view text)
{
    const std::size_t key = text.find("zoom=");
    if (key == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(key + 5);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // With one sign already taken, this turns away a second: from_chars would read -5 out of
    // "zoom=--5".
    if (rest.empty() || rest.front() < '0' || rest.front() > '9')
        return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc())
        return std::nullopt;
    (void)end;
    // Negated before the range check, so that -2147483648 passes while 2147483648 does not.
    if (negative)
        value = -value;
    if (value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}
