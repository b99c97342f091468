#pragma once
// CBoschDevice: Bosch cameras (camera type 36) through the Bosch video SDK. The driver
// brings its own transport: a CBoschThread (boschthread.h) that builds the SDK's chain to
// the camera's PTZ controller and carries out the commands the operations queue. The
// factory gives it no connection.
//
// Commands: speeds pass unscaled (0..100, signed by direction: pan right, tilt up and
// zoom in positive); zoom, focus and iris run at the fixed speed 25, the iris opening
// with -25; preset numbers pass unchanged. The camera has no absolute positions, no
// centring and no position reports; menu, scan, auto-pan, pattern and auxiliary commands
// keep the base behaviour.
//
// Kind masks (kindmask.h): 1 pan, 2 tilt, 3 diagonal, 4 zoom; one private mask with the
// stop flag for the movement stop (every stop of pan, tilt and zoom is the same call),
// one each for the focus and iris stops, so a newer copy replaces a waiting one but no
// movement replaces a stop; 0 for focus and iris moves and going to a
// preset; storing one is a store (kKindStore).
//
// Threads: callers hold the device lock; the driver only queues. The destructor stops
// and joins the worker before anything else goes.

#include <memory>
#include <string>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/bosch/boschthread.h"

class CConnection;
class DeviceServices;

inline constexpr int kKindBoschMoveStop = KindPrivate(0) | kKindStop;
inline constexpr int kKindBoschFocusStop = KindPrivate(1) | kKindStop;
inline constexpr int kKindBoschIrisStop = KindPrivate(2) | kKindStop;

// The fixed speed of zoom, focus and iris.
inline constexpr int kBoschLensSpeed = 25;

class CBoschDevice : public CCamDevice {
public:
    CBoschDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CBoschDevice() override;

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
    void SetPreset(int n) override;
    void GotoPreset(int n) override;

    CBoschThread& Worker() { return *m_worker; }

private:
    void QueueMove(int pan, int tilt, int zoom, int kindMask);

    std::unique_ptr<CBoschThread> m_worker;
};
