// The shared helpers of CCamDevice that drivers call: click-to-centre geometry,
// locale-free request formatting and the address check of answers.

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <locale.h>
#include <numbers>
#include <vector>

#include "trace/trace.h"
#include "server/devices/camdevice.h"

void CCamDevice::CalcCenterPosition(double x, double y, double pan0, double tilt0, double* pan, double* tilt)
{
    const double r = std::hypot(x, y);
    // At the centre the formulas divide 0 by 0; their limit is the current position. A
    // point that is not finite has no direction at all.
    if (!(r > 0.0) || !std::isfinite(r)) {
        *pan = pan0;
        *tilt = tilt0;
        return;
    }
    const double g = 2.0 * std::atan(r / 2.0);
    const double sinG = std::sin(g);
    const double cosG = std::cos(g);
    const double sinT = std::sin(tilt0);
    const double cosT = std::cos(tilt0);

    // The one-argument arctangent of the quotient, as the cameras' pan convention wants it
    // (not atan2). A zero numerator turns nothing; a zero denominator is a quarter turn.
    const double num = x * sinG;
    const double den = r * cosT * cosG - y * sinT * sinG;
    double turn = 0.0;
    if (num != 0.0) {
        if (den == 0.0)
            turn = std::copysign(std::numbers::pi / 2.0, num) * std::copysign(1.0, den);
        else
            turn = std::atan(num / den);
    }
    *pan = pan0 + turn;

    // Rounding can carry the sine a hair past +-1, where asin has no value.
    const double s = sinT * cosG + y * sinG * cosT / r;
    *tilt = std::asin(std::clamp(s, -1.0, 1.0));
}

std::string CCamDevice::FormatAlloc(const char* format, ...)
{
    // The request texts go to cameras: numbers keep '.' whatever locale Qt set.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t previous = uselocale(cLocale);

    std::string text;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int count = std::vsnprintf(nullptr, 0, format, args);
    if (count > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(count) + 1);
        if (std::vsnprintf(buffer.data(), buffer.size(), format, again) == count)
            text.assign(buffer.data(), static_cast<std::size_t>(count));
    }
    va_end(again);
    va_end(args);

    uselocale(previous);
    return text;
}

bool CCamDevice::AnswerIsOurs(int answerAddress) const
{
    const int own = m_config.addr485 & 0xFF;
    if ((answerAddress & 0xFF) == own)
        return true;
    TRACE_MESSAGE("warning", "Camera \"%s\": an answer from address %d, not its own %d, is dropped\n",
                  m_config.name.c_str(), answerAddress & 0xFF, own);
    return false;
}
