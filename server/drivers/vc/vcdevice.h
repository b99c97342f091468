#pragma once
// CVCDevice: cameras of the VC protocol (camera type 48, "VC (СВН)") on RS-485. Frames:
//
//   A 07                  the extra command
//   A 02 code             movements and the menu
//   A 01 b2 b3 b4 b5      lens, auxiliary output and reset
//
// (A = low byte of the RS-485 address; no checksum.) Speeds are not sent.
//
// Movement is a keep-alive: the camera moves only while frames keep coming. StartMove
// remembers the speeds and the time; OnTick sends the movement frames of every active
// direction again once 0.5 s have passed, until Stop clears the bits. Pan, tilt, focus
// and iris stops send nothing (the camera stops when the frames stop); the zoom has a
// stop frame. A diagonal sends nothing.
//
// Kind masks (kindmask.h): pan 1, tilt 2, zoom 4, the focus and iris moves masks of their
// own, so a re-sent movement replaces the copy still waiting instead of piling up behind
// a slow line; the zoom stop carries the stop flag. The menu, auxiliary output, reset and
// extra command keep mask 0.
//
// Threads: every call comes with the device lock held; no lock of its own.

#include <cstdint>
#include <string>

#include "platform/base/wintypes.h"
#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"

class CConnection;
class DeviceServices;

inline constexpr int kKindVcFocus = KindPrivate(0);
inline constexpr int kKindVcIris = KindPrivate(1);

// The keep-alive period of a held movement.
inline constexpr std::int64_t kVcKeepAliveMs = 500;

class CVCDevice : public CCamDevice {
public:
    CVCDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CVCDevice() override;

    void OnTick() override;
    void StartMove(int bits, int panSpeed, int tiltSpeed) override;
    std::string GetStatusText() const override;
    void PanRight(int speed) override;
    void PanLeft(int speed) override;
    void TiltUp(int speed) override;
    void TiltDown(int speed) override;
    void MoveDiagonal(int pan, int tilt) override;
    void ZoomIn(int speed) override;
    void ZoomOut(int speed) override;
    void StopZoom() override;
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void IrisOpen(int speed) override;
    void IrisClose(int speed) override;
    void MenuOn() override;
    void ResetCamera() override;
    void AuxOn() override;
    void AuxOff() override;
    void ExtraCommand() override;

private:
    void SendMove(BYTE code, int kindMask);
    void SendLens(BYTE b2, BYTE b3, BYTE b4, BYTE b5, int kindMask);
    void SendBytes(const BYTE* bytes, int length, int kindMask);

    CConnection* const m_connection;   // owned by the device list; may be null
    std::int64_t m_moveTime = 0;       // device-clock ms of the last StartMove
    int m_movePanSpeed = 0;
    int m_moveTiltSpeed = 0;
};
