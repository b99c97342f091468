/*
 * Packs commands for both dome protocols into fixed-size frames and unpacks the answers into raw
 * position units. A builder lays out the frame with a zero last byte, then overwrites it with the
 * checksum. The readers test full-length answers with the same sum before they fill in any field.
 * The helpers between them fit speeds, angles and position units to the frame bytes.
 */
#include "server/drivers/samsung/samsungframes.h"

#include <cmath>

#include "server/devices/ptzbits.h"

namespace {

// `last` is one past the final byte summed. For A0 FF 01 50 FF FF FF FF the bytes after A0 add up
// to 54C hex, and FF - 4C gives the checksum B3.
BYTE SamsungSum(const BYTE* first, const BYTE* last)
{
    unsigned sum = 0;
    for (const BYTE* p = first; p != last; ++p)
        sum += *p;
    return static_cast<BYTE>(0xFF - (sum & 0xFF));
}

}   // namespace

SamsungFrame BuildSamsungFrame(int address, BYTE commandClass, BYTE d1, BYTE d2, BYTE d3, BYTE d4)
{
    SamsungFrame frame{0xA0, 0xFF, static_cast<BYTE>(address & 0xFF), commandClass, d1, d2, d3, d4, 0};
    frame[8] = SamsungSum(frame.data() + 1, frame.data() + 8);
    return frame;
}

SamsungTFrame BuildSamsungTFrame(int address, BYTE command1, BYTE command2, BYTE d1, BYTE d2, BYTE d3, BYTE d4)
{
    SamsungTFrame frame{0xA0, static_cast<BYTE>(address & 0xFF), 0x00, command1, command2, d1, d2, d3, d4, 0xAF, 0};
    // The range ends before index 9, so the fixed AF byte stays out of the sum.
    frame[10] = SamsungSum(frame.data() + 1, frame.data() + 9);
    return frame;
}

BYTE ScaleSamsungSpeed(int speed)
{
    // Multiplying first matters in integers: 50 * 64 / 100 is 32, while 50 / 100 would already be
    // 0.
    return static_cast<BYTE>(BoundSpeed(speed) * 64 / kPtzMaxSpeed);
}

BYTE ScaleSamsungTSpeed(int speed)
{
    return static_cast<BYTE>(BoundSpeed(speed) * 63 / kPtzMaxSpeed);
}

double WrapDegrees(double degrees)
{
    if (degrees >= 0.0 && degrees <= 360.0)
        return degrees;
    // One step instead of a loop of turns: a huge angle would never leave such a loop.
    double wrapped = std::fmod(degrees, 360.0);
    // fmod keeps the sign: -90 stays -90 and becomes 270 here, while 450 is already 90.
    if (wrapped < 0.0)
        wrapped += 360.0;
    // Whole turns above one land on 360, as subtracting turn by turn would leave them.
    if (wrapped == 0.0 && degrees > 360.0)
        wrapped = 360.0;
    return wrapped;
}

std::array<BYTE, 4> SamsungPositionBytes(int panUnits, int tiltUnits, int zoomUnits)
{
    // Pan 450, tilt 225 and zoom 1850 give 38400000 + E1000 + 73A = 384E173A hex. The masks keep
    // an oversized value out of its neighbour's bits.
    const std::uint32_t word = (static_cast<std::uint32_t>(panUnits & 0x7FF) << 21) |
                               (static_cast<std::uint32_t>(tiltUnits & 0x1FF) << 12) |
                               static_cast<std::uint32_t>(zoomUnits & 0xFFF);
    return {static_cast<BYTE>(word >> 24), static_cast<BYTE>(word >> 16), static_cast<BYTE>(word >> 8),
            static_cast<BYTE>(word)};
}

SamsungAnswerStatus ReadSamsungAnswer(const BYTE* data, int length, SamsungAnswer& answer)
{
    if (data == nullptr)
        return SamsungAnswerStatus::Malformed;
    if (length != 8 && length != kSamsungAnswerLength)
        return SamsungAnswerStatus::Malformed;
    // The 8-byte form carries no checksum, so there is nothing to compare.
    if (length == kSamsungAnswerLength && data[8] != SamsungSum(data + 1, data + 8))
        return SamsungAnswerStatus::Malformed;
    const std::uint32_t word = (static_cast<std::uint32_t>(data[4]) << 24) |
                               (static_cast<std::uint32_t>(data[5]) << 16) |
                               (static_cast<std::uint32_t>(data[6]) << 8) | static_cast<std::uint32_t>(data[7]);
    answer.panUnits = static_cast<int>(word >> 21);
    answer.tiltUnits = static_cast<int>((word >> 12) & 0x1FF);
    answer.zoomUnits = static_cast<int>(word & 0xFFF);
    // The domes overshoot a full turn by a few units.
    if (answer.panUnits > kSamsungPanUnits && answer.panUnits < kSamsungPanUnits + 10)
        answer.panUnits = kSamsungPanUnits;
    // Must follow the rounding above: 1805 has become 1800 and passes, 1810 does not.
    if (answer.panUnits > kSamsungPanUnits || answer.tiltUnits > kSamsungTiltUnits)
        return SamsungAnswerStatus::OutOfRange;
    return SamsungAnswerStatus::Ok;
}

SamsungTAnswerStatus ReadSamsungTAnswer(const BYTE* data, int length, SamsungTAnswer& answer)
{
    if (data == nullptr || length != kSamsungTAnswerLength)
        return SamsungTAnswerStatus::Malformed;
    if (data[10] != SamsungSum(data + 1, data + 9))
        return SamsungTAnswerStatus::Malformed;
    // Tested after the checksum, so a damaged frame counts as Malformed rather than as an
    // ignorable answer.
    if (data[3] != 0xE0)
        return SamsungTAnswerStatus::NotPosition;
    answer.kind = data[4];
    answer.word1 = (static_cast<unsigned>(data[5]) << 8) | data[6];
    answer.word2 = (static_cast<unsigned>(data[7]) << 8) | data[8];
    return SamsungTAnswerStatus::Ok;
}
