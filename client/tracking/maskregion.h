#pragma once
// CMaskRegion: the part of a monitoring camera's picture that its mask leaves open, as a
// value over the 400 x 300 mask grid for one frame size.
//
// Grid cell n lies in column n mod 400 and in row n div 400 counted from the bottom of
// the picture; a run {start, length} covers length cells from start, going on at column
// 0 of the row above.
//
// Rounding rule: cell column c covers the pixel columns from floor(c × width / 400) up to,
// not including, floor((c + 1) × width / 400); cell row r counted from the top covers the
// pixel rows from floor(r × height / 300) to floor((r + 1) × height / 300). A pixel thus
// belongs to exactly one cell, and at sizes under 400 x 300 some cells cover no pixel.
//
// A pixel rectangle {left, top, right, bottom} (right and bottom excluded) touches the
// region when one of its pixels lies inside the frame and in an open cell. The test costs
// one look per grid row the rectangle spans (running counts of masked cells per row).

#include <cstdint>
#include <vector>

#include "client/settings/settingsmodel.h"

class CMaskRegion {
public:
    static constexpr int kColumns = 400;
    static constexpr int kRows = 300;

    CMaskRegion() = default;
    // Masks the cells of the runs (a run outside the grid is cut to it).
    CMaskRegion(const std::vector<SMaskRun>& runs, int width, int height);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Empty() const { return m_sum.empty(); }

    // The same cells for another frame size (the cells do not depend on it).
    void SetFrameSize(int width, int height)
    {
        m_width = width > 0 ? width : 0;
        m_height = height > 0 ? height : 0;
    }

    // Masks every cell that the other region masks too (the intersection of the open parts).
    void IntersectWith(const CMaskRegion& other);

    // Whether a pixel rectangle has a pixel in the open part of the frame.
    bool Touches(int left, int top, int right, int bottom) const;
    // Whether a cell (column, row counted from the top) is masked.
    bool CellMasked(int column, int rowFromTop) const;

    // The grid rectangles of one run, as the region is made of them: {column, row from the
    // top, width} per row the run touches.
    struct SRowSpan {
        int column;
        int rowFromTop;
        int width;
    };
    static void RunSpans(const SMaskRun& run, std::vector<SRowSpan>& out);

private:
    void Mask(int column, int rowFromTop);
    void Sum();
    int MaskedIn(int c0, int r0, int c1, int r1) const;   // cells [c0, c1) x [r0, r1)
    int CellOfColumn(int x) const;
    int CellOfRow(int y) const;

    int m_width = 0;
    int m_height = 0;
    // Per row from the top, kColumns + 1 running counts: masked cells left of each column.
    std::vector<std::uint16_t> m_sum;
};
