#pragma once
// CMicroDigitalDevice: MicroDigital cameras (camera type 40) through
// "cgi-bin/fwptzctr.cgi" with numeric PTZ codes, each code and parameter as eight
// upper-case hexadecimal digits. The camera's address is checked before it reaches a URL
// (httpcgilink.h); a camera with an unusable address sends nothing.
//
// Speeds: the client's 0..100 as the camera's 0..15 (v x 15 / 100, truncated).
//
// Presets: client preset n is camera preset (n mod 256) - 1, and 0 for client presets 0
// and 1 both. Storing client preset 0 would overwrite client preset 1's position, so it
// is ignored; going to preset 0 still goes to camera preset 0.
//
// Kind masks (kindmask.h): 1 pan, 2 tilt, 3 diagonal, 4 zoom, 8 going to a preset.
// Private masks for focus moves, each step of the stops (with kKindStop), and the scan
// and auto-pan switches, so a newer copy replaces a waiting one. Storing a preset is a store (kKindStore):
// each store goes out.
//
// Threads: socket workers and the sweep call in holding the device lock.
// Ownership: the connection belongs to the device list and outlives the driver.

#include <string>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/httpcgi/httpcgilink.h"

class CConnection;
class DeviceServices;

inline constexpr int kKindMicroDigitalFocus = KindPrivate(0);
inline constexpr int kKindMicroDigitalPanStop = KindPrivate(1) | kKindStop;
inline constexpr int kKindMicroDigitalTiltStop = KindPrivate(2) | kKindStop;
// The lens stops are two requests each: each step has a mask of its own, so the second
// never replaces the first.
inline constexpr int kKindMicroDigitalZoomStop = KindPrivate(3) | kKindStop;
inline constexpr int kKindMicroDigitalZoomStopEnd = KindPrivate(4) | kKindStop;
inline constexpr int kKindMicroDigitalFocusStop = KindPrivate(5) | kKindStop;
inline constexpr int kKindMicroDigitalFocusStopEnd = KindPrivate(6) | kKindStop;
inline constexpr int kKindMicroDigitalAutoPan = KindPrivate(7);
inline constexpr int kKindMicroDigitalScan = KindPrivate(8);
inline constexpr int kKindMicroDigitalAutoPanOff = KindPrivate(9);
inline constexpr int kKindMicroDigitalScanOff = KindPrivate(10);

// The camera preset for client preset n.
int MicroDigitalPresetParameter(int n);

class CMicroDigitalDevice : public CCamDevice {
public:
    CMicroDigitalDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CMicroDigitalDevice() override;

    std::string GetStatusText() const override;
    void PanRight(int speed) override;
    void PanLeft(int speed) override;
    void StopPan() override;
    void StopTilt() override;
    void StopPanTilt() override;
    void TiltUp(int speed) override;
    void TiltDown(int speed) override;
    // pan: negative left; tilt: negative up.
    void MoveDiagonal(int pan, int tilt) override;
    void ZoomIn(int speed) override;
    void ZoomOut(int speed) override;
    void StopZoom() override;
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void StopFocus() override;
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void StartScan(int arg) override;
    void StopScan() override;
    void StartAutoPan(int speed) override;
    void StopAutoPan() override;

    void SendPtzCode(unsigned code, unsigned parameter, int kindMask);

private:
    HttpCgiLink m_link;
};
