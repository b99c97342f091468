#pragma once
// CLiLinDevice: LiLin domes with the 3-byte protocol and the system's own extensions for
// presets, menu and automatic pan (camera type 27). It only sends: every operation
// queues one whole frame with CConnection::Send and reads nothing back.
//
// Movement state: `state` holds the command byte of the current movement (0x01 right,
// 0x02 left, 0x04 up, 0x08 down, 0x10 zoom in, 0x20 zoom out, 0x40 focus far, 0x80 focus
// near); each movement and lens frame carries it with both speeds (0..7, the client's
// 0..100 truncated). A pan or tilt command drops the lens bits; every stop ends all
// movement of the dome at once, whatever its slot, and clears the state and speeds.
//
// Presets: "go to" carries the preset number in byte 1 (byte 0 = address OR 0x40). The
// dome stores a preset with the fixed frame address OR 0x80, 05, FF: the number is not
// part of it, so every "store" writes the same slot on the dome.
//
// Kind masks (kindmask.h): pan 1, tilt 2, both axes 3, zoom 4, go to preset 8; focus and
// iris moves and the stops (with the stop flag) have private masks, so a newer copy
// replaces a waiting one and no move replaces a stop. Storing a preset is a store
// (kKindStore); the menu keys and the auto-pan/scan-stop frame (one frame for both, so
// each press counts) keep mask 0: each must go out, in turn.
//
// Threads: socket workers (frames) and the 50 ms sweep (the automatic stop) call in, each
// holding the device lock, which guards the fields below; the driver takes it again
// itself (it is recursive). Frames are only queued; nothing here waits.

#include <string>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/lilin/lilinframes.h"

class CConnection;
class DeviceServices;

inline constexpr int kKindLiLinFocus = KindPrivate(0);
inline constexpr int kKindLiLinIris = KindPrivate(1);
inline constexpr int kKindLiLinStop = KindPrivate(2);

// State bits (frame byte 1 of movement frames).
inline constexpr BYTE kLiLinRight = 0x01;
inline constexpr BYTE kLiLinLeft = 0x02;
inline constexpr BYTE kLiLinUp = 0x04;
inline constexpr BYTE kLiLinDown = 0x08;
inline constexpr BYTE kLiLinZoomIn = 0x10;
inline constexpr BYTE kLiLinZoomOut = 0x20;
inline constexpr BYTE kLiLinFocusFar = 0x40;
inline constexpr BYTE kLiLinFocusNear = 0x80;

class CLiLinDevice : public CCamDevice {
public:
    // `connection` belongs to the connection registry and outlives the driver; it may be
    // null (a record without a transport), and then nothing is sent.
    CLiLinDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CLiLinDevice() override;

    std::string GetStatusText() const override;
    void PanRight(int speed) override;
    void PanLeft(int speed) override;
    void StopPan() override;
    void StopTilt() override;
    void StopPanTilt() override;
    void TiltUp(int speed) override;
    void TiltDown(int speed) override;
    void MoveDiagonal(int pan, int tilt) override;
    // Zoom and focus run at the dome's own speed; the frame repeats the movement speeds.
    void ZoomIn(int speed) override;
    void ZoomOut(int speed) override;
    void StopZoom() override;
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void StopFocus() override;
    void IrisOpen(int speed) override;
    void IrisClose(int speed) override;
    void StopIris() override;
    // A preset number that does not fit the frame's byte sends nothing.
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void MenuOn() override;
    void MenuOff() override;
    void StopScan() override;
    void StartAutoPan(int speed) override;   // the speed is not used

    // State, for tests and the Status window.
    BYTE GetState() const;
    int GetPanSpeed() const;
    int GetTiltSpeed() const;

private:
    void SendFrame(BYTE first, BYTE command, BYTE data, int kindMask);
    // The movement frame: `state` and the speed byte.
    void SendState(int kindMask);
    void SendStop();

    CConnection* const m_connection;
    int m_panSpeed = 0;    // 0..7
    int m_tiltSpeed = 0;   // 0..7
    BYTE m_state = 0;
};
