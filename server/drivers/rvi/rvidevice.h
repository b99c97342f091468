#pragma once
// CRVIDevice: RVI cameras (camera type 41) through "cgi-bin/ptz.cgi" with readable
// command words, absolute positions on the RVI zoom curve and a position report read
// from the camera's status answer. The camera's address is checked before it reaches a
// URL (httpcgilink.h); a camera with an unusable address sends nothing.
//
// Speeds: the client's 0..100 (sign ignored) as the camera's steps 1..8
// (7 x |v| / 100 + 1, truncated).
//
// Zoom: a factor is clamped to 1..16 before the curve, and the curve's clamped form is
// used both ways, so the camera never gets an extrapolated position and a report never
// carries a wild factor.
//
// Status answer (reply kind 20): "status.Position[i]=<number>" for i = 0 (pan degrees),
// 1 (tilt degrees) and 2 (zoom units); some firmware spells the key "status.Postion[i]="
// and either spelling is read for each value. The answer is read only up to its length
// or its first NUL. An answer without all three values produces no report and leaves the
// request pending for the next answer.
//
// Kind masks (kindmask.h): 1 pan, 2 tilt, 3 diagonal, 4 zoom. Private masks for focus,
// iris, going to a preset, menu on/off, the scan switches, patterns, centring, absolute
// positions and the status query, and for each stop (with kKindStop), so a newer copy
// replaces a waiting one. Storing a preset is a store (kKindStore); the start and end of a
// pattern's recording are recorded-position stores (kKindRecordedStore), never merged with an
// identical one: a later request replaces none of them, so an end never takes the place of
// its begin. The menu steps keep mask 0.
//
// Threads: socket workers, the sweep and the reply thread call in holding the device
// lock, which guards every field here.
// Ownership: the connection belongs to the device list and outlives the driver.

#include <optional>
#include <string>
#include <string_view>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/devices/positionrequest.h"
#include "server/drivers/httpcgi/httpcgilink.h"

class CConnection;
class DeviceServices;

inline constexpr int kRVIReplyStatus = 20;

inline constexpr int kKindRVIFocus = KindPrivate(0);
inline constexpr int kKindRVIIris = KindPrivate(1);
inline constexpr int kKindRVIGoto = KindPrivate(2);
inline constexpr int kKindRVIMenu = KindPrivate(3);
inline constexpr int kKindRVIAutoPan = KindPrivate(4);
inline constexpr int kKindRVIScan = KindPrivate(5);
inline constexpr int kKindRVIPattern = KindPrivate(6);
inline constexpr int kKindRVICenter = KindPrivate(7);
inline constexpr int kKindRVIPosition = KindPrivate(8);
inline constexpr int kKindRVIStatus = KindPrivate(9);
inline constexpr int kKindRVIPanStop = KindPrivate(10) | kKindStop;
inline constexpr int kKindRVITiltStop = KindPrivate(11) | kKindStop;
inline constexpr int kKindRVIZoomStop = KindPrivate(12) | kKindStop;
inline constexpr int kKindRVIFocusStop = KindPrivate(13) | kKindStop;
inline constexpr int kKindRVIIrisStop = KindPrivate(14) | kKindStop;
// The three requests that end scans and patterns.
inline constexpr int kKindRVIAutoPanOff = KindPrivate(15);
inline constexpr int kKindRVIScanOff = KindPrivate(16);
inline constexpr int kKindRVIPatternOff = KindPrivate(17);

inline constexpr double kRVIMinZoom = 1.0;
inline constexpr double kRVIMaxZoom = 16.0;

// Value i (0..2) of a status answer under either spelling of its key; nothing when the
// key is missing or no number follows it.
std::optional<double> RVIStatusValue(std::string_view answer, int i);

class CRVIDevice : public CCamDevice {
public:
    CRVIDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CRVIDevice() override;

    std::string GetStatusText() const override;
    void CenterOnPoint(int x, int y) override;
    void SetAbsolutePosition(float pan, float tilt, float zoom) override;
    void PanRight(int speed) override;
    void PanLeft(int speed) override;
    void StopPan() override;
    void StopTilt() override;
    void StopPanTilt() override;
    void TiltUp(int speed) override;
    void TiltDown(int speed) override;
    // pan: negative left; tilt: negative up.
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
    void MenuOn() override;
    void MenuOff() override;
    void StartScan(int arg) override;
    void StopScan() override;
    void StartAutoPan(int speed) override;
    void StopAutoPan() override;
    void RunPattern(int n) override;
    void StopPattern(int n) override;
    void MenuUp() override;
    void MenuDown() override;
    void MenuLeft() override;
    void MenuRight() override;
    void MenuEnter() override;
    void OnReply(int kind, const BYTE* data, int length) override;
    void RequestPosition(CPositionRequest request) override;
    void BeginPatternRecord(int n) override;
    void EndPatternRecord() override;

    void SendAction(bool start, const char* code, int arg1, int arg2, int kindMask);
    void SendPositionAbs(double pan, double tilt, double zoomUnits);

    // State, for tests.
    bool IsReportPending() const;

private:
    void StopScansAndPatterns();

    HttpCgiLink m_link;
    bool m_reportPending = false;
    int m_patternRecording = -1;
    CPositionRequest m_positionRequest;
};
