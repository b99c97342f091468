#pragma once
// Private to the zoom curves: a thin layer over ALGLIB's one-dimensional Akima spline,
// so that no other file sees the library's headers.

#include <memory>
#include <span>
#include <vector>

namespace alglib {
class spline1dinterpolant;
}

// An Akima spline through fixed nodes. Once built it is only read; reading it from
// several threads at once is safe because evaluation writes nothing.
class AkimaSpline {
public:
    AkimaSpline();
    ~AkimaSpline();
    AkimaSpline(AkimaSpline&&) noexcept;
    AkimaSpline& operator=(AkimaSpline&&) noexcept;
    AkimaSpline(const AkimaSpline&) = delete;
    AkimaSpline& operator=(const AkimaSpline&) = delete;

    bool IsBuilt() const noexcept { return m_spline != nullptr; }

private:
    friend bool BuildAkimaSpline(std::span<const double>, std::span<const double>, AkimaSpline&);
    friend double SplineInterpolation(const AkimaSpline&, double) noexcept;

    std::unique_ptr<alglib::spline1dinterpolant> m_spline;
    std::vector<double> m_x;
    std::vector<double> m_y;
};

// Builds the spline through (x[i], y[i]). The abscissae must be finite and strictly
// increasing, the values finite, with at least kMinAkimaNodes nodes: the library answers
// shorter tables with another kind of spline. Returns false and leaves the spline unbuilt
// when the nodes break these rules or the library refuses them; throws nothing but
// std::bad_alloc.
inline constexpr std::size_t kMinAkimaNodes = 5;
[[nodiscard]] bool BuildAkimaSpline(std::span<const double> x, std::span<const double> y,
                                    AkimaSpline& spline);

// The spline's value at x. At a node it is that node's value exactly (the library
// evaluates an interior node on the cubic to its left, a rounding step off). Beyond the
// end nodes the end interval's cubic goes on. A non-finite x or an unbuilt spline gives
// NaN (the library raises an error for an infinite x).
double SplineInterpolation(const AkimaSpline& spline, double x) noexcept;
