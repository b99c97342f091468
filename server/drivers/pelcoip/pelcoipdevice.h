#pragma once
// CPelcoIPDevice: Pelco network cameras (camera type 29) through Pelco's SOAP 1.1 control
// services: PositioningControl (velocity moves, absolute positions, centring),
// LensControl (zoom, focus, iris, magnification) and ScriptControl (presets, patterns).
// Every operation posts one or two SOAP requests to "http://<address>/control/<service>-1"
// on the camera's HTTP connection; nothing is read back. The camera's address is checked
// before it reaches a URL (httpcgilink.h).
//
// Credentials: every request carries "Authorization: Basic" with the record's user name
// and password, the camera's own protocol over plain HTTP. The header lines are never
// traced or shown.
//
// Speeds: pan (s + 100) x 64 (6400..12800, negative to the left; the camera moves even
// at speed 0), tilt s x 40 (0..4000, negative downwards). Positions in hundredths of a
// degree (tilt negated) and of the zoom factor, truncated and kept within int; a value
// that is not finite sends nothing.
//
// Kind masks (kindmask.h): 1 pan, 2 tilt, 3 diagonal, 4 zoom (its stop too, with the stop
// flag), 8 scripts (going to a preset, running a pattern); private masks with the stop
// flag for the pan, tilt, pan-and-tilt, focus and iris stops and halting a pattern, so a
// newer copy replaces a waiting one and no move or script replaces them; private masks for the absolute
// position, the magnification and centring; 0 for focus and iris moves; storing a preset
// is a store (kKindStore) of two requests, BeginScript and EndScript, queued as one unit.
//
// Threads: callers hold the device lock; the connection's queue locks itself. The
// connection belongs to the device list and outlives the driver.

#include <string>
#include <string_view>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/httpcgi/httpcgilink.h"

class CConnection;
class DeviceServices;

inline constexpr int kKindPelcoIPPanStop = KindPrivate(0) | kKindStop;
inline constexpr int kKindPelcoIPTiltStop = KindPrivate(1) | kKindStop;
inline constexpr int kKindPelcoIPPanTiltStop = KindPrivate(2) | kKindStop;
inline constexpr int kKindPelcoIPFocusStop = KindPrivate(3) | kKindStop;
inline constexpr int kKindPelcoIPIrisStop = KindPrivate(4) | kKindStop;
inline constexpr int kKindPelcoIPPosition = KindPrivate(5);
inline constexpr int kKindPelcoIPMagnification = KindPrivate(6);
inline constexpr int kKindPelcoIPCentre = KindPrivate(7);
// Halting a pattern: no later script (a go-to, another pattern) may replace it.
inline constexpr int kKindPelcoIPScriptHalt = KindPrivate(8) | kKindStop;

// The three parts of one request.
struct PelcoIPRequest {
    std::string url;
    std::string headers;
    std::string body;
};

// The request of `action` of `service` with `content` inside the action's element.
PelcoIPRequest MakePelcoIPRequest(std::string_view address, std::string_view user, std::string_view password,
                                  std::string_view service, std::string_view action, std::string_view content);

class CPelcoIPDevice : public CCamDevice {
public:
    CPelcoIPDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CPelcoIPDevice() override;

    // (x, y): a point of the picture in percent from its left and top edges.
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
    void RunPattern(int n) override;

private:
    void Send(std::string_view service, std::string_view action, std::string_view content, int kindMask);
    void Velocity(const std::string& rotation, int kindMask);

    HttpCgiLink m_link;
};
