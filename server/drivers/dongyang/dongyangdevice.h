#pragma once
// CDongyangDevice: Dongyang (Wonwoo) domes (camera type 8) on RS-485. Every operation
// queues one eleven-byte frame and reads nothing back:
//
//   55 00 A c3 c4 c5 c6 c7 c8 AA checksum
//
// (A = low byte of the RS-485 address; the checksum makes all eleven bytes sum to 0x20,
// mod 256.) Speeds 0..100 become 0..64 (s x 64 / 100, truncated); a diagonal carries
// signed speeds around 0x81. Frames go out without the camera's name.
//
// Kind masks (kindmask.h): pan 1, tilt 2, both 3, zoom 4; the stops those of their axis
// with the stop flag, the focus and iris stops masks of their own with it, so repeated
// stops never pile up. Focus and iris moves, auto pan and going to a preset keep mask 0;
// storing a preset is a store (kKindStore).
//
// Threads: every call comes with the device lock held; no lock of its own.

#include <string>

#include "platform/base/wintypes.h"
#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"

class CConnection;
class DeviceServices;

inline constexpr int kKindDongyangFocusStop = KindPrivate(0);
inline constexpr int kKindDongyangIrisStop = KindPrivate(1);

class CDongyangDevice : public CCamDevice {
public:
    CDongyangDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CDongyangDevice() override;

    std::string GetStatusText() const override;
    void PanRight(int speed) override;
    void PanLeft(int speed) override;
    void StopPan() override;
    void StopTilt() override;
    void StopPanTilt() override;
    void TiltUp(int speed) override;
    void TiltDown(int speed) override;
    void MoveDiagonal(int pan, int tilt) override;
    void ZoomIn(int speed) override;
    void ZoomOut(int speed) override;
    void StopZoom() override;
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void StopFocus() override;
    void IrisOpen(int speed) override;
    void IrisClose(int speed) override;
    void StopIris() override;
    void StartAutoPan(int speed) override;
    void StopAutoPan() override;
    // The dome keeps 32 presets: n goes out modulo 32. A negative n is no preset and
    // sends nothing.
    void SetPreset(int n) override;
    void GotoPreset(int n) override;

private:
    void SendFrame(BYTE c3, BYTE c4, BYTE c5, BYTE c6, BYTE c7, BYTE c8, int kindMask);

    CConnection* const m_connection;   // owned by the device list; may be null
};
