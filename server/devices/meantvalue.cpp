#include "server/devices/meantvalue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

double MeantValue(float value)
{
    if (!std::isfinite(value))
        return static_cast<double>(value);
    // The shortest text that reads back as the same float is the decimal the client wrote
    // (or one as close to it as a float can tell); read as a double it is that decimal.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value);
    if (written.ec != std::errc())
        return static_cast<double>(value);
    double meant = 0.0;
    const auto read = std::from_chars(text, written.ptr, meant);
    if (read.ec != std::errc())
        return static_cast<double>(value);
    return meant;
}

double SnapWhole(double value)
{
    if (!std::isfinite(value))
        return value;
    const double whole = std::round(value);
    const double noise = 1e-9 * std::max(1.0, std::fabs(value));
    return std::fabs(value - whole) <= noise ? whole : value;
}

double ScaleMeant(float value, double scale)
{
    return SnapWhole(MeantValue(value) * scale);
}
