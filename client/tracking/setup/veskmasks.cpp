/*
 * Turns stored mask lists into byte grids, lets brushes and rectangles paint on them, and turns
 * them back into lists, for fixed cameras as runs and for domes as rectangles. For a dome it also
 * converts between picture pixels and pan/tilt directions with a stereographic projection, which
 * the overlay builder uses both ways: pixels to directions to find the cells in view, then cell
 * corners to pixels to draw them. The last part computes the pad's target positions and formats
 * the texts sent for them. Nothing here locks or keeps state beyond the grids, so a caller that
 * shares a grid between threads must guard it.
 */
#include "client/tracking/setup/veskmasks.h"

#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <limits>

#include "client/tracking/trackgeometry.h"
#include "platform/base/numbers.h"

namespace veskmasks_detail {

int ClampInt(int value, int lo, int hi)
{
    return std::clamp(value, lo, hi);
}

// A picture coordinate scaled into grid cells without overflow: left * cells / size.
int ScaleToGrid(int value, int cells, int size)
{
    // The product is formed in 64 bits before the division: 960 in a picture 1920 wide gives 960 *
    // 400 / 1920 = column 200. The size must not be zero, which PaintMotionRects checks before
    // calling.
    return static_cast<int>(std::int64_t(value) * cells / size);
}

// Rounds half away from zero into int; false when the value does not fit comfortably.
bool RoundToInt(double value, int& out)
{
    // The limit keeps lround well inside the range of int, and NaN and infinity are refused first.
    // On failure out keeps its old value.
    constexpr double kLimit = 1.0e6;
    if (!std::isfinite(value) || std::fabs(value) > kLimit)
        return false;
    out = static_cast<int>(std::lround(value));
    return true;
}

// Both projection directions use this, so a zoom of 0 or NaN neither divides by zero nor spreads
// into the coordinates.
double UsableZoom(double zoom)
{
    return std::isfinite(zoom) && zoom > 0 ? zoom : 1.0;
}

}   // namespace veskmasks_detail

using namespace veskmasks_detail;

// --- monitoring camera grid -----------------------------------------------------------

CameraMaskGrid::CameraMaskGrid() : m_cells(std::size_t(kCells), 0) {}

void CameraMaskGrid::Fill(std::uint8_t value)
{
    std::fill(m_cells.begin(), m_cells.end(), value);
}

// The order of the two apply calls matters: low priority runs are written last, so a cell in both
// lists ends as 2. fill_n has no bounds check of its own, so the Valid test is what keeps the
// writes inside the grid.
void CameraMaskGrid::Load(const std::vector<SMaskRun>& detection, const std::vector<SMaskRun>& lowPriority)
{
    Fill(0);
    auto apply = [this](const std::vector<SMaskRun>& runs, std::uint8_t value) {
        for (const SMaskRun& run : runs) {
            if (!run.Valid())
                continue;
            std::fill_n(m_cells.begin() + run.start, run.length, value);
        }
    };
    apply(detection, 1);
    apply(lowPriority, 2);
}

// Scans the cells as one line, so a run may pass the end of a row: start 390 with length 20 covers
// the last ten cells of the bottom row and the first ten of the row above. Runs that overlapped
// when loaded come back separate, and values other than 1 and 2 go to neither list.
void CameraMaskGrid::Save(std::vector<SMaskRun>& detection, std::vector<SMaskRun>& lowPriority) const
{
    detection.clear();
    lowPriority.clear();
    int i = 0;
    while (i < kCells) {
        const std::uint8_t value = m_cells[std::size_t(i)];
        int end = i + 1;
        while (end < kCells && m_cells[std::size_t(end)] == value)
            ++end;
        if (value == 1)
            detection.push_back(SMaskRun{i, end - i});
        else if (value == 2)
            lowPriority.push_back(SMaskRun{i, end - i});
        i = end;
    }
}

// The corners may come in any order. They are clamped, not clipped, so a rectangle wholly outside
// still paints the nearest border cells: x from -50 to -10 becomes column 0.
bool CameraMaskGrid::PaintRect(VideoPoint a, VideoPoint b, std::uint8_t value)
{
    const int left = ClampInt(std::min(a.x, b.x), 0, kColumns - 1);
    const int right = ClampInt(std::max(a.x, b.x), 0, kColumns - 1);
    const int top = ClampInt(std::min(a.y, b.y), 0, kRows - 1);
    const int bottom = ClampInt(std::max(a.y, b.y), 0, kRows - 1);
    bool changed = false;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            std::uint8_t& cell = m_cells[std::size_t(Index(x, y))];
            changed = changed || cell != value;
            cell = value;
        }
    }
    return changed;
}

