#pragma once
// CNControlDevice: NControl cameras (camera type 38) on RS-485. Every operation queues one
// or two ten-byte frames and reads nothing back:
//
//   'N' 00 A 00 d1 d2 d3 d4 d5 checksum     (A = low byte of the RS-485 address;
//                                            checksum = bytes 0..8 summed, mod 256)
//
// d1 d2 is the command, d3 d4 d5 the pan, tilt and zoom axes: 0x80 is at rest, 0x40 (slow)
// down to 0x00 (fast) turns left or down, 0xBF (slow) up to 0xFF (fast) right or up.
// Speeds are bounded to 0..100 first, so every axis byte stays in its half.
//
// Focus mode: manual focusing switches the camera's focus out of automatic mode (91 07),
// and the next stop of pan, tilt or zoom switches it back (90 07). StopFocus alone does not.
//
// Kind masks (kindmask.h): pan 1, tilt 2, both 3, zoom 4; the axis stops those of their
// axis with the stop flag; the focus-mode switch back, the focus and iris stops and the
// stops of scans and patterns masks of their own, so repeated stops never pile up. Focus
// and iris moves, going to a preset, scans, patterns and menu steps keep mask 0: each
// must go out; storing a preset is a store (kKindStore).
//
// Threads: every call comes with the device lock held; no lock of its own.

#include <string>

#include "platform/base/wintypes.h"
#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"

class CConnection;
class DeviceServices;

inline constexpr int kKindNControlAutoFocus = KindPrivate(0);
inline constexpr int kKindNControlFocusStop = KindPrivate(1);
inline constexpr int kKindNControlIrisStop = KindPrivate(2);
inline constexpr int kKindNControlProgramStop = KindPrivate(3);   // scan, auto pan, pattern

class CNControlDevice : public CCamDevice {
public:
    CNControlDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CNControlDevice() override;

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
    // Preset and pattern numbers go out as n + 1 in one byte: 0..254.
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void RunPattern(int n) override;
    void StopPattern(int n) override;
    void MenuOn() override;
    void MenuOff() override;
    void StartScan(int arg) override;
    void StopScan() override;
    void StopAutoPan() override;
    void MenuEnter() override;

    int GetAutoFocus() const { return m_autoFocus; }

private:
    void SendFrame(BYTE d1, BYTE d2, BYTE d3, BYTE d4, BYTE d5, int kindMask);
    void SendRest(int kindMask);
    void SendNumbered(BYTE command, int n, int kindMask);
    void StopAxes(int kindMask);
    void ManualFocus();

    CConnection* const m_connection;   // owned by the device list; may be null
    int m_autoFocus = 1;               // the camera's focus is automatic, as last told
};

// The axis byte of a speed 0..100 (bounded first): towards left or down, towards right or up.
BYTE NControlLowAxis(int speed);
BYTE NControlHighAxis(int speed);
