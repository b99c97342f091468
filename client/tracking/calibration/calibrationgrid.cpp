/*
 * Does the arithmetic and text building of a dome calibration, keeping no state between calls. A
 * constant grid names two earlier points for each later one, and the estimate averages their
 * measured positions, so points have to be taken in index order. The same grid, joined up by a
 * table of rows, is scaled into a client area for the plot. Pan wrapping brings angles into one
 * turn before they are stored or drawn.
 */
#include "client/tracking/calibration/calibrationgrid.h"

#include <algorithm>
#include <cmath>

#include "client/tracking/trackengine.h"

namespace calibrationgrid_detail {

// Points 0 to 4 carry -1 because EstimateCalibrationTarget has a rule of its own for them. From 5
// on both named indexes are smaller than the point's own, so their positions are known first.
// Point 9 at 0.275 lies halfway between point 0 at 0.05 and point 2 at 0.5.
constexpr std::array<SCalibrationGridPoint, kCalibrationPoints> kGrid = {{
    {0.05f, 0.05f, -1, -1},   {0.95f, 0.95f, -1, -1},   {0.5f, 0.5f, -1, -1},     {0.95f, 0.05f, -1, -1},
    {0.05f, 0.95f, -1, -1},   {0.5f, 0.05f, 0, 3},      {0.5f, 0.95f, 4, 1},      {0.05f, 0.5f, 0, 4},
    {0.95f, 0.5f, 3, 1},      {0.275f, 0.275f, 0, 2},   {0.275f, 0.05f, 0, 5},    {0.275f, 0.5f, 7, 2},
    {0.05f, 0.275f, 0, 7},    {0.5f, 0.275f, 5, 2},     {0.725f, 0.275f, 2, 3},   {0.725f, 0.05f, 5, 3},
    {0.725f, 0.5f, 2, 8},     {0.95f, 0.275f, 3, 8},    {0.275f, 0.725f, 2, 4},   {0.275f, 0.95f, 4, 6},
    {0.05f, 0.725f, 7, 4},    {0.5f, 0.725f, 2, 6},     {0.725f, 0.725f, 2, 1},   {0.725f, 0.95f, 6, 1},
    {0.95f, 0.725f, 8, 1},
}};

// The net by rows (top to bottom), each from left to right, as grid indexes.
constexpr int kNet[5][5] = {
    {0, 10, 5, 15, 3}, {12, 9, 13, 14, 17}, {7, 11, 2, 16, 8}, {20, 18, 21, 22, 24}, {4, 19, 6, 23, 1},
};

// The type bytes (camera type + 1) of domes that report their position.
constexpr std::array<int, 16> kSupportedTypeBytes = {10, 13, 16, 22, 25, 27, 32, 33, 35, 36, 40, 42, 43, 46, 47, 48};

// A mapped coordinate far outside any window still fits an int.
constexpr double kPixelLimit = 1.0e6;

int RoundPixel(double v)
{
    // The clamp has to come before the rounding: a value too large for the integer type has no
    // dependable result.
    return static_cast<int>(std::lround(std::clamp(v, -kPixelLimit, kPixelLimit)));
}

}   // namespace calibrationgrid_detail

using namespace calibrationgrid_detail;

const std::array<SCalibrationGridPoint, kCalibrationPoints>& CalibrationGrid()
{
    return kGrid;
}

bool CalibrationPointSet(const SFPoint& p)
{
    return p.x != kCalibrationUnset && p.y != kCalibrationUnset;
}

float WrapNegativePan(float pan)
{
    // Written as a negated comparison so that a NaN also leaves here unchanged.
    if (!(pan < 0.0f))
        return pan;
    // The remainder keeps the sign of the pan, so -370 gives -10 and the added turn makes it 350.
    float wrapped = std::fmod(pan, 360.0f);
    if (wrapped < 0.0f)
        wrapped += 360.0f;
    // A tiny negative pan rounds up to a full turn in single precision.
    return wrapped >= 360.0f ? 0.0f : wrapped;
}

