#pragma once
// CHikvisionDevice: Hikvision network cameras and video servers (camera type 31) through
// the maker's network SDK. The driver brings its own transport: a CHikvisionThread
// (hikvisionthread.h) that logs in and carries out the commands the operations queue.
// The factory gives it no connection.
//
// Commands: moves with a speed step of 7 x v / 100 (at least 1), zoom, focus and iris at
// speed 1, a value of 0 stopping the named movement; presets n as index n + 1; patterns
// as SDK cruises (route n + 1, points from 1); absolute positions and position reads in
// the SDK's 8-byte block of BCD tenths (hikvisionposition.h) on the camera's channel
// (the record's `comm`).
//
// Kind masks (kindmask.h): 1 pan, 2 tilt, 3 diagonal, 4 zoom, 8 go to preset; a private
// mask with the stop flag for each stop, so a newer copy of the same stop replaces a
// waiting one but no movement ever does; private masks for the position read and the
// position write; 0 for focus and iris moves, auto pan and cruises, which must all go
// out; storing a preset is a store (kKindStore): no later go-to deletes it or overtakes
// it.
//
// Position: RequestPosition keeps the request and CenterOnPoint the point, and both
// queue a position read. The worker hands the answer to OnSdkReply, which reports the
// position (pan offset removed, 0..359.9) and, for a centring, computes the new pan and
// tilt from the answer (the zoom taken as at least 1) and writes them, zoom untouched.
//
// Threads: socket workers, the sweep and the Status window call in holding the device
// lock. OnSdkReply runs on the worker and takes the device lock itself; the destructor
// stops and joins the worker before any field goes, and must not be called with the
// device lock held (the device list never does), since the worker may be waiting for it.

#include <memory>
#include <string>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/hikvision/hikvisionthread.h"

class CConnection;
class DeviceServices;

// The reply kind of the position read.
inline constexpr int kHikvisionPositionReply = 18;

inline constexpr int kKindHikvisionPanStop = KindPrivate(0) | kKindStop;
inline constexpr int kKindHikvisionTiltStop = KindPrivate(1) | kKindStop;
inline constexpr int kKindHikvisionPanTiltStop = KindPrivate(2) | kKindStop;
inline constexpr int kKindHikvisionZoomStop = KindPrivate(3) | kKindStop;
inline constexpr int kKindHikvisionFocusStop = KindPrivate(4) | kKindStop;
inline constexpr int kKindHikvisionIrisStop = KindPrivate(5) | kKindStop;
inline constexpr int kKindHikvisionQuery = KindPrivate(6);
inline constexpr int kKindHikvisionPosition = KindPrivate(7);
// The two commands that end a cruise and the auto pan: never replaced or dropped.
inline constexpr int kKindHikvisionScanStop = kKindStop;

class CHikvisionDevice : public CCamDevice, private IHikvisionReplySink {
public:
    CHikvisionDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CHikvisionDevice() override;

    // (x, y): a point of the picture in percent (0..100) from its left and top edges.
    void CenterOnPoint(int x, int y) override;
    // Pan and tilt in degrees, zoom as a factor (0: leave the zoom). Nothing is written
    // for a value that is not finite.
    void SetAbsolutePosition(float pan, float tilt, float zoom) override;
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
    void StopScan() override;
    void StartAutoPan(int speed) override;
    void RunPattern(int n) override;
    void RequestPosition(CPositionRequest request) override;
    void BeginPatternRecord(int n) override;
    void SetPatternStep(int preset, int speed, int time) override;
    // Empty: the camera has no commands for these.
    void StartScan(int arg) override;
    void StopAutoPan() override;
    void StopPattern(int n) override;
    void AddPatternPreset(int n) override;
    void EndPatternRecord() override;

    // The worker's answer to a position read (worker thread).
    void OnSdkReply(int replyKind, BOOL succeeded, const HikvisionBlock& answer) override;

    // Speed 0..100 to the SDK's steps 1..7.
    static int SpeedStep(int speed);

    CHikvisionThread& Worker() { return *m_worker; }

private:
    void Queue(int kind, int command, int value, int kindMask, int replyKind = 0);
    void QueueCruise(int command, int route, int point, int input);

    int m_cruiseRoute = 0;     // route of the last recorded or run pattern
    int m_cruisePoint = 1;     // next point of the pattern being recorded
    const int m_channel;
    bool m_centerPending = false;
    int m_centerX = 0;         // -100..100
    int m_centerY = 0;
    CPositionRequest m_positionRequest;
    bool m_reportPending = false;
    // Last: made when every field above exists, stopped first in the destructor.
    std::unique_ptr<CHikvisionThread> m_worker;
};
