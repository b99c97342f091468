/*
 * Works in three steps: ParseAxisPosition cuts out the first three non-empty lines, ValueOf
 * matches each line's key and yields its value, and ReadDegrees converts the two angles. A failure
 * at any of these steps gives nullopt, so the caller gets a whole position or none. The pieces are
 * views into the caller's text, which must stay alive during the call.
 */
#include "server/drivers/axis/axisreply.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "platform/base/numbers.h"

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The value of a "key=value" line whose key is `key`; empty when the key differs or the
// line has no value.
std::string_view ValueOf(std::string_view line, std::string_view key)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !EqualsIgnoringCase(line.substr(0, equals), key))
        return {};
    const std::string_view rest = line.substr(equals + 1);
    // Without a second "=", find gives npos and substr keeps the whole rest; "1=2" yields "1".
    return rest.substr(0, rest.find('='));
}

// A float degree value; none when the text overflows a float.
std::optional<float> ReadDegrees(std::string_view value)
{
    const double v = AtoF(value);
    // Tested while still a double, because casting one beyond float's range is undefined: 1e39 is
    // refused here.
    if (!std::isfinite(v) || std::fabs(v) > FLT_MAX)
        return std::nullopt;
    return static_cast<float>(v);
}

}   // namespace

std::optional<AxisPosition> ParseAxisPosition(std::string_view text)
{
    std::array<std::string_view, 3> lines;
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < lines.size() && start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            lines[count++] = text.substr(start, end - start);
        // Steps over one terminator; after a "\r" the "\n" makes an empty piece, which the length
        // test skips.
        start = end + 1;
    }
    if (count < lines.size())
        return std::nullopt;

    const std::string_view pan = ValueOf(lines[0], "pan");
    const std::string_view tilt = ValueOf(lines[1], "tilt");
    const std::string_view zoom = ValueOf(lines[2], "zoom");
    if (pan.empty() || tilt.empty() || zoom.empty())
        return std::nullopt;

    const std::optional<float> panDegrees = ReadDegrees(pan);
    const std::optional<float> tiltDegrees = ReadDegrees(tilt);
    if (!panDegrees || !tiltDegrees)
        return std::nullopt;
    return AxisPosition{*panDegrees, *tiltDegrees, static_cast<int>(AtoL(zoom))};
}
