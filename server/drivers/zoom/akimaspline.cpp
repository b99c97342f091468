#include "server/drivers/zoom/akimaspline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include <libalglib/interpolation.h>

AkimaSpline::AkimaSpline() = default;
AkimaSpline::~AkimaSpline() = default;
AkimaSpline::AkimaSpline(AkimaSpline&&) noexcept = default;
AkimaSpline& AkimaSpline::operator=(AkimaSpline&&) noexcept = default;

namespace {

bool NodesAreUsable(std::span<const double> x, std::span<const double> y)
{
    if (x.size() != y.size() || x.size() < kMinAkimaNodes)
        return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            return false;
        // The library sorts unsorted nodes silently; a table out of order is a typo
        // that must not turn into a different curve.
        if (i > 0 && !(x[i] > x[i - 1]))
            return false;
    }
    return true;
}

}   // namespace

bool BuildAkimaSpline(std::span<const double> x, std::span<const double> y, AkimaSpline& spline)
{
    spline.m_spline.reset();
    spline.m_x.clear();
    spline.m_y.clear();
    if (!NodesAreUsable(x, y))
        return false;

    const auto n = static_cast<alglib::ae_int_t>(x.size());
    auto built = std::make_unique<alglib::spline1dinterpolant>();
    try {
        alglib::real_1d_array ax;
        alglib::real_1d_array ay;
        ax.setcontent(n, x.data());
        ay.setcontent(n, y.data());
        alglib::spline1dbuildakima(ax, ay, n, *built);
    } catch (const alglib::ap_error&) {
        return false;
    }
    spline.m_x.assign(x.begin(), x.end());
    spline.m_y.assign(y.begin(), y.end());
    spline.m_spline = std::move(built);
    return true;
}

double SplineInterpolation(const AkimaSpline& spline, double x) noexcept
{
    if (!spline.m_spline || !std::isfinite(x))
        return std::numeric_limits<double>::quiet_NaN();
    const auto node = std::lower_bound(spline.m_x.begin(), spline.m_x.end(), x);
    if (node != spline.m_x.end() && *node == x)
        return spline.m_y[static_cast<std::size_t>(node - spline.m_x.begin())];
    try {
        return alglib::spline1dcalc(*spline.m_spline, x);
    } catch (...) {
        // Only a broken interpolant makes the library raise here; a NaN is what the
        // callers already handle for input they cannot use.
        return std::numeric_limits<double>::quiet_NaN();
    }
}
