#pragma once
// The scene of videosim: one object that crosses a monitoring camera's picture from side
// to side and back, a little above the middle, so a calibrated dome has something to
// follow. Step n of a connection gives its rectangle in pixels.

#include <vector>

#include "client/video/tests/videosim.h"

struct SMovingObject {
    int width = 640;        // the picture
    int height = 480;
    int objectWidth = 40;
    int objectHeight = 30;
    int pixelsPerStep = 8;

    std::vector<VideoSimRect> Step(int step) const;
};
