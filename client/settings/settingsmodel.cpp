#include "client/settings/settingsmodel.h"

#include <algorithm>

namespace {

constexpr int kDefaultBindingPort = 2222;
// Only these tilt rows are ever masked; the poles stay open.
constexpr int kMaskTiltLimit = 88;

}   // namespace

SNetworkSettings::SNetworkSettings()
{
    bindings.push_back("0.0.0.0:" + std::to_string(kDefaultBindingPort));
}

SToolbarSettings::SToolbarSettings()
{
    for (int i = 0; i < kButtons; ++i)
        buttons.push_back(DefaultButton(i));
}

SToolButton SToolbarSettings::DefaultButton(int index)
{
    SToolButton button;
    button.imageIndex = index;
    button.action.actionType = 2;
    button.action.nParam = index;
    return button;
}

SGrid3x3::SGrid3x3()
{
    // Corners clockwise from the top left, the centre, then the edge midpoints clockwise
    // from the top.
    const std::array<SFPoint, 9> grid{{{0.05f, 0.05f},
                                       {0.95f, 0.05f},
                                       {0.95f, 0.95f},
                                       {0.05f, 0.95f},
                                       {0.5f, 0.5f},
                                       {0.5f, 0.05f},
                                       {0.95f, 0.5f},
                                       {0.5f, 0.95f},
                                       {0.05f, 0.5f}}};
    controlling = grid;
    controlled = grid;
}

SCalibration::SCalibration() : panTilt(kPoints, SFPoint{kUnset, kUnset}) {}

SControlledCamera::SControlledCamera() : maskMap(std::size_t(kMaskColumns) * kMaskRows, 0) {}

void SControlledCamera::BuildMaskMap()
{
    maskMap.assign(std::size_t(kMaskColumns) * kMaskRows, 0);
    for (const SMaskRect& rect : detectionMask) {
        // Bounded first, so a far-out rectangle costs no more than one inside.
        const int lastTilt = std::min(rect.bottom / 100, kMaskTiltLimit + 1);
        for (int tilt = std::max(rect.top / 100, -kMaskTiltLimit); tilt < lastTilt; ++tilt) {
            // Columns outside 0..359 are skipped, not wrapped.
            const int first = std::max(rect.left / 100, 0);
            const int last = std::min(rect.right / 100, kMaskColumns);
            for (int pan = first; pan < last; ++pan)
                maskMap[std::size_t(tilt + 90) * kMaskColumns + std::size_t(pan)] = 1;
        }
    }
}
