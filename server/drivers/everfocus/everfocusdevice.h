#pragma once
// CEverFocusDevice: EverFocus domes (camera type 20) over RS-485 with the EverFocus byte
// protocol (everfocusframe.h). Every operation builds one frame of 7, 8 or 10 bytes and
// queues it on the camera's connection; the camera answers nothing and the driver keeps
// no movement state: each frame carries only its own command.
//
// The frame seam: operations never queue bytes themselves. They call SendFrame7/8/10,
// which build with BuildFrame7/8/10 and queue with CConnection::Send (the record's
// RS-485 address, no answer, no device name). A driver that carries the same frames
// another way (over HTTP) derives from this class and replaces the three send
// operations; every command then takes its transport.
//
// Kind masks (kindmask.h): 1 pan, 2 tilt, 3 the diagonal, 4 zoom, 8 going to a
// preset; storing one is a store (kKindStore), so a later go-to neither deletes it nor
// what waits before it. The private masks below for what must not
// pile up: focus and iris (their moves and their stop share one mask, as a zoom move and
// its stop do), the two absolute-position frames, centring, scans, patterns, the
// position keys and the reset, so a newer copy replaces the one still waiting. Menu
// steps and pattern recording keep mask 0: each of their frames must go out, in order.
// Every stop carries the stop flag.
//
// Threads: socket workers and the 50 ms sweep call in, each holding the device lock. The
// driver has no fields but the connection; frames are built on the stack and only
// queued, so nothing here waits for the line.
//
// Ownership: the connection belongs to the device list and outlives the driver; without
// one the driver sends nothing and shows "Not connected".

#include <string>

#include "platform/base/wintypes.h"
#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/everfocus/everfocusframe.h"

class CConnection;
class DeviceServices;

inline constexpr int kKindEverFocusFocus = KindPrivate(0);
inline constexpr int kKindEverFocusIris = KindPrivate(1);
inline constexpr int kKindEverFocusPositionA = KindPrivate(2);
inline constexpr int kKindEverFocusPositionB = KindPrivate(3);
inline constexpr int kKindEverFocusScan = KindPrivate(4);
inline constexpr int kKindEverFocusAutoPan = KindPrivate(5);
inline constexpr int kKindEverFocusPattern = KindPrivate(6);
inline constexpr int kKindEverFocusReset = KindPrivate(7);
inline constexpr int kKindEverFocusPanTilt = KindPrivate(8);   // absolute pan and tilt
inline constexpr int kKindEverFocusZoomTo = KindPrivate(9);    // absolute zoom
inline constexpr int kKindEverFocusCentre = KindPrivate(10);

class CEverFocusDevice : public CCamDevice {
public:
    CEverFocusDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CEverFocusDevice() override;

    // (x, y): a point of the picture in percent from its left and top edges (kept in
    // 0..100); the camera turns to it.
    void CenterOnPoint(int x, int y) override;
    // Pan and tilt in degrees (pan brought into one turn, tilt kept in 0..90), then the
    // zoom factor (kept in 1..30) in a frame of its own. A zoom of 0 or less leaves the
    // zoom as it is: no zoom frame. A pan or tilt that is not finite sends nothing.
    void SetAbsolutePosition(float pan, float tilt, float zoom) override;
    std::string GetStatusText() const override;
    void PanRight(int speed) override;
    void PanLeft(int speed) override;
    void StopPan() override;
    void StopTilt() override;
    void TiltUp(int speed) override;
    void TiltDown(int speed) override;
    void MoveDiagonal(int pan, int tilt) override;
    // Lens moves run at the camera's own rate; their speed argument is not used.
    void ZoomIn(int speed) override;
    void ZoomOut(int speed) override;
    void StopZoom() override;
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void StopFocus() override;
    void IrisOpen(int speed) override;
    void IrisClose(int speed) override;
    void StopIris() override;
    // Preset and pattern numbers as the client sends them (0 = the first), sent as n + 1
    // in 8 bits.
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void MenuOn() override;
    void MenuOff() override;
    void StartScan(int speed) override;
    void StopScan() override;
    void StartAutoPan(int speed) override;
    void StopAutoPan() override;
    void RunPattern(int n) override;
    void MenuUp() override;
    void MenuDown() override;
    void MenuLeft() override;
    void MenuRight() override;
    void MenuEnter() override;
    void ResetCamera() override;
    // The camera's position keys take a value of one byte; another value sends nothing.
    void SetPositionA(int value) override;
    void SetPositionB(int value) override;
    void BeginPatternRecord(int n) override;
    void AddPatternPreset(int n) override;
    void EndPatternRecord() override;
    // Four frames, all of which must arrive: the preset, the speed, the time (one byte;
    // another time sends nothing) and the end marker.
    void SetPatternStep(int preset, int speed, int time) override;

protected:
    // Fill a frame for this camera. A subclass may add to them but must keep the layout.
    virtual void BuildFrame10(EverFocusFrame10& out, BYTE frameClass, BYTE command, BYTE data1, BYTE data2,
                              BYTE data3, BYTE data4);
    virtual void BuildFrame8(EverFocusFrame8& out, BYTE frameClass, BYTE command, BYTE data1, BYTE data2);
    virtual void BuildFrame7(EverFocusFrame7& out, BYTE frameClass, BYTE command, BYTE data);
    // Build with the matching BuildFrame and queue the frame with its kind mask.
    virtual void SendFrame10(BYTE frameClass, BYTE command, BYTE data1, BYTE data2, BYTE data3, BYTE data4,
                             int kindMask);
    virtual void SendFrame8(BYTE frameClass, BYTE command, BYTE data1, BYTE data2, int kindMask);
    virtual void SendFrame7(BYTE frameClass, BYTE command, BYTE data, int kindMask);

    CConnection* Connection() const { return m_connection; }

private:
    // A 7-byte frame of class FA.
    void Command7(BYTE command, BYTE data, int kindMask) { SendFrame7(kEverFocusClass7, command, data, kindMask); }

    CConnection* const m_connection;
};
