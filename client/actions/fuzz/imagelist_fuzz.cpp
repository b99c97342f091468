// Arbitrary bytes as stored icon data through the image-list stream reader; what it reads
// is written again and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/ui/imageliststream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto icons = ReadImageListStream(std::span<const std::uint8_t>(data, size));
    if (!icons || icons->empty())
        return 0;
    // Pixels the writer would mask read back as 0; the rest are kept as read.
    std::vector<SListIcon> normal = *icons;
    for (SListIcon& icon : normal)
        for (std::uint32_t& pixel : icon.pixels)
            if ((pixel >> 24) == 0)
                pixel = 0;
    const auto again = ReadImageListStream(WriteImageListStream(normal));
    if (!again || again->size() != normal.size())
        std::abort();
    for (std::size_t i = 0; i < normal.size(); ++i)
        if ((*again)[i].pixels != normal[i].pixels)
            std::abort();
    return 0;
}