// Sizes 4 and 5 both give half = 2 and a square of five cells a side; sizes below 1 count as 1 and
// paint one cell.
bool CameraMaskGrid::PaintBrush(VideoPoint centre, int size, std::uint8_t value)
{
    const int half = std::max(size, 1) / 2;
    const int left = std::max(centre.x - half, 0);
    const int right = std::min(centre.x + half, kColumns - 1);
    const int top = std::max(centre.y - half, 0);
    const int bottom = std::min(centre.y + half, kRows - 1);
    // A brush wholly outside must stop here, because PaintRect would clamp it onto the border.
    // With centre.x = -5 and half = 2 the range is 0 to -3, which PaintRect would turn into column
    // 0.
    if (left > right || top > bottom)
        return false;
    return PaintRect(VideoPoint{left, top}, VideoPoint{right, bottom}, value);
}

bool CameraMaskGrid::PaintMotionRects(const std::vector<VideoRect>& rects, int imageWidth, int imageHeight,
                                      std::uint8_t value)
{
    if (imageWidth < 2 || imageHeight < 2)
        return false;
    bool changed = false;
    // In a picture 1920 wide, pixels 480 to 960 become columns 100 up to but not including 200.
    // Both ends round toward zero, so a rectangle from 481 to 483 starts and ends at column 100
    // and paints nothing.
    for (const VideoRect& r : rects) {
        // The rectangles come from the camera's stream: anything outside the grid is cut.
        const int left = std::max(ScaleToGrid(r.left, kColumns, imageWidth), 0);
        const int right = std::min(ScaleToGrid(r.right, kColumns, imageWidth), kColumns);
        const int top = std::max(ScaleToGrid(r.top, kRows, imageHeight), 0);
        const int bottom = std::min(ScaleToGrid(r.bottom, kRows, imageHeight), kRows);
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                std::uint8_t& cell = m_cells[std::size_t(Index(x, y))];
                changed = changed || cell != value;
                cell = value;
            }
        }
    }
    return changed;
}

// The colours are premultiplied: 0x60600000 is pure red at an alpha of 0x60, about 38 percent,
// because the red byte already includes the alpha.
QRgb CameraMaskColor(std::uint8_t value)
{
    switch (value) {
    case 1:
        return kMaskDisabledColor;
    case 2:
        return kMaskLowPriorityColor;
    default:
        return 0;
    }
}

// Keeps the image's buffer when its size and format fit, so repeated calls need not allocate. That
// works because each pixel is rewritten from the grid before the preview goes on top.
void BuildCameraMaskOverlay(const CameraMaskGrid& grid, const CameraMaskPreview& preview, QImage& out)
{
    constexpr int W = CameraMaskGrid::kColumns;
    constexpr int H = CameraMaskGrid::kRows;
    if (out.size() != QSize(W, H) || out.format() != QImage::Format_ARGB32_Premultiplied)
        out = QImage(W, H, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < H; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < W; ++x)
            line[x] = CameraMaskColor(grid.At(x, y));
    }
    const QRgb paint = CameraMaskColor(preview.value);
    // Preview pixels replace the grid's colour instead of blending with it, so a preview with
    // value 0 shows the cells as already erased. Left and top are clipped before the edge test and
    // right and bottom after it: a brush cut at the left keeps its border in column 0, while one
    // cut at the right shows none there.
    auto fill = [&out](int left, int top, int right, int bottom, QRgb colour, bool borderOnly, QRgb border) {
        left = std::max(left, 0);
        top = std::max(top, 0);
        for (int y = top; y <= std::min(bottom, H - 1); ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = left; x <= std::min(right, W - 1); ++x) {
                const bool edge = x == left || x == right || y == top || y == bottom;
                line[x] = borderOnly && edge ? border : colour;
            }
        }
    };
    if (preview.kind == CameraMaskPreview::kRect) {
        fill(std::min(preview.a.x, preview.b.x), std::min(preview.a.y, preview.b.y), std::max(preview.a.x, preview.b.x),
             std::max(preview.a.y, preview.b.y), paint, false, 0);
    } else if (preview.kind == CameraMaskPreview::kBrush) {
        // The same half as in PaintBrush, so the preview covers the cells that a click would
        // paint.
        const int half = std::max(preview.size, 1) / 2;
        fill(preview.a.x - half, preview.a.y - half, preview.a.x + half, preview.a.y + half, paint, true,
             kMaskBrushBorderColor);
    }
}

// --- speed dome map -------------------------------------------------------------------

