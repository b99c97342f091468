#pragma once
// CSamsungIP2Device: second-generation Samsung network cameras (camera type 42) through
// "stw-cgi/ptzcontrol.cgi" (moves, presets, swing, groups, absolute position, position
// query) and "stw-cgi/ptzconfig.cgi" (storing presets), with "cgi-bin/ptz.cgi" for the
// on-screen menu. Every operation becomes one GET queued with CHTTPConnection::Get; the
// connection's worker performs it with the camera's credentials. Commands expect no
// answer; the position query (reply kind 6) hands its text to OnReply.
//
// Continuous moves carry speed steps 1..6 (samsungipcommon.h); on this interface a
// positive Tilt moves up. Preset and group numbers go to the camera as the client sends
// them; a negative one sends nothing.
//
// Position: as the first generation (samsungipdevice.h): RequestPosition keeps the
// request and queries; CenterOnPoint marks a centring and queries; the next usable
// answer serves a waiting centring, otherwise it is reported.
//
// Kind masks (kindmask.h): pan 1, tilt 2, diagonal 3, zoom 4, go to preset 8; the stops
// (with the stop flag), focus moves, swing, group runs, the absolute position and the
// queries have private masks, so a newer copy replaces a waiting one and no move replaces
// a stop. Storing a preset is a store (kKindStore), the menu keys keep mask 0: each
// must go out, in turn.
//
// Threads: socket workers (frames), the 50 ms sweep (the automatic stop) and the reply
// thread (OnReply) call in, each holding the device lock, which guards the fields below;
// the driver takes it again itself (it is recursive). Requests are only queued.

#include <string>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"

class CConnection;
class CHTTPConnection;
class DeviceServices;

inline constexpr int kKindSamsungIP2PanStop = KindPrivate(0);
inline constexpr int kKindSamsungIP2TiltStop = KindPrivate(1);
inline constexpr int kKindSamsungIP2Stop = KindPrivate(2);
inline constexpr int kKindSamsungIP2ZoomStop = KindPrivate(3);
inline constexpr int kKindSamsungIP2Focus = KindPrivate(4);
inline constexpr int kKindSamsungIP2FocusStop = KindPrivate(5);
inline constexpr int kKindSamsungIP2Swing = KindPrivate(6);
inline constexpr int kKindSamsungIP2Group = KindPrivate(7);
inline constexpr int kKindSamsungIP2Position = KindPrivate(8);
inline constexpr int kKindSamsungIP2Query = KindPrivate(9);
inline constexpr int kKindSamsungIP2CentreQuery = KindPrivate(10);

class CSamsungIP2Device : public CCamDevice {
public:
    CSamsungIP2Device(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CSamsungIP2Device() override;

    void CenterOnPoint(int x, int y) override;
    // Pan and tilt in degrees, zoom as a factor (below 1, or none, counts as 1). A pan or
    // tilt that is not finite sends nothing.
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
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void MenuOn() override;
    void MenuOff() override;
    void StartAutoPan(int speed) override;   // the speed is not used
    void StopAutoPan() override;
    void RunPattern(int n) override;
    void StopPattern(int n) override;        // stops whichever group runs
    void MenuUp() override;
    void MenuDown() override;
    void MenuLeft() override;
    void MenuRight() override;
    void MenuEnter() override;
    void OnReply(int kind, const BYTE* data, int length) override;
    void RequestPosition(CPositionRequest request) override;

    bool IsCentrePending() const;

private:
    void SendPtzCgi(const std::string& query);
    void SendPtzControl(const std::string& query, int kindMask);
    // Preset stores only: queued as a store (kindmask.h).
    void SendPtzConfig(const std::string& query);
    void QueryPtzControl(const std::string& query, int kindMask);
    void QueuePosition(float pan, float tilt, float zoom);

    CHTTPConnection* const m_connection;   // null when the record's connection is not HTTP
    CPositionRequest m_positionRequest;
    bool m_centerPending = false;
    int m_centerX = 0;   // -100..100 from the picture's centre
    int m_centerY = 0;
};