double WrapPanBound(double pan)
{
    // Exactly 360 is kept: a remainder would turn an upper bound of 360 into 0 and collapse the
    // scale.
    if (pan >= 0.0 && pan <= 360.0)
        return pan;
    double wrapped = std::fmod(pan, 360.0);
    if (wrapped < 0.0)
        wrapped += 360.0;
    return wrapped;
}

bool CalibrationPanMirrored(std::int32_t capability)
{
    // The low byte is masked out, so 0x2305 matches as well as 0x2300, while a bit set above the
    // type byte makes the test fail.
    return (capability & ~0xFF) == 0x2300;
}

bool CalibrationTypeSupported(std::int32_t capability)
{
    // Bits 8 to 15 hold the type byte: 0x2300 gives 35, which is in the table.
    const int typeByte = (capability >> 8) & 0xFF;
    return std::find(kSupportedTypeBytes.begin(), kSupportedTypeBytes.end(), typeByte) != kSupportedTypeBytes.end();
}

bool CalibrationEligible(const SControlledCamera& dome, const SControllingCamera& camera,
                         std::optional<std::int32_t> capability)
{
    // The capability is tested for presence before it is dereferenced, so this order matters.
    return !dome.mk.empty() && !camera.mk.empty() && !dome.device.empty() && capability &&
           CalibrationTypeSupported(*capability);
}

std::optional<SFPoint> EstimateCalibrationTarget(const std::vector<SFPoint>& panTilt, int index, bool mirrored)
{
    // CCalibrationStep can ask with index 25 once the last point is taken; that ends here without
    // an estimate.
    if (index < 0 || index >= kCalibrationPoints || panTilt.size() < std::size_t(kCalibrationPoints))
        return std::nullopt;
    auto p = [&panTilt](int i) { return panTilt[std::size_t(i)]; };
    // A measured position wins over any estimate, so going back to a point sends the dome to where
    // it was recorded.
    if (CalibrationPointSet(p(index)))
        return p(index);
    auto mean = [&](int a, int b) -> std::optional<SFPoint> {
        if (!CalibrationPointSet(p(a)) || !CalibrationPointSet(p(b)))
            return std::nullopt;
        return SFPoint{(p(a).x + p(b).x) / 2.0f, (p(a).y + p(b).y) / 2.0f};
    };
    switch (index) {
    case 0:
        return std::nullopt;
    case 1:
        if (!CalibrationPointSet(p(0)))
            return std::nullopt;
        // With point 0 at pan 100 and tilt 5 this expects 160 and 45, or 40 and 45 on a mirrored
        // dome. It is only a first guess, since a single point gives no scale.
        return SFPoint{mirrored ? p(0).x - 60.0f : p(0).x + 60.0f, p(0).y + 40.0f};
    case 2:
        return mean(0, 1);
    case 3:
        if (!CalibrationPointSet(p(0)) || !CalibrationPointSet(p(2)))
            return std::nullopt;
        // Point 3 mirrors point 0 across the centre, in the same row: pans 100 at point 0 and 130
        // at point 2 give 160, with the tilt of point 0.
        return SFPoint{2.0f * p(2).x - p(0).x, p(0).y};
    case 4:
        if (!CalibrationPointSet(p(1)) || !CalibrationPointSet(p(2)))
            return std::nullopt;
        // Point 4 shares the bottom row with point 1, so it takes that tilt and mirrors that pan
        // across the centre.
        return SFPoint{2.0f * p(2).x - p(1).x, p(1).y};
    default:
        return mean(kGrid[std::size_t(index)].first, kGrid[std::size_t(index)].second);
    }
}

