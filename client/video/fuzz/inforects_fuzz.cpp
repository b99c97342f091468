// Information parts as a camera server sends them, read for motion rectangles.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/video/camerautil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    const auto rects = ParseInfoRects(xml, kMotionRectPath, 256);
    if (rects.size() > 256)
        __builtin_trap();
    return 0;
}