DomeMaskMap::DomeMaskMap() : m_cells(std::size_t(kColumns) * kRows, 0) {}

void DomeMaskMap::Fill(std::uint8_t value)
{
    std::fill(m_cells.begin(), m_cells.end(), value);
}

// Overlapping rectangles simply set a cell twice. The division drops part degrees toward zero: top
// -1050 and bottom 550 give tilts -10 to 4.
void DomeMaskMap::Load(const std::vector<SMaskRect>& rects)
{
    Fill(0);
    for (const SMaskRect& r : rects) {
        const int top = std::max(r.top / 100, -kTiltLimit);
        const int bottom = std::min(r.bottom / 100, kTiltLimit + 1);
        const int left = std::max(r.left / 100, 0);
        const int right = std::min(r.right / 100, kColumns);
        for (int tilt = top; tilt < bottom; ++tilt)
            for (int pan = left; pan < right; ++pan)
                m_cells[std::size_t(Index(pan, tilt))] = 1;
    }
}

// Works on a copy and clears each rectangle once it is written, so the results never overlap and
// the scan can go on from the same place. Pans 10 to 12 at tilt 0 with pans 10 to 11 at tilt 1
// give {1000, 0, 1300, 100} and {1000, 100, 1200, 200}. A map filled with 1 gives one rectangle
// for all 180 rows, of which Load takes back tilts -88 to 88.
std::vector<SMaskRect> DomeMaskMap::Save() const
{
    std::vector<std::uint8_t> cells = m_cells;
    std::vector<SMaskRect> out;
    const int rowLast = kRows - 90 - 1;   // tilt 89
    auto masked = [&cells](int pan, int tilt) { return cells[std::size_t(Index(pan, tilt))] != 0; };
    for (std::size_t first = 0; first < cells.size(); ++first) {
        if (!cells[first])
            continue;
        const int top = static_cast<int>(first) / kColumns - 90;
        const int left = static_cast<int>(first) % kColumns;
        int right = left;
        while (right + 1 < kColumns && masked(right + 1, top))
            ++right;
        int bottom = top;
        // The right edge is fixed before the growth downward begins, and a row with a single clear
        // cell in the span stops it.
        while (bottom + 1 <= rowLast) {
            bool whole = true;
            for (int pan = left; pan <= right && whole; ++pan)
                whole = masked(pan, bottom + 1);
            if (!whole)
                break;
            ++bottom;
        }
        out.push_back(SMaskRect{left * 100, top * 100, (right + 1) * 100, (bottom + 1) * 100});
        for (int tilt = top; tilt <= bottom; ++tilt)
            for (int pan = left; pan <= right; ++pan)
                cells[std::size_t(Index(pan, tilt))] = 0;
    }
    return out;
}

// An even size reaches one cell further toward lower pans and tilts: size 4 at pan 100 covers 98
// to 101, size 5 covers 98 to 102. Cells past an edge are clamped onto it, so at pan 0 the brush
// does not wrap round to 359.
bool DomeMaskMap::PaintBrush(int pan, int tilt, int size, std::uint8_t value)
{
    const int s = std::max(size, 1);
    bool changed = false;
    for (int t = tilt - s / 2; t <= tilt + (s + 1) / 2 - 1; ++t) {
        for (int p = pan - s / 2; p <= pan + (s + 1) / 2 - 1; ++p) {
            std::uint8_t& cell =
                m_cells[std::size_t(Index(ClampInt(p, 0, kColumns - 1), ClampInt(t, -kTiltLimit, kTiltLimit)))];
            changed = changed || cell != value;
            cell = value;
        }
    }
    return changed;
}

// --- projection -----------------------------------------------------------------------

double MaskPositiveMod360(double value)
{
    if (!std::isfinite(value))
        return 0;
    // fmod keeps the sign of its input, so -10 stays -10 and becomes 350 below.
    double r = std::fmod(value, 360.0);
    if (r < 0)
        r += 360.0;
    // A tiny negative remainder plus 360 can round to exactly 360.0, which would be one column
    // past the end of the map.
    return r >= 360.0 ? 0.0 : r;
}

namespace veskmasks_detail {

struct LensFactors {
    double fh, fv;   // forward: degrees of the picture's width and height
    double kh, kv;   // inverse: the view offsets per full half picture
};

// The forward and inverse numbers describe the same lens and must be changed together. For type
// 25, fh / 90 = 40 / 90 = 0.4444 is kh and 30 / 90 = 0.3333 is kv.
LensFactors Lens(int typeByte)
{
    if (typeByte == 25)
        return {40.0, 30.0, 0.4444444444444444, 0.3333333333333333};
    return {46.1, 34.6, 0.5111111111111111, 0.375};
}

bool ViewFinite(const DomeProjection& view)
{
    return std::isfinite(view.pan) && std::isfinite(view.tilt);
}

}   // namespace veskmasks_detail

