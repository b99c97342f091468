#pragma once
// Camera moniker text, camera identifiers, motion rectangles of an information part, and
// the picture geometry of video windows. No Qt, no threads.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VideoRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const VideoRect&) const = default;
};

struct VideoPoint {
    int x = 0;
    int y = 0;
    bool operator==(const VideoPoint&) const = default;
};

// The rectangle into which a picture of the source's size is drawn within bounds: aspect
// ratio kept, centred. A source without area (no decodable picture) gives an empty
// rectangle at the bounds' top left, and so do bounds without area.
VideoRect FitRect(const VideoRect& bounds, const VideoRect& source);

// Maps a client point into the 400 x 300 frame space through the picture rectangle that
// FitRect gives for an image of imageWidth x imageHeight in the client area. False, and
// the point left alone, without an image larger than 1 x 1 or without a client area.
bool MapClientToFrame(const VideoRect& client, int imageWidth, int imageHeight, VideoPoint& point);

// Host and port of the video server that a camera moniker names; the port, 0 when the text
// is no camera moniker or its address is not acceptable: the host must be a host name
// (letters, digits, '-', '.') or an IPv4 literal and the port 1..65535, so no text of the
// moniker can send the request, or the credentials in it, elsewhere.
int ParseCameraMoniker(std::string_view moniker, std::string& host);

// The camera identifier: a hash of the moniker's UTF-8 text without its network bind
// text, in lower-case hexadecimal.
std::string MakeCameraId(std::string_view moniker);

// The rectangles that the XPath selects in an information part: left = @x, top = @y,
// right = left + @width, bottom = top + @height (a missing or non-numeric attribute
// counts 0). A text that does not load gives none. At most maxRects are read.
std::vector<VideoRect> ParseInfoRects(std::string_view xml, const char* xpath, std::size_t maxRects = 4096);

inline constexpr const char* kMotionRectPath = "/properties/MotionDetector/rect";