SGridPlot PlotCalibrationGrid(const std::vector<SFPoint>& points, int count, bool mirrored,
                              std::optional<SFPoint> current, int width, int height)
{
    SGridPlot plot;
    // The count is held to the vector's size and to 25, so the loops and the net below cannot
    // index past the points.
    const int n = std::min<int>(count, static_cast<int>(std::min<std::size_t>(points.size(), kCalibrationPoints)));
    if (n < 2)
        return plot;
    auto usable = [](const SFPoint& p) { return CalibrationPointSet(p) && std::isfinite(p.x) && std::isfinite(p.y); };
    double panMin = 1000.0, panMax = -1000.0, tiltMin = 1000.0, tiltMax = -1000.0;
    for (int i = 0; i < n; ++i) {
        const SFPoint& p = points[std::size_t(i)];
        if (!usable(p))
            continue;
        panMin = std::min(panMin, double(p.x));
        panMax = std::max(panMax, double(p.x));
        tiltMin = std::min(tiltMin, double(p.y));
        tiltMax = std::max(tiltMax, double(p.y));
    }
    panMin = WrapPanBound(panMin);
    panMax = WrapPanBound(panMax);
    // Swapping the bounds makes the scale negative and flips the plot. In a width of 220, pans 50
    // to 110 then put 110 at pixel 10 and 50 at pixel 210.
    if (mirrored)
        std::swap(panMin, panMax);
    const double w = width - 20;
    const double h = height - 20;
    // Points sharing one pan or one tilt give no scale: nothing meaningful to draw.
    if (panMax == panMin || tiltMax == tiltMin || w <= 0 || h <= 0)
        return plot;
    // The 20 pixels taken off the width and height return here as a margin of 10 on each side.
    auto map = [&](const SFPoint& p) {
        const double pan = WrapNegativePan(p.x);
        return SPlotPixel{RoundPixel((pan - panMin) * w / (panMax - panMin) + 10.0),
                          RoundPixel((double(p.y) - tiltMin) * h / (tiltMax - tiltMin) + 10.0)};
    };
    for (int i = 0; i < n; ++i)
        if (usable(points[std::size_t(i)]))
            plot.dots.push_back(map(points[std::size_t(i)]));
    // An end that is not taken yet drops the whole segment, so the net grows as points arrive.
    auto segment = [&](int a, int b, int lineWidth) {
        if (a >= n || b >= n || !usable(points[std::size_t(a)]) || !usable(points[std::size_t(b)]))
            return;
        plot.segments.push_back({map(points[std::size_t(a)]), map(points[std::size_t(b)]), lineWidth});
    };
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c)
            segment(kNet[r][c], kNet[r][c + 1], (r == 0 || r == 4) ? 2 : 1);
    for (int c = 0; c < 5; ++c)
        for (int r = 0; r < 4; ++r)
            segment(kNet[r][c], kNet[r + 1][c], (c == 0 || c == 4) ? 2 : 1);
    // The current position does not widen the scale, so it can land outside the client area when
    // the dome points beyond the measured range.
    if (current && std::isfinite(current->x) && std::isfinite(current->y))
        plot.current = map(*current);
    return plot;
}

SPlotPixel CrossPixel(const VideoRect& picture, float nx, float ny)
{
    // A picture starting at 10 with a width of 200 puts a normalised x of 0.275 at 10 + 55 = 65.
    return SPlotPixel{picture.left + RoundPixel(double(picture.Width()) * double(nx)),
                      picture.top + RoundPixel(double(picture.Height()) * double(ny))};
}

std::string CalibrationPositionRequest(std::string_view device, std::string_view tag, std::string_view hash)
{
    std::string text = "rcvesk\n";
    text += device;
    text += '\n';
    text += tag;
    text += '\n';
    text += hash;
    text += '\r';
    return text;
}

std::string CalibrationEstimateFrame(std::string_view device, float pan, float tilt, std::string_view hash)
{
    // The buffer is made larger than the text needs, and the length returned by the formatter then
    // cuts off the padding. A length of 0 leaves an empty string, which SendEstimate does not
    // send.
    std::string text(device.size() + hash.size() + 128, '\0');
    const std::size_t length = FormatPveskFrame(text.data(), text.size(), device, pan, tilt, 0, hash);
    text.resize(length);
    return text;
}
