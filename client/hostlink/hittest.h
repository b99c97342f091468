#pragma once
// The nine control areas over a host video window: the hit test that turns a point into
// an area and move speeds, and the shapes the cover window draws for each area.
//
// Areas carry the PTZ pad codes: 0 centre, 1 up, 2 up-right, 3 right, 4 down-right,
// 5 down, 6 down-left, 7 left, 8 up-left.
//
// Threads: any.

#include <QLine>
#include <QPoint>
#include <QPolygon>
#include <vector>

struct SHitTest {
    int area = 0;
    int panSpeed = 50;
    int tiltSpeed = 50;
};

// The area under (x, y), relative to the rectangle's origin, in a rectangle of width w and
// height h, with its speeds: 1 at the inner border of an outer cell, 40 at one twelfth of
// the size from the edge, 100 at the edge; the middle band keeps 50. The point is held to
// the rectangle first (a dragged pointer leaves it; the speeds there are the edge's), and a
// rectangle under 3 pixels in either direction has no cells: area 0, speeds 50.
SHitTest HitTestControlArea(int x, int y, int width, int height);

// The drawing of one area in a w x h window: its filled arrowhead (or, for area 0, the
// centre and radius of its circle) and its border lines.
struct SAreaShape {
    QPolygon arrow;      // four points; empty for area 0
    QPoint circleCentre; // area 0
    int radius = 0;
    std::vector<QLine> lines;
};
SAreaShape ControlAreaShape(int area, int width, int height);
