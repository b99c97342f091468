#pragma once
// CSamsungTDevice: Samsung RS-485 domes with the 11-byte protocol (camera type 39). The
// driver keeps no movement state: each frame carries only its own command. Speeds 0..100
// become 0..63, truncating.
//
// Position: a request asks the dome for pan and tilt; that answer is kept and answered in
// turn by a zoom query, and the zoom answer reports the kept pan and tilt with the zoom to
// every waiting client (a zoom answer without an earlier pan/tilt answer reports the last
// kept values, 0 and 0 at first). Waiting requests lapse when no answer came within 12 s
// of the last pan/tilt query, and a centring waits for its answer at most 5 s. The list
// holds at most kSamsungMaxRequests entries.
//
// Absolute moves send pan and tilt, then (for a factor above 0.1) the zoom through the
// Samsung T curve, then the execute command.
//
// Kind masks (kindmask.h): pan 1, tilt 2, both 3, zoom 4, go to preset 8; the queries, the
// three frames of an absolute move, the single-axis and joint, zoom, focus and iris stops
// and the focus and iris moves have private masks, so a newer copy replaces a waiting one
// and no move of one axis replaces the joint stop. Every stop carries the stop flag. Menu keys and auto-pan
// keep mask 0; storing a preset is a store (kKindStore).
//
// Threads: as CSamsungDevice (samsungdevice.h): every entry path holds the device lock,
// which guards every field below.

#include <cstdint>
#include <string>
#include <vector>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/samsung/samsungframes.h"

class CConnection;
class DeviceServices;

inline constexpr int kKindSamsungTPanStop = KindPrivate(0) | kKindStop;
inline constexpr int kKindSamsungTTiltStop = KindPrivate(1) | kKindStop;
inline constexpr int kKindSamsungTQuery = KindPrivate(2);      // 0x400
inline constexpr int kKindSamsungTPanTilt = KindPrivate(3);    // absolute pan and tilt
inline constexpr int kKindSamsungTZoomTo = KindPrivate(4);     // absolute zoom
inline constexpr int kKindSamsungTExecute = KindPrivate(5);
inline constexpr int kKindSamsungTZoomStop = KindPrivate(6) | kKindStop;
inline constexpr int kKindSamsungTFocus = KindPrivate(7);
inline constexpr int kKindSamsungTFocusStop = KindPrivate(8) | kKindStop;
inline constexpr int kKindSamsungTIris = KindPrivate(9);
inline constexpr int kKindSamsungTIrisStop = KindPrivate(10) | kKindStop;
// The joint stop ends both axes: no later move of one axis may replace it.
inline constexpr int kKindSamsungTPanTiltStop = KindPrivate(11) | kKindStop;

// How long waiting requests outlive the last pan/tilt query without an answer.
inline constexpr std::int64_t kSamsungTRequestLifetimeMs = 12000;

class CSamsungTDevice : public CCamDevice {
public:
    // `connection` belongs to the connection registry and outlives the driver; it may be
    // null, and then nothing is sent.
    CSamsungTDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CSamsungTDevice() override;

    // Only lets unanswered requests and a centring lapse.
    void OnTick() override;
    void CenterOnPoint(int x, int y) override;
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
    // Zoom, focus and iris run at the dome's own speed; the argument is not used.
    void ZoomIn(int speed) override;
    void ZoomOut(int speed) override;
    void StopZoom() override;
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void StopFocus() override;
    void IrisOpen(int speed) override;
    void IrisClose(int speed) override;
    void StopIris() override;
    // Preset numbers travel in one byte; one that does not fit is not sent.
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void MenuOn() override;
    void MenuOff() override;
    void StartAutoPan(int speed) override;   // the speed is not used
    void MenuLeft() override;
    void MenuEnter() override;
    void OnReply(int kind, const BYTE* data, int length) override;
    void RequestPosition(CPositionRequest request) override;
    // Sends nothing: only forgets a waiting centring.
    void ResetCamera() override;

    std::size_t GetWaitingRequests() const;
    bool IsCentrePending() const;

private:
    void SendFrame(BYTE command1, BYTE command2, BYTE d1, BYTE d2, BYTE d3, BYTE d4, int kindMask,
                   bool query = false);
    void SendPanTiltQuery();

    CConnection* const m_connection;
    bool m_centrePending = false;
    int m_centreOffsetX = 0;
    int m_centreOffsetY = 0;
    std::int64_t m_centreSince = 0;
    std::int64_t m_lastQuery = 0;
    double m_answerPan = 0.0;    // degrees, pan offset taken off
    double m_answerTilt = 0.0;
    std::vector<CPositionRequest> m_requests;
};
