/*
 * Converts client speeds, centring points and zoom factors into the numbers both network drivers
 * send or report, bringing odd input into range on the way.
 */
#include "server/drivers/samsungip/samsungipcommon.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "server/devices/camdevice.h"
#include "server/drivers/zoom/zoomcurves.h"

namespace {

// Picture width and height in radians at zoom factor 1, as the centring geometry takes them.
constexpr double kSamsungIPFieldX = 0.5;
constexpr double kSamsungIPFieldY = 0.375;

// 0..360 as the camera's arithmetic keeps it: 360 stays 360, 370 becomes 10, -30 330.
double SamsungIPWrap(double degrees)
{
    if (!std::isfinite(degrees))
        return 0.0;
    if (degrees > 360.0) {
        const double r = std::fmod(degrees, 360.0);
        // A whole number of turns ends at 360 and not 0: 720 gives 360.
        return r == 0.0 ? 360.0 : r;
    }
    if (degrees < 0.0) {
        const double r = std::fmod(degrees, 360.0);
        // For -360 the remainder is -0.0, which is not below 0, so plain 0 is returned.
        return r < 0.0 ? r + 360.0 : 0.0;
    }
    return degrees;
}

}   // namespace

int SamsungIPSpeedStep(int speed)
{
    const int v = std::clamp(speed, 0, 100);
    return 6 * v < 200 ? 1 : 6 * v / 100;
}

SamsungIPTarget SamsungIPCentre(int centerX, int centerY, const SamsungIPPosition& position)
{
    // The constant stands first because std::max then returns 1 for a NaN zoom.
    const double zoom = std::max(1.0, position.zoom);
    const double pi = CentringPi();
    double pan = 0.0;
    double tilt = 0.0;
    // Point 100 at zoom 2 becomes 100 x 0.5 / 100 / 2 = 0.25 radians.
    CCamDevice::CalcCenterPosition(centerX * kSamsungIPFieldX / 100.0 / zoom, centerY * kSamsungIPFieldY / 100.0 / zoom,
                                   position.pan * pi / 180.0, position.tilt * pi / 180.0, &pan, &tilt);
    const double tiltDegrees = tilt * 180.0 / pi;
    SamsungIPTarget target;
    target.pan = static_cast<float>(SamsungIPWrap(pan * 180.0 / pi));
    target.tilt = static_cast<float>(std::isfinite(tiltDegrees) ? std::clamp(tiltDegrees, 0.0, 90.0) : 0.0);
    target.zoom = static_cast<float>(std::min(zoom, 1.0e30));
    return target;
}

int SamsungIPZoomStatus(double zoom)
{
    if (!std::isfinite(zoom))
        return 0;
    // Clamped before the cast, since converting a double outside the int range is undefined.
    return static_cast<int>(std::clamp(std::trunc(zoom), double{INT_MIN}, double{INT_MAX}));
}
