/*
 * Turns speeds, preset numbers, angles and zoom factors into the bytes of a Dallmeier PTZ frame,
 * and reads the three raw values out of a position answer. Converting and framing are separate
 * steps: a caller first scales a value, then hands it to a builder, which adds the header and
 * closes the frame with DallmeierPtzChecksum. An answer comes back in raw units, so turning those
 * into degrees is left to the caller. No function here keeps state between calls.
 */
#include "server/drivers/dallmeier/dallmeierptz.h"

#include <algorithm>
#include <cmath>

#include "server/devices/meantvalue.h"
#include "server/drivers/zoom/zoomcurves.h"

namespace dallmeier_ptz {

constexpr BYTE kLead1 = 0xE5;
constexpr BYTE kLead2 = 0x10;
constexpr BYTE kLongMarker = 0xFF;
constexpr BYTE kChecksumMask = 0xA5;
constexpr BYTE kGotoPosition = 0x01;
constexpr BYTE kQueryPosition = 0x02;
constexpr double kMaxZoomFactor = 16.0;

std::uint16_t Word(const BYTE* bytes)
{
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

void PutWord(std::vector<BYTE>& out, std::uint16_t value)
{
    out.push_back(static_cast<BYTE>(value >> 8));
    out.push_back(static_cast<BYTE>(value & 0xFF));
}

}   // namespace dallmeier_ptz

BYTE DallmeierPtzChecksum(const BYTE* bytes, std::size_t count)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    // The position query for address 1 sums E5 10 01 FF 01 02 to 1F8; F8 XOR A5 gives 5D.
    return static_cast<BYTE>((sum & 0xFF) ^ dallmeier_ptz::kChecksumMask);
}

DallmeierShortFrame BuildDallmeierShortCommand(int address, BYTE c1, BYTE c2, BYTE c3)
{
    DallmeierShortFrame frame{dallmeier_ptz::kLead1, dallmeier_ptz::kLead2, static_cast<BYTE>(address & 0xFF), c1, c2,
                              c3, 0};
    frame[6] = DallmeierPtzChecksum(frame.data(), 6);
    return frame;
}

std::optional<std::vector<BYTE>> BuildDallmeierLongCommand(int address, const std::vector<BYTE>& data)
{
    if (data.empty() || data.size() > 0xFF)
        return std::nullopt;
    std::vector<BYTE> frame{dallmeier_ptz::kLead1, dallmeier_ptz::kLead2, static_cast<BYTE>(address & 0xFF),
                            dallmeier_ptz::kLongMarker, static_cast<BYTE>(data.size())};
    frame.insert(frame.end(), data.begin(), data.end());
    // The checksum is worked out before push_back grows the vector, so it covers the bytes so far
    // and not itself.
    frame.push_back(DallmeierPtzChecksum(frame.data(), frame.size()));
    return frame;
}

std::vector<BYTE> BuildDallmeierPositionQuery(int address)
{
    // One data byte is within 1..255, so the optional holds a frame.
    return *BuildDallmeierLongCommand(address, {dallmeier_ptz::kQueryPosition});
}

std::vector<BYTE> BuildDallmeierAbsolutePosition(int address, std::uint16_t pan, std::uint16_t tilt,
                                                 std::uint16_t zoom)
{
    std::vector<BYTE> data{dallmeier_ptz::kGotoPosition};
    dallmeier_ptz::PutWord(data, pan);
    dallmeier_ptz::PutWord(data, tilt);
    dallmeier_ptz::PutWord(data, zoom);
    return *BuildDallmeierLongCommand(address, data);
}

BYTE ScaleDallmeierSpeed(int speed)
{
    // Clamping first keeps the product small; 50 gives 50 x 63 / 100 = 31.
    return static_cast<BYTE>(std::clamp(speed, 0, 100) * kDallmeierMaxSpeed / 100);
}

std::optional<BYTE> DallmeierPresetNumber(int n)
{
    if (n < 0)
        return std::nullopt;
    // Limiting to 254 before adding 1 keeps INT_MAX from overflowing and the result within a byte.
    return static_cast<BYTE>(std::min(n, 254) + 1);
}

double NormaliseDallmeierPan(double degrees)
{
    if (!std::isfinite(degrees))
        return 0.0;
    double p = std::fmod(degrees, 360.0);
    if (p < 0.0)
        p += 360.0;
    // A tiny negative remainder rounds up to a whole turn, which is 0 again.
    return p >= 360.0 ? 0.0 : p;
}

std::uint16_t DallmeierPanUnits(double degrees)
{
    const double p = NormaliseDallmeierPan(degrees);
    // A product within rounding noise of a whole unit is that unit (0.45 degrees is 64).
    const int units = static_cast<int>(SnapWhole(p * kDallmeierPanUnitsPerTurn / 360.0));
    // An angle just under 360 can snap to 51200, a whole turn, so the result stops at the last
    // unit.
    return static_cast<std::uint16_t>(std::min(units, kDallmeierPanUnitsPerTurn - 1));
}

std::uint16_t DallmeierTiltUnits(double degrees)
{
    const double t = std::isfinite(degrees) ? std::clamp(degrees, -180.0, 180.0) : 0.0;
    const int units = static_cast<int>(SnapWhole(t * kDallmeierTiltUnitsPerHalfTurn / 180.0));
    // -1 degree is -142.2 units, cut to -142 and sent as FF72.
    return static_cast<std::uint16_t>(units & 0xFFFF);
}

std::uint16_t DallmeierZoomUnits(double factor)
{
    // This caps the top end alone; the lower end is left to FactorToUnitsClamped.
    const double f = std::isfinite(factor) ? std::min(factor, dallmeier_ptz::kMaxZoomFactor) : 1.0;
    const double units = SnapWhole(FactorToUnitsClamped(ZoomCurve::Dallmeier, f));
    return static_cast<std::uint16_t>(std::clamp(static_cast<int>(units), 0, 0xFFFF));
}

std::optional<DallmeierPositionAnswer> ParseDallmeierPositionAnswer(const BYTE* data, int length)
{
    if (data == nullptr || length < kDallmeierMinPositionAnswer)
        return std::nullopt;
    DallmeierPositionAnswer a;
    a.pan = dallmeier_ptz::Word(data + 6);
    a.tilt = dallmeier_ptz::Word(data + 8);
    a.zoom = dallmeier_ptz::Word(data + 10);
    return a;
}
