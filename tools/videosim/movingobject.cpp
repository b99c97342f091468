/*
 * Computes the object's rectangle from the step number alone, so equal steps give equal
 * rectangles.
 */
#include "tools/videosim/movingobject.h"

#include <algorithm>
#include <cstdint>

std::vector<VideoSimRect> SMovingObject::Step(int step) const
{
    const int track = std::max(1, width - objectWidth);
    // With width 640 and objectWidth 40, track is 600; step 100 at 8 pixels has travelled 800, so
    // x is 400 on the way back.
    const std::int64_t travelled = std::int64_t(std::max(step, 0)) * std::max(pixelsPerStep, 1) % (2 * std::int64_t(track));
    // There and back: 0 .. track, then track .. 0.
    const int x = static_cast<int>(travelled <= track ? travelled : 2 * std::int64_t(track) - travelled);
    const int y = std::max(0, height * 2 / 5 - objectHeight / 2);
    return {VideoSimRect{x, y, objectWidth, objectHeight}};
}
