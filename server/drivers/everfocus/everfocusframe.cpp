/*
 * Builds the three EverFocus frame sizes and converts client numbers into the values they carry.
 * Each builder takes the same path: Head writes the class, command and address, the builder places
 * its data bytes, and Seal adds the checksum last. The conversions stand apart from the builders
 * and keep no state; they bound their input before narrowing it, and the position ones return
 * nothing when there is no usable number.
 */
#include "server/drivers/everfocus/everfocusframe.h"

#include <algorithm>
#include <cmath>

#include "server/devices/meantvalue.h"
#include "server/drivers/zoom/zoomcurves.h"

namespace everfocus_frame {

constexpr int kTenthsPerTurn = 3600;
constexpr int kMaxTiltTenths = 900;
constexpr float kMaxZoomFactor = 30.0f;
constexpr int kCentreMaxH = 260;
constexpr int kCentreMaxV = 220;
// Bit 13, the top bit of a two-group field. The largest offset is 260, so setting the flag never
// disturbs the offset.
constexpr int kCentreFlag = 0x2000;

// Class, command and the two address bytes.
template <std::size_t N>
std::array<BYTE, N> Head(int address, BYTE frameClass, BYTE command)
{
    std::array<BYTE, N> frame{};
    const auto a = static_cast<BYTE>(address & 0xFF);
    frame[0] = frameClass;
    frame[1] = command;
    // The address is split so that both bytes stay small: 200 becomes 6 and 8, since 6 * 32 + 8 =
    // 200.
    frame[2] = static_cast<BYTE>(a >> 5);
    frame[3] = static_cast<BYTE>(a & 0x1F);
    return frame;
}

// Must run after the data bytes are in place, because a byte changed later would no longer match
// the sum.
template <std::size_t N>
void Seal(std::array<BYTE, N>& frame)
{
    frame[N - 1] = EverFocusChecksum(frame.data(), N - 1);
}

}   // namespace everfocus_frame

BYTE EverFocusChecksum(const BYTE* bytes, std::size_t count)
{
    // For FA 01 00 01 77 00 the sum is 371, and its low 7 bits are 115 (0x73).
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<BYTE>(sum & 0x7F);
}

EverFocusFrame7 BuildEverFocusFrame7(int address, BYTE frameClass, BYTE command, BYTE data)
{
    auto frame = everfocus_frame::Head<7>(address, frameClass, command);
    frame[4] = data;
    frame[5] = 0x00;
    everfocus_frame::Seal(frame);
    return frame;
}

EverFocusFrame8 BuildEverFocusFrame8(int address, BYTE frameClass, BYTE command, BYTE data1, BYTE data2)
{
    auto frame = everfocus_frame::Head<8>(address, frameClass, command);
    frame[4] = data1;
    frame[5] = 0x00;
    // The second data byte goes to index 6, because index 5 stays 0 in all three layouts.
    frame[6] = data2;
    everfocus_frame::Seal(frame);
    return frame;
}

EverFocusFrame10 BuildEverFocusFrame10(int address, BYTE frameClass, BYTE command, BYTE data1, BYTE data2,
                                       BYTE data3, BYTE data4)
{
    auto frame = everfocus_frame::Head<10>(address, frameClass, command);
    frame[4] = data1;
    frame[5] = 0x00;
    frame[6] = data2;
    frame[7] = data3;
    frame[8] = data4;
    everfocus_frame::Seal(frame);
    return frame;
}

BYTE ScaleEverFocusSpeed(int speed)
{
    // Clamping first keeps the product small enough for an int. Multiplying before dividing keeps
    // the precision: 50 * 239 / 100 is 119, while 50 / 100 would already be 0.
    return static_cast<BYTE>(std::clamp(speed, 0, 100) * kEverFocusMaxSpeed / 100);
}

BYTE EverFocusNumber(int n)
{
    // Unsigned, so the largest int wraps like every other number.
    return static_cast<BYTE>((static_cast<unsigned>(n) + 1u) & 0xFFu);
}

std::optional<int> EverFocusPanTenths(float degrees)
{
    if (!std::isfinite(degrees))
        return std::nullopt;
    // Whole turns first, so the tenths always fit an int; then truncate as the camera
    // counts, what the client meant (0.7 is 7 tenths), and bring a negative remainder into
    // the turn.
    const double turn = std::fmod(MeantValue(degrees), 360.0);
    // The remainder also folds a value that snaps up to a full 3600 back to 0. fmod keeps the
    // sign, so -10 degrees arrives as -100 and becomes 3500 below.
    int tenths = static_cast<int>(SnapWhole(turn * 10.0)) % everfocus_frame::kTenthsPerTurn;
    if (tenths < 0)
        tenths += everfocus_frame::kTenthsPerTurn;
    return tenths;
}

std::optional<int> EverFocusTiltTenths(float degrees)
{
    if (!std::isfinite(degrees))
        return std::nullopt;
    // Clamped while still a double, so a huge angle cannot overflow the cast to int.
    const double tenths =
        std::clamp(ScaleMeant(degrees, 10.0), 0.0, static_cast<double>(everfocus_frame::kMaxTiltTenths));
    return static_cast<int>(tenths);
}

std::optional<int> EverFocusZoomUnits(float factor)
{
    // Written as a negated comparison so that NaN, which compares false with everything, is turned
    // away too.
    if (!(factor > 0.0f))
        return std::nullopt;
    const double f = std::min(MeantValue(factor), static_cast<double>(everfocus_frame::kMaxZoomFactor));
    const double units = SnapWhole(FactorToUnitsClamped(ZoomCurve::EverFocus, f));
    // Keeps a negative unit count out of the frame, where its bits would be read as a large
    // position.
    return std::max(0, static_cast<int>(units));
}

EverFocusCentre EverFocusCentreOffsets(int x, int y)
{
    using namespace everfocus_frame;
    x = std::clamp(x, 0, 100);
    y = std::clamp(y, 0, 100);
    EverFocusCentre c;
    // The centre column counts as right, with offset 0 and no flag, while the centre row below
    // does get the flag. At the edges, x = 0 gives 260 with the flag and x = 100 gives 260 without
    // it.
    c.horizontal = x >= 50 ? (x - 50) * kCentreMaxH / 50 : ((50 - x) * kCentreMaxH / 50) | kCentreFlag;
    c.vertical = y >= 50 ? ((y - 50) * kCentreMaxV / 50) | kCentreFlag : (50 - y) * kCentreMaxV / 50;
    return c;
}
