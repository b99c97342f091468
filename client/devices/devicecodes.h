#pragma once
// What the device control's own files share: the camera command codes it sends itself and
// the comparison of two combo rows.

#include "client/devices/devicelist.h"

inline constexpr int kPowerOnCode = 368;
inline constexpr int kPowerOffCode = 112;
inline constexpr int kMenuOpenCode = 32;
inline constexpr int kMenuCloseCode = 33;

// The same combo text (DeviceComboText), compared without making it.
inline bool SameComboRow(const SDeviceEntry& a, const SDeviceEntry& b)
{
    return SameAddress(a.serverAddress, b.serverAddress) && a.name == b.name && a.serverComputer == b.serverComputer;
}
