// A camera's picture part as the reader decodes it for its windows: the first two bytes
// give the window's picture rectangle in steps of 8 pixels, the rest is the part. Frames
// that declare more than the budget must be refused from the header; a decoded picture
// has the size the chosen scale gives.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/video/jpegpicture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int targetWidth = data[0] * 8;
    const int targetHeight = data[1] * 8;
    const std::vector<BYTE> bytes(data + 2, data + size);
    static JpegDecoder decoder;
    int frameWidth = 0;
    int frameHeight = 0;
    const bool sized = decoder.ReadSize(bytes, frameWidth, frameHeight);
    SharedPicture picture;
    const PictureResult result = decoder.Decode(bytes, targetWidth, targetHeight, kDefaultPixelBudget, picture);
    if (result == PictureResult::Decoded) {
        if (!sized || !WithinPixelBudget(frameWidth, frameHeight, kDefaultPixelBudget) || !picture)
            __builtin_trap();
        const JpegScale scale = targetWidth > 0 ? ChooseJpegScale(frameWidth, frameHeight, targetWidth, targetHeight)
                                                : JpegScale{};
        if (picture->width != ScaledSide(frameWidth, scale) || picture->height != ScaledSide(frameHeight, scale) ||
            picture->pixels.size() != static_cast<std::size_t>(picture->stride) * picture->height)
            __builtin_trap();
    } else if (picture || (sized && result == PictureResult::NotJpeg)) {
        __builtin_trap();
    }
    return 0;
}