// The view's own direction falls on the picture's centre, and offsets from there grow with the
// zoom. For type 25 and a width of 800 at zoom 1, u = 0.4444 gives 800 * 0.4444 * 0.25 * 180 / 40
// = 400 pixels, the right edge.
bool DirectionToPixel(const DomeProjection& view, double pan, double tilt, VideoPoint& out)
{
    if (!ViewFinite(view) || !std::isfinite(pan) || !std::isfinite(tilt))
        return false;
    const double rad = double(GetPi()) / 180.0;
    double u, v;
    StereographicForward(pan * rad, tilt * rad, view.pan * rad, view.tilt * rad, u, v);
    const LensFactors lens = Lens(view.typeByte);
    const double zoom = UsableZoom(view.zoom);
    const int w = view.picture.Width();
    const int h = view.picture.Height();
    const int cx = (view.picture.left + view.picture.right) / 2;
    const int cy = (view.picture.top + view.picture.bottom) / 2;
    const double x = cx + w * u * 0.25 * 180 / lens.fh * zoom;
    const double y = cy + h * v * 0.25 * 180 / lens.fv * zoom;
    VideoPoint p;
    // Directions nearly opposite the view run off toward infinity in this projection; they end
    // here, with out unchanged.
    if (!RoundToInt(x, p.x) || !RoundToInt(y, p.y))
        return false;
    out = p;
    return true;
}

bool PixelToDirection(const DomeProjection& view, int x, int y, double& pan, double& tilt)
{
    const int halfW = view.picture.Width() / 2;
    const int halfH = view.picture.Height() / 2;
    if (halfW <= 0 || halfH <= 0 || !ViewFinite(view))
        return false;
    // Offsets are in percent of the half picture, so the edges lie near -100 and 100 and the
    // factors in Lens apply to any picture size.
    const double px = (double(x) - view.picture.left - halfW) * 100 / halfW;
    const double py = (double(y) - view.picture.top - halfH) * 100 / halfH;
    const LensFactors lens = Lens(view.typeByte);
    const double zoom = UsableZoom(view.zoom);
    const double u = px * lens.kh / 100 / zoom;
    const double v = py * lens.kv / 100 / zoom;
    double lonDeg = view.pan;
    double latDeg = view.tilt;
    // At the centre the distance is zero, and the standard inverse formula divides by it, so very
    // small offsets take the view's direction directly.
    if (std::fabs(u) >= 0.0001 || std::fabs(v) >= 0.0001) {
        const double rad = double(GetPi()) / 180.0;
        double lon, lat;
        StereographicInverse(u, v, view.pan * rad, view.tilt * rad, lon, lat);
        lonDeg = lon / rad;
        latDeg = lat / rad;
    }
    if (!std::isfinite(lonDeg) || !std::isfinite(latDeg))
        return false;
    pan = MaskPositiveMod360(lonDeg);
    tilt = std::clamp(latDeg, -90.0, 90.0);
    return true;
}

bool DomeTiltPaintable(double tilt)
{
    return std::isfinite(tilt) && tilt < DomeMaskMap::kTiltLimit && tilt > -DomeMaskMap::kTiltLimit;
}

