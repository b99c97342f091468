#pragma once
// CActiDevice: Acti cameras (camera type 45) through "cgi-bin/encoder", one command per
// request, with the camera's user name and password as the query parameters "User" and
// "PWD". The camera's address is checked before it reaches a URL (httpcgilink.h).
//
// Credentials: percent-encoded (every byte but A-Z a-z 0-9 "-._~"), so that "&", "#",
// "%", "+" or a space stays inside its parameter. These URLs carry a secret: the driver
// never traces or shows them.
//
// Speeds: the client's 0..100 as the camera's steps 0..5 (v x 5 / 100, truncated).
//
// Positions are read in two steps: "POSITION_GET" (reply kind 21, "='<pan>,<tilt>'" in
// hundredths of a degree), then "zoom_position" (reply kind 22, "='<units>'"). The zoom
// answer completes a waiting report and a waiting centring. Answers are read only up to
// their length or first NUL; one without "='" or the numbers changes nothing.
//
// Zoom: a factor is clamped to 1..8 before the Acti curve, and units read back give a
// factor of at least 1 (the curve's clamped forms both ways). A centring on the middle
// of the picture sends nothing.
//
// Kind masks (kindmask.h): 1 pan, 2 tilt, 3 diagonal, 4 zoom, 8 going to a preset.
// Private masks for the stops (with kKindStop), the automatic-focus switch, focus steps,
// the position query (1024) and the zoom query, and absolute positions, so a newer copy
// replaces a waiting one. Storing a preset is a store (kKindStore): it goes out, and no
// later request replaces what waits before it.
//
// Threads: socket workers, the sweep and the reply thread call in holding the device
// lock, which guards every field here.
// Ownership: the connection belongs to the device list and outlives the driver.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/devices/positionrequest.h"
#include "server/drivers/httpcgi/httpcgilink.h"

class CConnection;
class DeviceServices;

inline constexpr int kActiReplyPanTilt = 21;
inline constexpr int kActiReplyZoom = 22;
inline constexpr int kActiMaxReply = 1024;

inline constexpr int kKindActiMoveStop = KindPrivate(0) | kKindStop;
inline constexpr int kKindActiFocusAuto = KindPrivate(1);
inline constexpr int kKindActiPositionQuery = KindPrivate(2);   // 1024
inline constexpr int kKindActiFocusManual = KindPrivate(3);
inline constexpr int kKindActiFocusStep = KindPrivate(4);
inline constexpr int kKindActiZoomStop = KindPrivate(5) | kKindStop;
inline constexpr int kKindActiZoomQuery = KindPrivate(6);
inline constexpr int kKindActiPosition = KindPrivate(7);
inline constexpr int kKindActiZoomDirect = KindPrivate(8);

inline constexpr double kActiMinZoom = 1.0;
inline constexpr double kActiMaxZoom = 8.0;

// Percent-encodes every byte of `text` but A-Z, a-z, 0-9 and "-._~".
std::string ActiQueryEscape(std::string_view text);
// The integers after the first "='" of an answer: one or two ("%d" or "%d,%d").
std::optional<int> ActiReadZoom(std::string_view answer);
std::optional<std::pair<int, int>> ActiReadPanTilt(std::string_view answer);

class CActiDevice : public CCamDevice {
public:
    CActiDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CActiDevice() override;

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
    // pan: negative left; tilt: negative up.
    void MoveDiagonal(int pan, int tilt) override;
    void ZoomIn(int speed) override;
    void ZoomOut(int speed) override;
    void StopZoom() override;
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void OnReply(int kind, const BYTE* data, int length) override;
    void RequestPosition(CPositionRequest request) override;

    void SendCommand(const std::string& command, int kindMask, int replyKind = 0, int replyLength = 0);

    // State, for tests.
    bool IsReportPending() const;
    bool IsCenterPending() const;

private:
    void StopMove();
    void Center(double factor);

    HttpCgiLink m_link;
    const std::string m_user;       // escaped for the query
    const std::string m_password;   // escaped for the query; never traced
    CPositionRequest m_positionRequest;
    float m_pan = 0;
    float m_tilt = 0;
    bool m_reportPending = true;
    bool m_centerPending = false;
    int m_centerX = 0;
    int m_centerY = 0;
};
