/*
 * Turns a JPEG frame into an RGB picture, reduced where possible to about the size its viewer
 * needs, using TurboJPEG. Decode reads the header, checks the declared size against the budget and
 * picks a scale before it allocates pixels or decompresses. ReadSize and Decode work on the same
 * handle and replace it after a failure, so one decoder must not serve two threads at once.
 */
#include "client/video/jpegpicture.h"

#include <turbojpeg.h>

#include <new>

#include "client/registrykey.h"

namespace {

constexpr char16_t kClientKey[] = u"Software\\Quorvel\\Veyra\\Client";
constexpr char16_t kPixelBudgetValue[] = u"MaxVideoPixels";

// A progressive frame of thousands of tiny scans costs minutes of CPU for a few KiB; no
// camera writes more than a handful, and the decoder stops at 500.
constexpr int kDecodeFlags = TJFLAG_FASTDCT | TJFLAG_LIMITSCANS;

}   // namespace

// A missing key, a missing value and a stored 0 all give the default; a budget of 0 would refuse
// every frame.
std::uint32_t ReadPixelBudget()
{
    CRegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, kClientKey, false, KEY_READ))
        return kDefaultPixelBudget;
    DWORD value = 0;
    if (!key.QueryDWORD(kPixelBudgetValue, value) || value == 0)
        return kDefaultPixelBudget;
    return value;
}

bool WithinPixelBudget(int width, int height, std::uint32_t pixelBudget)
{
    if (width <= 0 || height <= 0 || width > kMaxDecodeSide || height > kMaxDecodeSide)
        return false;
    // The product is taken in 64 bits so that it cannot wrap below the budget; a frame exactly on
    // the budget passes.
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= pixelBudget;
}

// Rounds up as TurboJPEG does, because the pixel buffer is sized from this result: 1081 at 3/8
// gives (3243 + 7) / 8 = 406.
int ScaledSide(int side, const JpegScale& scale)
{
    return static_cast<int>((static_cast<std::int64_t>(side) * scale.num + scale.denom - 1) / scale.denom);
}

// Finds the smallest factor that still covers the target on both sides. For 1920x1080 and a target
// of 600x400, 3/8 gives 720x405 and fits, while 1/4 gives 480x270 and is skipped.
JpegScale ChooseJpegScale(int frameWidth, int frameHeight, int targetWidth, int targetHeight)
{
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    JpegScale best;
    if (!factors || frameWidth <= 0 || frameHeight <= 0)
        return best;
    for (int i = 0; i < count; ++i) {
        const JpegScale scale{factors[i].num, factors[i].denom};
        // Never above full size: the window scales up itself.
        if (scale.num <= 0 || scale.denom <= 0 || scale.num > scale.denom)
            continue;
        if (ScaledSide(frameWidth, scale) < targetWidth || ScaledSide(frameHeight, scale) < targetHeight)
            continue;
        // Cross-multiplying compares the fractions without rounding: 3/8 replaces 1/2 because 3 *
        // 2 < 1 * 8.
        if (static_cast<std::int64_t>(scale.num) * best.denom < static_cast<std::int64_t>(best.num) * scale.denom)
            best = scale;
    }
    return best;
}

JpegDecoder::JpegDecoder() : m_handle(tjInitDecompress()) {}

JpegDecoder::~JpegDecoder()
{
    if (m_handle)
        tjDestroy(static_cast<tjhandle>(m_handle));
}

// Width and height are meaningful only when this returns true.
bool JpegDecoder::ReadSize(const std::vector<BYTE>& bytes, int& width, int& height)
{
    if (!m_handle || bytes.empty())
        return false;
    int subsamp = 0;
    int colorspace = 0;
    width = 0;
    height = 0;
    const bool read = tjDecompressHeader3(static_cast<tjhandle>(m_handle), bytes.data(),
                                          static_cast<unsigned long>(bytes.size()), &width, &height, &subsamp,
                                          &colorspace) == 0 &&
                      width > 0 && height > 0;
    if (!read)
        Renew();
    return read;
}

// A decompressor that failed part-way can keep what it read of that stream, so the next
// frame's header could come back with the failed one's size: a failure gets a fresh one.
void JpegDecoder::Renew()
{
    if (m_handle)
        tjDestroy(static_cast<tjhandle>(m_handle));
    // If this yields null, ReadSize returns false from then on and Decode answers NotJpeg.
    m_handle = tjInitDecompress();
}

PictureResult JpegDecoder::Decode(const std::vector<BYTE>& bytes, int targetWidth, int targetHeight,
                                  std::uint32_t pixelBudget, SharedPicture& out)
{
    int frameWidth = 0;
    int frameHeight = 0;
    if (!ReadSize(bytes, frameWidth, frameHeight))
        return PictureResult::NotJpeg;
    if (!WithinPixelBudget(frameWidth, frameHeight, pixelBudget))
        return PictureResult::OverBudget;
    // A target width of 0 or less skips the search and keeps the default scale.
    const JpegScale scale = targetWidth > 0 ? ChooseJpegScale(frameWidth, frameHeight, targetWidth, targetHeight)
                                            : JpegScale{};
    auto picture = std::make_shared<SDecodedPicture>();
    picture->frameWidth = frameWidth;
    picture->frameHeight = frameHeight;
    picture->width = ScaledSide(frameWidth, scale);
    picture->height = ScaledSide(frameHeight, scale);
    picture->stride = picture->width * 3;
    try {
        picture->pixels.resize(static_cast<std::size_t>(picture->stride) * static_cast<std::size_t>(picture->height));
    } catch (const std::bad_alloc&) {
        return PictureResult::Failed;
    }
    tjhandle tj = static_cast<tjhandle>(m_handle);
    // The decoder picks the same factor for this width and height.
    if (tjDecompress2(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), picture->pixels.data(),
                      picture->width, picture->stride, picture->height, TJPF_RGB, kDecodeFlags) != 0) {
        // The error code has to be read before Renew destroys the handle it belongs to. After a
        // mere warning the picture is still delivered, but the handle is replaced all the same.
        const bool warning = tjGetErrorCode(tj) == TJERR_WARNING;
        Renew();
        if (!warning)
            return PictureResult::Failed;
    }
    // The caller's picture is assigned only here, so every other result leaves it as it was.
    out = std::move(picture);
    return PictureResult::Decoded;
}
