/*
 * Holds a grid of masked cells as running counts per row, so the masked cells between two columns
 * are the difference of two counts. The constructor writes plain marks into the same slots and Sum
 * turns them into counts once; the readers depend on that form, and IntersectWith rewrites it in
 * place. Touches clips a pixel rectangle to the frame, maps its edges to cells and compares
 * counts, or goes pixel by pixel when the frame is smaller than the grid.
 */
#include "client/tracking/maskregion.h"

#include <algorithm>

CMaskRegion::CMaskRegion(const std::vector<SMaskRun>& runs, int width, int height)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)), m_sum(std::size_t(kColumns + 1) * kRows, 0)
{
    // Cells are first marked in the counts' slots (slot c + 1 for column c), then summed.
    constexpr std::int64_t cells = std::int64_t(kColumns) * kRows;
    for (const SMaskRun& run : runs) {
        std::int64_t start = run.start;
        // Adding in 64 bits keeps a large start plus length from wrapping before the clamp. A
        // negative length leaves end no higher than start, so nothing is marked.
        std::int64_t end = start + std::int64_t(run.length);
        start = std::clamp<std::int64_t>(start, 0, cells);
        end = std::clamp<std::int64_t>(end, 0, cells);
        for (std::int64_t n = start; n < end; ++n) {
            const int column = int(n % kColumns);
            // Runs count rows from the bottom, storage from the top: cell 401 is column 1 of row
            // 298.
            const int rowFromTop = kRows - 1 - int(n / kColumns);
            Mask(column, rowFromTop);
        }
    }
    Sum();
}

void CMaskRegion::Mask(int column, int rowFromTop)
{
    m_sum[std::size_t(rowFromTop) * (kColumns + 1) + std::size_t(column) + 1] = 1;
}

void CMaskRegion::RunSpans(const SMaskRun& run, std::vector<SRowSpan>& out)
{
    if (run.length <= 0 || run.start < 0)
        return;
    int left = run.start % kColumns;
    int row = run.start / kColumns;
    std::int64_t remaining = run.length;
    while (remaining > 0 && row < kRows) {
        // Start 390 with length 20 gives {390, 299, 10} and then {0, 298, 10}.
        const int right = int(std::min<std::int64_t>(left + remaining, kColumns));
        out.push_back(SRowSpan{left, kRows - 1 - row, right - left});
        remaining -= right - left;
        left = 0;
        ++row;
    }
}

void CMaskRegion::Sum()
{
    // Must run once, on marks: a second pass would take each nonzero count for a masked cell. A
    // row ends at 400 at most, which fits 16 bits.
    for (int r = 0; r < kRows; ++r) {
        std::uint16_t* row = &m_sum[std::size_t(r) * (kColumns + 1)];
        row[0] = 0;
        for (int c = 1; c <= kColumns; ++c)
            row[c] = static_cast<std::uint16_t>(row[c - 1] + (row[c] ? 1 : 0));
    }
}

void CMaskRegion::IntersectWith(const CMaskRegion& other)
{
    if (other.m_sum.size() != m_sum.size() || m_sum.empty())
        return;
    for (int r = 0; r < kRows; ++r) {
        std::uint16_t* row = &m_sum[std::size_t(r) * (kColumns + 1)];
        std::uint16_t count = 0;
        // Keeps the old count of the slot just overwritten; comparing with the new row[c] would
        // misread this region's own mask.
        std::uint16_t previous = row[0];
        for (int c = 0; c < kColumns; ++c) {
            const bool masked = row[c + 1] != previous || other.CellMasked(c, r);
            previous = row[c + 1];
            count = static_cast<std::uint16_t>(count + (masked ? 1 : 0));
            row[c + 1] = count;
        }
    }
}

bool CMaskRegion::CellMasked(int column, int rowFromTop) const
{
    if (column < 0 || column >= kColumns || rowFromTop < 0 || rowFromTop >= kRows || m_sum.empty())
        return false;
    const std::uint16_t* row = &m_sum[std::size_t(rowFromTop) * (kColumns + 1)];
    return row[column + 1] != row[column];
}

int CMaskRegion::MaskedIn(int c0, int r0, int c1, int r1) const
{
    int masked = 0;
    for (int r = r0; r < r1; ++r) {
        const std::uint16_t* row = &m_sum[std::size_t(r) * (kColumns + 1)];
        masked += row[c1] - row[c0];
    }
    return masked;
}

int CMaskRegion::CellOfColumn(int x) const
{
    // The largest c with floor(c * W / 400) <= x.
    int c = int(std::int64_t(x) * kColumns / m_width);
    // The division can land a cell off because cell edges are floored. With width 300 and x = 1 it
    // gives 1, but cell 2 starts at floor(600 / 400) = 1, so c moves to 2. The width must not be
    // zero, which Touches checks first.
    while (c + 1 < kColumns && std::int64_t(c + 1) * m_width / kColumns <= x)
        ++c;
    while (c > 0 && std::int64_t(c) * m_width / kColumns > x)
        --c;
    return c;
}

int CMaskRegion::CellOfRow(int y) const
{
    int r = int(std::int64_t(y) * kRows / m_height);
    while (r + 1 < kRows && std::int64_t(r + 1) * m_height / kRows <= y)
        ++r;
    while (r > 0 && std::int64_t(r) * m_height / kRows > y)
        --r;
    return r;
}

bool CMaskRegion::Touches(int left, int top, int right, int bottom) const
{
    if (m_sum.empty() || m_width <= 0 || m_height <= 0)
        return false;
    const int x0 = std::max(left, 0);
    const int y0 = std::max(top, 0);
    const int x1 = std::min(right, m_width);
    const int y1 = std::min(bottom, m_height);
    if (x0 >= x1 || y0 >= y1)
        return false;
    const int c0 = CellOfColumn(x0);
    // x1 is excluded, so the last pixel inside is mapped and 1 added to make the cell range half
    // open too.
    const int c1 = CellOfColumn(x1 - 1) + 1;
    const int r0 = CellOfRow(y0);
    const int r1 = CellOfRow(y1 - 1) + 1;
    if (m_width >= kColumns && m_height >= kRows) {
        // Every cell covers a pixel: open when not every cell of the range is masked.
        return MaskedIn(c0, r0, c1, r1) < (c1 - c0) * (r1 - r0);
    }
    // Smaller frames: cells without pixels do not count, so look at the pixels.
    for (int y = y0; y < y1; ++y) {
        const int r = CellOfRow(y);
        for (int x = x0; x < x1; ++x)
            if (!CellMasked(CellOfColumn(x), r))
                return true;
    }
    return false;
}
