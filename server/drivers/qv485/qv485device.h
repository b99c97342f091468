#pragma once
// CQV485Device: cameras behind the own RS-485 hub (camera types 0 "Samsung", 1 "Yoko",
// 3 "Kalatel", 4 "Lilin", 7 "LG"; the base of the OKO and Pelco forms). The hub speaks to
// the camera in the camera's own protocol; this driver only hands it short commands:
//
//   movement  'P' action panSpeed tiltSpeed   (speeds 0..100 as the client sent them; the
//                                              hub scales them for the camera)
//   function  'Q' code argument               (code = the `c` verb's command code)
//   position  'R' pan tilt zoom 00            (see GotoHubPosition)
//
// Every command goes out through CQV485Connection::SendHubCommand with the record's RS-485
// address, the camera type as the protocol, reply kind 0 and no device name: the hub's
// acknowledgement is the connection's business, and no answer comes back to the driver.
// So the driver keeps no position: absolute positioning and position requests keep the
// base behaviour.
//
// Kind masks: pan 1, tilt 2, both 3, zoom 4, going to a preset 8, storing one a store
// (kKindStore), everything else 0. A pan or tilt
// stop goes out twice, the second copy with a mask of its own (0x100, 0x200) that no
// movement command holds, so a movement queued right after the stop replaces the first
// copy but the camera still receives one stop before it.
//
// Threads: called only under the device lock (LockedDevice, the sweep); the connection
// queues without blocking. A record whose connection is not a hub connection (a
// hand-edited configuration) gets a driver that sends nothing and reports "Not
// connected".

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/base/wintypes.h"
#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"

class CConnection;
class CQV485Connection;
class DeviceServices;

// Command letters and the movement actions of the hub protocol.
inline constexpr BYTE kHubMove = 0x50;       // 'P'
inline constexpr BYTE kHubFunction = 0x51;   // 'Q'
inline constexpr BYTE kHubPosition = 0x52;   // 'R'

inline constexpr BYTE kHubActStop = 0x00;
inline constexpr BYTE kHubActRight = 0x01;
inline constexpr BYTE kHubActLeft = 0x02;
inline constexpr BYTE kHubActUp = 0x03;
inline constexpr BYTE kHubActDown = 0x04;
inline constexpr BYTE kHubActUpRight = 0x05;
inline constexpr BYTE kHubActUpLeft = 0x06;
inline constexpr BYTE kHubActDownRight = 0x07;
inline constexpr BYTE kHubActDownLeft = 0x08;
inline constexpr BYTE kHubActZoomIn = 0x10;
inline constexpr BYTE kHubActZoomOut = 0x11;
inline constexpr BYTE kHubActFocusFar = 0x12;
inline constexpr BYTE kHubActFocusNear = 0x13;
inline constexpr BYTE kHubActIrisOpen = 0x14;
inline constexpr BYTE kHubActIrisClose = 0x15;
inline constexpr BYTE kHubActLens16 = 0x16;

// Lens commands always carry this speed; the hub picks the camera's own lens speed.
inline constexpr BYTE kHubLensSpeed = 0x32;
// Speed bytes of the pan stop.
inline constexpr BYTE kHubPanStopSpeed = 0x64;

// The second copies of the axis stops carry masks no movement command holds; the focus
// and iris stops masks of their own, so repeated stops replace their waiting copy. Every
// stop carries the stop flag (kindmask.h).
inline constexpr int kKindPanStopCopy = KindPrivate(0);
inline constexpr int kKindTiltStopCopy = KindPrivate(1);
inline constexpr int kKindFocusStop = KindPrivate(2);
inline constexpr int kKindIrisStop = KindPrivate(3);

class CQV485Device : public CCamDevice {
public:
    CQV485Device(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CQV485Device() override;

    std::string GetStatusText() const override;

    void PanRight(int speed) override;
    void PanLeft(int speed) override;
    void StopPan() override;
    void StopTilt() override;
    void StopPanTilt() override;
    void TiltUp(int speed) override;
    void TiltDown(int speed) override;
    void MoveDiagonal(int pan, int tilt) override;
    // Lens operations ignore the speed argument.
    void ZoomIn(int speed) override;
    void ZoomOut(int speed) override;
    // Every stop below clears all active direction bits, not only its own: the hub stops
    // what the camera does, and the next movement frame must start it again.
    void StopZoom() override;
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void StopFocus() override;
    void IrisOpen(int speed) override;
    void IrisClose(int speed) override;
    void StopIris() override;
    // Preset and pattern numbers travel in one byte; a number that does not fit is not
    // sent, rather than reaching the camera as another preset.
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void MenuOn() override;
    void MenuOff() override;
    void StartScan(int arg) override;   // the argument is not used
    void StopScan() override;
    void StartAutoPan(int speed) override;   // the speed is not used
    void StopAutoPan() override;
    void RunPattern(int n) override;    // the hub counts patterns from 1: sends n + 1
    void StopPattern(int n) override;
    void RandomScan() override;
    void FrameScan() override;
    void MenuEnter() override;

    // Further hub commands that no path of the server uses.
    // Lens action 0x16 (50 16 32 32, mask 0).
    virtual void HubLensAction();
    // The same as MenuEnter.
    virtual void HubMenuEnter();
    // 52 pan tilt zoom 00, mask 0: pan in degrees as pan x 255 / 360 in 0..255, tilt in
    // degrees in 0..90, zoom factor in 1..32, each truncated, then kept in its range (a
    // value that is not a number counts as the range's low end).
    virtual void GotoHubPosition(float pan, float tilt, float zoom);
    virtual int HubQuery();    // 0: the hub reports nothing
    virtual void HubIdle();    // nothing

protected:
    // Queues a hub command for this camera with the given kind mask.
    void SendHub(std::initializer_list<BYTE> command, int kindMask);
    // 'Q' code argument, mask as given; an argument outside 0..255 is not sent.
    void SendFunction(BYTE code, int argument, int kindMask);
    void ClearActiveBits();

    CQV485Connection* const m_connection;   // owned by the connection registry; may be null
};
