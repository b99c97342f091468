#pragma once
// CLiLin2Device: LiLin domes with the 7-byte MLP2 protocol (camera type 24). Besides the
// movements it positions the dome absolutely, reads pan, tilt and zoom back, centres on
// a point of the picture and answers position requests, with the LiLin2 zoom curves.
//
// Movement frames: a = lens mode (0, 1 after FocusNear, 2 after FocusFar), b = `state`
// (0x01 right, 0x02 left, 0x04 up, 0x08 down, 0x10 zoom in, 0x20 zoom out, 0x40 set by
// every pan or tilt command, 0x80 by every zoom command), c = tilt speed x 16 + pan speed
// (speeds 0..15, the client's 0..100 truncated), d = 0.
//
// Angles. The dome counts pan the other way round, 0..15999 for a full turn; tilt 3264
// (horizon) to 7424 (straight down); zoom in its own units through the LiLin2 curve.
// With the camera's `PanOffset` (tweaks.ini) a client's pan p is sent as 360 - (p +
// offset); an answer r degrees reads back as (360 - r) - offset, so a dome sent to p
// reports p again. Readings go to the nearest whole degree as the dome's frames count.
//
// Readings: the pan, tilt and zoom queries ask for 7-byte answers (reply kinds 8, 9, 10).
// A centring and a position report each wait for the next full set of three readings. A
// pending report lapses after kLiLin2ReportLifetimeMs (injectable clock): a request that
// arrives after that queries the dome anew rather than waiting for answers that never
// came, and a late set reports nothing. The zoom reading is held to the curve's range, so
// the centring never divides by a wild or zero factor.
//
// Kind masks (kindmask.h): pan 1, tilt 2, both axes 3, zoom 4 (its stop with the stop
// flag), go to preset 8. The other stops (with the stop flag), focus and iris frames,
// scans, reset, each absolute axis and each query have private masks, so a newer copy
// replaces a waiting one and no move replaces a stop; the two frames of a focus, iris or
// scan command have one each (the focus and iris selects differ, so they differ too). A pattern step
// is a recorded position (kKindRecordedStore) after a go-to that is part of the recording
// (kKindRecording), the menu keys keep mask 0, storing a preset is a store (kKindStore): each
// must go out, in turn.
//
// Threads: socket workers (frames), the 50 ms sweep (the automatic stop) and the reply
// thread (OnReply) call in, each holding the device lock, which guards the fields below;
// the driver takes it again itself (it is recursive). Frames are only queued.

#include <cstdint>
#include <string>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/lilin/lilinframes.h"

class CConnection;
class DeviceServices;

inline constexpr int kKindLiLin2PanStop = KindPrivate(0);
inline constexpr int kKindLiLin2TiltStop = KindPrivate(1);
inline constexpr int kKindLiLin2PanTiltStop = KindPrivate(2);
inline constexpr int kKindLiLin2FocusSelect = KindPrivate(3);
inline constexpr int kKindLiLin2IrisSelect = KindPrivate(4);
inline constexpr int kKindLiLin2Focus = KindPrivate(5);
inline constexpr int kKindLiLin2Iris = KindPrivate(6);
inline constexpr int kKindLiLin2FocusStop = KindPrivate(7);
inline constexpr int kKindLiLin2IrisStop = KindPrivate(8);
inline constexpr int kKindLiLin2ScanSetup = KindPrivate(9);
inline constexpr int kKindLiLin2Scan = KindPrivate(10);          // start and stop alike
inline constexpr int kKindLiLin2Reset = KindPrivate(11);
inline constexpr int kKindLiLin2AbsPan = KindPrivate(12);
inline constexpr int kKindLiLin2AbsTilt = KindPrivate(13);
inline constexpr int kKindLiLin2AbsZoom = KindPrivate(14);
inline constexpr int kKindLiLin2PanQuery = KindPrivate(15);
inline constexpr int kKindLiLin2TiltQuery = KindPrivate(16);
inline constexpr int kKindLiLin2ZoomQuery = KindPrivate(17);

// Reply kinds of the three queries.
inline constexpr int kLiLin2PanReply = 8;
inline constexpr int kLiLin2TiltReply = 9;
inline constexpr int kLiLin2ZoomReply = 10;

// The dome's scales.
inline constexpr int kLiLin2PanUnits = 15999;    // a full turn
inline constexpr int kLiLin2TiltHorizon = 3264;
inline constexpr int kLiLin2TiltDown = 7424;     // 90 degrees
inline constexpr int kLiLin2TiltSpan = 4160;     // units per 90 degrees

inline constexpr std::int64_t kLiLin2ReportLifetimeMs = 5000;

class CLiLin2Device : public CCamDevice {
public:
    // `connection` belongs to the connection registry and outlives the driver; it may be
    // null (a record without a transport), and then nothing is sent.
    CLiLin2Device(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CLiLin2Device() override;

    void CenterOnPoint(int x, int y) override;
    // Pan and tilt in degrees (tilt down from the horizon, 0..90), zoom as a factor; a
    // zoom of 0 or below (or none at all) leaves the zoom as it is. A pan or tilt that is
    // not finite sends nothing.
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
    void FocusFar(int speed) override;   // the speed is not used (focus and iris)
    void FocusNear(int speed) override;
    void StopFocus() override;
    void IrisOpen(int speed) override;
    void IrisClose(int speed) override;
    void StopIris() override;
    // Preset numbers travel in one byte; one that does not fit sends nothing.
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void MenuOn() override;
    void MenuOff() override;
    void StartScan(int arg) override;   // the argument is not used
    void StopScan() override;
    void OnReply(int kind, const BYTE* data, int length) override;
    void RequestPosition(CPositionRequest request) override;
    void ResetCamera() override;
    void SetPatternStep(int preset, int speed, int time) override;

    // State, for tests and the Status window.
    BYTE GetState() const;
    int GetLensMode() const;
    bool IsReportPending() const;
    bool IsCentrePending() const;
    float GetLastPan() const;   // degrees as the client counts them, offset removed
    float GetLastTilt() const;
    float GetLastZoom() const;

private:
    void SendFrame(BYTE a, BYTE b, BYTE c, BYTE d, int kindMask, int replyKind = 0);
    void SendMove(int kindMask);
    void SendQueries();
    void SendValue(BYTE axis, int value, int kindMask);
    // Forgets a report whose readings did not all come in time.
    void ExpireReport();
    // The three readings are in: centre, report.
    void Complete();

    CPositionRequest m_positionRequest;
    CConnection* const m_connection;
    int m_panSpeed = 0;    // 0..15
    int m_tiltSpeed = 0;   // 0..15
    int m_lensMode = 0;
    BYTE m_state = 0;
    bool m_centerPending = false;
    int m_centerX = 0;   // -100..100 from the picture's centre
    int m_centerY = 0;
    float m_lastPan = 0;    // client's degrees, offset removed, 0..360
    float m_lastTilt = 0;
    float m_lastZoom = 1;   // factor, 1..25
    int m_rawZoom = 0;
    bool m_panKnown = false;
    bool m_tiltKnown = false;
    bool m_zoomKnown = false;
    bool m_reportPending = false;
    std::int64_t m_reportSince = 0;
};
