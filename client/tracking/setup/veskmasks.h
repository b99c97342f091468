#pragma once
// The two tracking masks as the editors paint them, without widgets:
//
// CameraMaskGrid  a monitoring camera's 400 x 300 grid (0 detection, 1 no detection,
//                 2 low priority), stored bottom row first as run lists over 0..119999;
// DomeMaskMap     a speed dome's 360 x 180 map of whole degrees (pan 0..359, tilt
//                 -90..89), stored as rectangles in 1/100 degree;
// DomeProjection  a direction (pan, tilt) to a pixel of the dome's fitted picture and
//                 back, for the dome's reported position and zoom;
// PadButtonMove   the move a pad button asks of the dome in the mask editor.
//
// Every routine takes any input: points, rectangles and runs from files or the network
// are clipped to the grid or skipped, non-finite angles give "not mappable".
//
// Threads: any; the editors guard their grids with their windows' locks.

#include <QImage>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/settings/settingsmodel.h"
#include "client/video/camerautil.h"

class CameraMaskGrid {
public:
    static constexpr int kColumns = 400;
    static constexpr int kRows = 300;
    static constexpr int kCells = kColumns * kRows;

    CameraMaskGrid();

    // Storage index of cell (x, y): the bottom row comes first.
    static int Index(int x, int y) { return (kRows - 1 - y) * kColumns + x; }
    std::uint8_t At(int x, int y) const { return m_cells[std::size_t(Index(x, y))]; }
    const std::vector<std::uint8_t>& Cells() const { return m_cells; }

    void Fill(std::uint8_t value);
    // Clears the grid, then the runs of detection set 1 and those of lowPriority set 2.
    // Runs outside the grid or empty are skipped.
    void Load(const std::vector<SMaskRun>& detection, const std::vector<SMaskRun>& lowPriority);
    // Each maximal run of equal non-zero cells, in index order, into the list of its value.
    void Save(std::vector<SMaskRun>& detection, std::vector<SMaskRun>& lowPriority) const;

    // Every cell between a and b, both inclusive, clamped to the grid. True when a cell changed.
    bool PaintRect(VideoPoint a, VideoPoint b, std::uint8_t value);
    // The square x - s/2 .. x + s/2, y - s/2 .. y + s/2 (s/2 rounded down), clipped.
    bool PaintBrush(VideoPoint centre, int size, std::uint8_t value);
    // Motion rectangles in picture pixels of an imageWidth x imageHeight picture: columns
    // left * 400 / W up to right * 400 / W, rows likewise (ends exclusive), clipped to the
    // grid; empty and inverted rectangles paint nothing, and so does a picture whose size
    // is not known (a side under 2).
    bool PaintMotionRects(const std::vector<VideoRect>& rects, int imageWidth, int imageHeight, std::uint8_t value);

private:
    std::vector<std::uint8_t> m_cells;
};

// What the camera mask overlay shows beside the grid: a dragged rectangle or the brush.
struct CameraMaskPreview {
    enum Kind { kNone, kRect, kBrush };
    Kind kind = kNone;
    VideoPoint a;   // rectangle anchor, or the brush centre
    VideoPoint b;   // rectangle's current corner
    int size = 1;
    std::uint8_t value = 1;
};

// Premultiplied ARGB colours of the overlays.
inline constexpr QRgb kMaskDisabledColor = 0x60600000;      // value 1
inline constexpr QRgb kMaskLowPriorityColor = 0x60000060;   // value 2
inline constexpr QRgb kMaskBrushBorderColor = 0x7F000000;
QRgb CameraMaskColor(std::uint8_t value);   // transparent for 0

// The 400 x 300 overlay (Format_ARGB32_Premultiplied) of the grid and the preview.
void BuildCameraMaskOverlay(const CameraMaskGrid& grid, const CameraMaskPreview& preview, QImage& out);

class DomeMaskMap {
public:
    static constexpr int kColumns = SControlledCamera::kMaskColumns;   // pan 0..359
    static constexpr int kRows = SControlledCamera::kMaskRows;         // tilt -90..89
    static constexpr int kTiltLimit = 88;                              // painted tilts -88..88

    DomeMaskMap();

    static int Index(int pan, int tilt) { return (tilt + 90) * kColumns + pan; }
    std::uint8_t At(int pan, int tilt) const { return m_cells[std::size_t(Index(pan, tilt))]; }
    const std::vector<std::uint8_t>& Cells() const { return m_cells; }

    void Fill(std::uint8_t value);
    // Clears the map, then each rectangle sets rows top/100 .. bottom/100 (exclusive) of
    // tilts -88..88 and columns left/100 .. right/100 of pans 0..359.
    void Load(const std::vector<SMaskRect>& rects);
    // Greedy rectangles: the first masked cell, extended right along its row, then down
    // while the whole pan span is masked; 1/100 degree, right and bottom exclusive.
    std::vector<SMaskRect> Save() const;
    // The square pan - s/2 .. pan + (s+1)/2 - 1, tilt likewise; each cell's pan clamped to
    // 0..359 and tilt to -88..88. True when a cell changed.
    bool PaintBrush(int pan, int tilt, int size, std::uint8_t value);

private:
    std::vector<std::uint8_t> m_cells;
};

// Non-negative remainder of a division by 360 (0 for non-finite values).
double MaskPositiveMod360(double value);

// The dome's view as the mask editor projects it.
struct DomeProjection {
    double pan = 0;
    double tilt = 0;
    double zoom = 1;        // 0 or less (or non-finite) counts 1
    int typeByte = 0;       // the device's type word >> 8; 25: the narrower lens
    VideoRect picture;      // the fitted picture rectangle in the window
};

// Direction to pixel; false when the projection is not finite or absurdly far off.
bool DirectionToPixel(const DomeProjection& view, double pan, double tilt, VideoPoint& out);
// Pixel to direction: pan in 0..360, tilt in -90..90. False for pictures under 2 pixels
// on a side and for non-finite results.
bool PixelToDirection(const DomeProjection& view, int x, int y, double& pan, double& tilt);
// Whether the dome's tilt allows painting (and an overlay): strictly inside -88..88.
bool DomeTiltPaintable(double tilt);

// The overlay of the masked cells that the picture can show, picture-sized
// (Format_ARGB32_Premultiplied, 0x60600000 where a cell's quadrilateral lies, clear
// elsewhere); a null image when the tilt forbids painting or the picture is too small.
QImage BuildDomeMaskOverlay(const DomeMaskMap& map, const DomeProjection& view);

// The pad buttons' moves: the direction buttons turn by 10 degrees with zoom field 0, the
// zoom-out button divides the zoom by 1.2 down to 1. Nothing for other codes.
struct PadMove {
    double pan = 0;
    double tilt = 0;
    double zoom = 0;
};
std::optional<PadMove> PadButtonMove(int code, double pan, double tilt, double zoom);
// "pvesk\n<device>\n<pan .2>:<tilt .2>:<zoom .1>\n<hash>\r", numbers locale-free.
std::string FormatPadMoveText(const std::string& device, const PadMove& move, const std::string& hash);
// "rcvesk\n<device>\nrc\n<hash>\r": asks the dome's position.
std::string FormatPositionRequestText(const std::string& device, const std::string& hash);
