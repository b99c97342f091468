#pragma once
// The host video system's sensor object: switches the host's sensors (inputs of its
// video servers) on and off. It does not exist on this platform; tools/sensorsim serves
// the same class and interface for tests.
//
// Only the call the server makes is fixed. The interface is dual: after IUnknown's three
// slots come IDispatch's four, so its first method of its own sits in slot 7.
// Threads: the object is free-threaded.

#include "platform/com/dispatch.h"
#include "platform/com/unknwn.h"

// Created with CoCreateInstance in all class contexts, asked for IHostSensors.
inline constexpr CLSID CLSID_HostSensors = MakeGuid("{42D5DEA0-AE65-11D5-A300-008048B53F14}");

struct IHostSensors : IDispatch {
    // Slot 7: switches the host's sensor number `sensor` on (state 1) or off (state 0).
    STDMETHOD(SetSensorState)(LONG sensor, LONG state) = 0;
};
PTZ_DECLARE_IID(IHostSensors, "{42D5DE9F-AE65-11D5-A300-008048B53F14}");

// Creates the sensor object as the PTZ server does: CLSID_HostSensors, every class
// context, IHostSensors. *sensors is null on failure.
[[nodiscard]] HRESULT CreateHostSensors(IHostSensors** sensors);
