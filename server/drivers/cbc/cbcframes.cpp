#include "server/drivers/cbc/cbcframes.h"

#include <algorithm>
#include <cmath>

#include "server/devices/meantvalue.h"
#include "server/devices/ptzbits.h"

CbcFrame MakeCbcFrame(int address, BYTE command, BYTE data1, BYTE data2)
{
    CbcFrame f{static_cast<BYTE>(address & 0xFF), 0x00, command, data1, data2, 0x00};
    f[5] = static_cast<BYTE>(f[0] ^ f[1] ^ f[2] ^ f[3] ^ f[4]);
    return f;
}

bool CbcFrameValid(const BYTE* data, int length)
{
    if (data == nullptr || length != kCbcFrameLength)
        return false;
    return static_cast<BYTE>(data[0] ^ data[1] ^ data[2] ^ data[3] ^ data[4]) == data[5];
}

int CbcSpeed(int speed)
{
    return BoundSpeed(speed) * 15 / 100;
}

double CbcNormalizeDegrees(double degrees)
{
    if (!std::isfinite(degrees))
        return 0.0;
    // Whole turns off; 360 itself stays, as the dome's own range ends there.
    if (degrees < 0.0 || degrees > 360.0) {
        degrees = std::fmod(degrees, 360.0);
        if (degrees < 0.0)
            degrees += 360.0;
    }
    return degrees;
}

float CbcPanReading(const BYTE* frame, int panOffset)
{
    const int raw = (frame[4] & 7) * 256 + frame[3];
    float pan = static_cast<float>(raw - 1) * 360.0f / 1600.0f - static_cast<float>(panOffset);
    // The offset comes from tweaks.ini and may be any number of turns.
    if (pan < 0.0f || pan > 360.0f) {
        pan = std::fmod(pan, 360.0f);
        if (pan < 0.0f)
            pan += 360.0f;
    }
    return pan;
}

float CbcTiltReading(const BYTE* frame)
{
    return static_cast<float>((frame[3] * 256 + frame[4]) & 0x3FF) / 10.0f;
}

int CbcZoomReading(const BYTE* frame)
{
    return frame[4] * 256 + frame[3];
}

int CbcPanValue(double cameraDegrees)
{
    const double p = CbcNormalizeDegrees(cameraDegrees);
    return 1 - static_cast<int>(std::trunc(SnapWhole(p * -1600.0 / 360.0)));
}

int CbcTiltValue(double degrees, int tiltOffset)
{
    // Far outside the dome's range the value would wrap round in the two bytes; the
    // nearer end of what they carry is the closest the dome can be sent.
    const double t = std::isfinite(degrees) ? std::clamp(degrees, -3600.0, 3600.0) : 0.0;
    const long v = static_cast<long>(tiltOffset) - static_cast<long>(std::trunc(SnapWhole(t * -200.0 / 90.0)));
    return static_cast<int>(std::clamp(v, 0L, 0xFFFFL));
}