// Finds the range of pans and tilts in view from eight probe pixels, draws the masked cells of
// that range as polygons, then gives the drawn pixels the overlay colour. If any probe cannot be
// mapped, no overlay is built.
QImage BuildDomeMaskOverlay(const DomeMaskMap& map, const DomeProjection& view)
{
    const VideoRect& r = view.picture;
    if (!DomeTiltPaintable(view.tilt) || r.Width() < 2 || r.Height() < 2 || !ViewFinite(view))
        return QImage();
    // The view's directions from the corners and edge midpoints, with the pans shifted so
    // the box does not break at 0/360.
    const double shift = 180.0 - view.pan;
    const int midX = (r.left + r.right) / 2;
    const int midY = (r.top + r.bottom) / 2;
    const VideoPoint probes[8] = {{r.left, r.top},  {midX, r.top},      {r.right, r.top}, {r.right, midY},
                                  {r.right, r.bottom}, {midX, r.bottom}, {r.left, r.bottom}, {r.left, midY}};
    double left = std::numeric_limits<double>::max(), right = std::numeric_limits<double>::lowest();
    double top = left, bottom = right;
    for (const VideoPoint& p : probes) {
        double pan, tilt;
        if (!PixelToDirection(view, p.x, p.y, pan, tilt))
            return QImage();
        // The shift puts the view's pan at 180, far from the break. With the view at pan 5, edges
        // at 345 and 25 become 160 and 200, and undoing the shift gives -15 and 25, a range that
        // can be looped over.
        const double shifted = MaskPositiveMod360(pan + shift);
        left = std::min(left, shifted);
        right = std::max(right, shifted);
        top = std::min(top, tilt);
        bottom = std::max(bottom, tilt);
    }
    // Two degrees are added on each side so that cells partly in view, or bulging past the probes,
    // are drawn too. Pans may be negative or above 359 here and are wrapped in the loop; tilts are
    // clamped because rows do not wrap.
    const int boxLeft = static_cast<int>(std::floor(left - shift)) - 2;
    const int boxRight = static_cast<int>(std::ceil(right - shift)) + 2;
    const int boxTop = std::max(static_cast<int>(std::floor(top)) - 2, -DomeMaskMap::kTiltLimit);
    const int boxBottom = std::min(static_cast<int>(std::ceil(bottom)) + 2, DomeMaskMap::kTiltLimit);

    QImage image(r.Width(), r.Height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    {
        // This block ends the painter before the pixels are rewritten through scanLine below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        // The cells are drawn opaque, so neighbours that share or overlap edge pixels do not add
        // up to a darker seam. The colour is only a marker that the last loop replaces.
        painter.setBrush(QColor(0xFF, 0x40, 0x40));
        // DirectionToPixel answers in window coordinates, while the image starts at the picture's
        // corner.
        painter.translate(-r.left, -r.top);
        for (int tilt = boxTop; tilt <= boxBottom; ++tilt) {
            for (int pan = boxLeft; pan <= boxRight; ++pan) {
                const int column = static_cast<int>(MaskPositiveMod360(pan));
                if (!map.At(column, tilt))
                    continue;
                const double corners[4][2] = {
                    {double(pan), double(tilt)}, {double(pan + 1), double(tilt)},
                    {double(pan + 1), double(tilt + 1)}, {double(pan), double(tilt + 1)}};
                QPolygon quad;
                bool projected = true;
                for (const auto& c : corners) {
                    VideoPoint p;
                    // After one corner fails the others are skipped and the cell is not drawn, so
                    // the unset points in the quad never matter.
                    projected = projected && DirectionToPixel(view, c[0], c[1], p);
                    quad << QPoint(p.x, p.y);
                }
                if (projected)
                    painter.drawPolygon(quad);
            }
        }
    }
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = line[x] != 0 ? kMaskDisabledColor : 0;
    }
    return image;
}

// --- pad ------------------------------------------------------------------------------

std::optional<PadMove> PadButtonMove(int code, double pan, double tilt, double zoom)
{
    // Codes 1 to 8 run clockwise from up. Left adds 350 instead of taking 10 away, which is the
    // same turn: pan 5 gives 355, and right from 355 gives 5. Up lowers the tilt, which is held
    // between 0 and 89, so down from 85 stops at 89.
    const double right = MaskPositiveMod360(pan + 10);
    const double left = MaskPositiveMod360(pan + 350);
    const double up = std::max(0.0, tilt - 10);
    const double down = std::min(89.0, tilt + 10);
    switch (code) {
    case 1: return PadMove{pan, up, 0};
    case 2: return PadMove{right, up, 0};
    case 3: return PadMove{right, tilt, 0};
    case 4: return PadMove{right, down, 0};
    case 5: return PadMove{pan, down, 0};
    case 6: return PadMove{left, down, 0};
    case 7: return PadMove{left, tilt, 0};
    case 8: return PadMove{left, up, 0};
    // Pan and tilt stay as they are. Zoom 6 becomes 5, and 1.1 becomes 1 rather than 0.92.
    case 12: return PadMove{pan, tilt, std::max(1.0, UsableZoom(zoom) / 1.2)};
    default: return std::nullopt;
    }
}

std::string FormatPadMoveText(const std::string& device, const PadMove& move, const std::string& hash)
{
    return "pvesk\n" + device + "\n" + FormatFixed(move.pan, 2) + ":" + FormatFixed(move.tilt, 2) + ":" +
           FormatFixed(move.zoom, 1) + "\n" + hash + "\r";
}

std::string FormatPositionRequestText(const std::string& device, const std::string& hash)
{
    return "rcvesk\n" + device + "\nrc\n" + hash + "\r";
}
