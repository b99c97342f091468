#pragma once
// Camera pictures decoded for display: the pixel budget a frame must keep, the scale a
// frame is decoded at for the windows that show it, and the decode itself. No Qt.
//
// A frame's header declares its size, and the decoder sizes its buffers by that alone
// (progressive frames keep a coefficient buffer of the whole frame whatever the scale), so
// a few hostile bytes can declare 16384 x 16384 and cost hundreds of MiB and seconds of
// CPU. A frame above the budget is therefore refused from its header, before anything of
// its size is allocated.
//
// Threads: any; a JpegDecoder belongs to one thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/wintypes.h"

// 16 Mpx: a 4096 x 4096 frame; every camera the host system serves stays below it.
inline constexpr std::uint32_t kDefaultPixelBudget = 16u * 1024u * 1024u;
// Above this per side no frame is decoded whatever the budget says.
inline constexpr int kMaxDecodeSide = 16384;

// The machine's pixel budget: the REG_DWORD "MaxVideoPixels" of
// HKEY_LOCAL_MACHINE\Software\Quorvel\Veyra\Client, kDefaultPixelBudget when it is missing,
// not a DWORD or 0. Read once by each camera manager.
std::uint32_t ReadPixelBudget();

// A decoded frame: RGB, 3 bytes a pixel, rows of `stride` bytes. frameWidth x frameHeight
// is the size the frame declares (what the stream's coordinates refer to); width x height
// the size it was decoded at.
struct SDecodedPicture {
    int frameWidth = 0;
    int frameHeight = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<BYTE> pixels;
};
using SharedPicture = std::shared_ptr<const SDecodedPicture>;

enum class PictureResult {
    Decoded,
    NotJpeg,        // no JPEG header, or one without a size
    OverBudget,     // the declared size is above the budget or the side limit
    Failed,         // the decode itself failed
};

// The decoder's scale num/denom (at most 1/1) for a frame of frameWidth x frameHeight that
// is to cover a picture rectangle of at least targetWidth x targetHeight: the smallest of
// the decoder's factors whose scaled size still covers both; 1/1 when none below it does.
// A target without area takes the smallest factor.
struct JpegScale {
    int num = 1;
    int denom = 1;
    bool operator==(const JpegScale&) const = default;
};
JpegScale ChooseJpegScale(int frameWidth, int frameHeight, int targetWidth, int targetHeight);
// The size a dimension has at that scale (rounded up, as the decoder does).
int ScaledSide(int side, const JpegScale& scale);

class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // The frame size the header declares; false when the bytes carry no JPEG header.
    bool ReadSize(const std::vector<BYTE>& bytes, int& width, int& height);

    // Decodes the frame scaled so that its picture covers targetWidth x targetHeight
    // (ChooseJpegScale); targetWidth 0 decodes at full size. A frame whose tail is damaged
    // keeps what was decoded, as a viewer shows it; one whose header or start is broken
    // gives nothing. `out` is set only on Decoded.
    PictureResult Decode(const std::vector<BYTE>& bytes, int targetWidth, int targetHeight, std::uint32_t pixelBudget,
                         SharedPicture& out);

private:
    void Renew();

    void* m_handle;
};

// The budget check alone, for a declared size.
bool WithinPixelBudget(int width, int height, std::uint32_t pixelBudget);
