/*
 * Turns the text of a camera's answer into a yes or no on the speed capability, or into a pan,
 * tilt and zoom position. The first-generation reader goes by line order, the second-generation
 * one by keys found anywhere. Both position readers end in the same range check, so a caller gets
 * three usable numbers or nothing. No state is kept between calls.
 */
#include "server/drivers/samsungip/samsungipreply.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "platform/base/numbers.h"

namespace {

// Folds only A to Z by hand, so the result does not depend on the process locale.
bool SamsungIPSameText(std::string_view a, std::string_view b)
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

// The value of a "name:value" line named `name`; none when the name differs, the line
// has no ":" or the value is empty.
std::optional<double> SamsungIPLineValue(std::string_view line, std::string_view name)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !SamsungIPSameText(line.substr(0, colon), name))
        return std::nullopt;
    const std::string_view value = line.substr(colon + 1);
    if (value.empty())
        return std::nullopt;
    return AtoF(value);
}

// Takes the first occurrence of the key, with case as written, so "Zoom=1&Tilt=2&Pan=3" reads as
// well as one value per line.
std::optional<double> SamsungIPValueAfter(std::string_view text, std::string_view key)
{
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    return AtoF(text.substr(at + key.size()));
}

std::optional<SamsungIPPosition> SamsungIPFinite(double pan, double tilt, double zoom)
{
    // Beyond a float the report could not carry it.
    for (const double v : {pan, tilt, zoom})
        if (!std::isfinite(v) || std::fabs(v) > FLT_MAX)
            return std::nullopt;
    return SamsungIPPosition{pan, tilt, zoom};
}

}   // namespace

bool ReadSamsungIPCapability(std::string_view text)
{
    const std::size_t key = text.find("PanTilt.Speed");
    if (key == std::string_view::npos)
        return false;
    // The line feed is required: "PanTilt.Speed=1,6" without one may be cut short and does not
    // count.
    const std::size_t end = text.find('\n', key);
    if (end == std::string_view::npos)
        return false;
    return text.substr(key, end - key).rfind(',') != std::string_view::npos;
}

std::optional<SamsungIPPosition> ReadSamsungIPPosition(std::string_view text)
{
    std::array<std::string_view, 3> lines;
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < lines.size() && start < text.size()) {
        // CR LF yields one line, not two: in "pan:1\r\ntilt:2" the CR at 5 ends "pan:1", then the
        // LF at 6 gives an empty piece, which is skipped. Reading stops after three lines, so
        // later ones do not matter.
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            lines[count++] = text.substr(start, end - start);
        start = end + 1;
    }
    if (count < lines.size())
        return std::nullopt;
    const std::optional<double> pan = SamsungIPLineValue(lines[0], "pan");
    const std::optional<double> tilt = SamsungIPLineValue(lines[1], "tilt");
    const std::optional<double> zoom = SamsungIPLineValue(lines[2], "zoom");
    if (!pan || !tilt || !zoom)
        return std::nullopt;
    return SamsungIPFinite(*pan, *tilt, *zoom);
}

std::optional<SamsungIPPosition> ReadSamsungIP2Position(std::string_view text)
{
    const std::optional<double> pan = SamsungIPValueAfter(text, "Pan=");
    const std::optional<double> tilt = SamsungIPValueAfter(text, "Tilt=");
    const std::optional<double> zoom = SamsungIPValueAfter(text, "Zoom=");
    if (!pan || !tilt || !zoom)
        return std::nullopt;
    return SamsungIPFinite(*pan, *tilt, *zoom);
}
