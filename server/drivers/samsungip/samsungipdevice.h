#pragma once
// CSamsungIPDevice: first-generation Samsung network cameras (camera type 32) through
// "cgi-bin/ptz.cgi" and "cgi-bin/about.cgi". Every operation becomes one GET queued with
// CHTTPConnection::Get; the connection's worker performs it with the camera's
// credentials, so no URL carries them. Commands expect no answer; the position query
// (reply kind 6) and the capability query (kind 17) hand their text to OnReply.
//
// Capability step: until the camera has answered the capability query usably, the
// query goes out before the 1st, 6th, 11th, ... command (SendCounted). Position queries
// and the capability query itself are not counted.
//
// Presets: the camera numbers them from 1, the client from 0 (n + 1 is sent). A
// negative n, or one whose successor does not fit an int, sends nothing.
//
// Position: RequestPosition keeps the client's request (the last one wins) and queues
// "query=ptz"; CenterOnPoint marks a centring and queues the same query. The next
// usable answer serves the centring when one waits (samsungipcommon.h: zoom below 1
// counts as 1, also in the division), otherwise it is reported.
//
// Kind masks (kindmask.h): pan 1, tilt 2, diagonal 3, zoom 4, go to preset 8; the stops
// (with the stop flag), focus moves, the absolute position and the queries have private
// masks (the centring's query its own, so it never takes the place of a report's), so a newer copy replaces a waiting one and no move replaces a stop. Storing a
// preset is a store (kKindStore) and the menu keys keep mask 0: each must go out, in turn.
//
// Threads: socket workers (frames), the 50 ms sweep (the automatic stop) and the reply
// thread (OnReply) call in, each holding the device lock, which guards the fields below;
// the driver takes it again itself (it is recursive). Requests are only queued.
//
// Ownership: the connection belongs to the device list and outlives the driver. A record
// whose connection is not an HTTP connection gets a driver that sends nothing.

#include <string>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"

class CConnection;
class CHTTPConnection;
class DeviceServices;

inline constexpr int kKindSamsungIPStop = KindPrivate(0);
inline constexpr int kKindSamsungIPZoomStop = KindPrivate(1);
inline constexpr int kKindSamsungIPFocus = KindPrivate(2);
inline constexpr int kKindSamsungIPFocusStop = KindPrivate(3);
inline constexpr int kKindSamsungIPPosition = KindPrivate(4);
inline constexpr int kKindSamsungIPQuery = KindPrivate(5);
inline constexpr int kKindSamsungIPCapability = KindPrivate(6);
inline constexpr int kKindSamsungIPCentreQuery = KindPrivate(7);

class CSamsungIPDevice : public CCamDevice {
public:
    CSamsungIPDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CSamsungIPDevice() override;

    // (x, y) in percent of the picture from its left and top edges.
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
    void ZoomIn(int speed) override;   // zoom runs at a fixed speed, focus without one
    void ZoomOut(int speed) override;
    void StopZoom() override;
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void StopFocus() override;
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void MenuOn() override;
    void MenuOff() override;
    void MenuUp() override;
    void MenuDown() override;
    void MenuLeft() override;
    void MenuRight() override;
    void MenuEnter() override;
    void OnReply(int kind, const BYTE* data, int length) override;
    void RequestPosition(CPositionRequest request) override;

    // State, for tests and the Status window.
    bool IsCapabilityKnown() const;
    bool IsCentrePending() const;

private:
    void Queue(const std::string& url, int kindMask);
    // A ptz.cgi command after the capability step.
    void SendCounted(const std::string& query, int kindMask);
    void QueryCapabilities();
    void QueuePosition(float pan, float tilt, float zoom);

    CHTTPConnection* const m_connection;   // null when the record's connection is not HTTP
    CPositionRequest m_positionRequest;
    bool m_capabilityKnown = false;
    int m_requestCount = 0;   // commands since the last capability query, 0..4
    bool m_centerPending = false;
    int m_centerX = 0;   // -100..100 from the picture's centre
    int m_centerY = 0;
};
