#pragma once
// CPanasonicWVDevice: Panasonic WV network cameras (camera type 26) through their CGI
// programs: cgi-bin/directctrl (continuous pan, tilt, zoom, focus), cgi-bin/camctrl (iris,
// presets, automatic modes, centring), cgi-bin/camposiset (storing a preset),
// cgi-bin/absctrl (absolute position) and cgi-bin/absget (position query).
//
// Every operation formats one URL and queues it with CHTTPConnection::Get; the
// connection's worker performs it and answers the camera's authentication challenge, so
// no URL carries credentials. The camera moves until it is told to stop; the driver
// repeats nothing.
//
// Kind masks (kindmask.h): 1 pan, 2 tilt, 4 lens (zoom, focus and iris moves share it, so
// a waiting lens move is replaced by any later one). Each lens stop goes out twice: with
// the lens mask, which replaces a lens move still waiting, then with a private mask of
// its own, which no later lens move can replace, so a zoom stop followed at once by a
// focus move still stops the zoom. Private masks as well for the requests that must not
// pile up: going to a preset, the automatic modes (the last one asked for wins), an
// absolute position, centring and the position query. Storing a preset is a store
// (kKindStore): each store goes out.
//
// Speeds: the client's 0..100 onto the camera's 0..255 (v x 255 / 100, truncated),
// negative for left and up; zoom, focus and iris run at the camera's fixed rates.
//
// Position: RequestPosition keeps the client's request (the last one wins) and sends a
// query only when none is outstanding; OnTick forgets an outstanding query 5 s after it
// was sent (or when the clock reads earlier than its time), so a lost answer blocks new
// queries for at most 5 s. OnReply reads the answer of kind 12 (panasonicwvreply.h) and
// reports pan, tilt and zoom factor with status 1.
//
// Threads: socket workers, the sweep (OnTick) and the reply thread (OnReply) call in, each
// holding the device lock, which guards every field here.
//
// Ownership: the connection belongs to the device list and outlives the driver. A record
// whose connection is not an HTTP connection gets a driver that sends nothing and shows
// "Not connected".

#include <cstdint>
#include <random>
#include <string>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"

class CConnection;
class CHTTPConnection;
class DeviceServices;

// The reply kind of the position query's answer.
inline constexpr int kPanasonicWVPositionReply = 12;
// How long an unanswered position query blocks the next one.
inline constexpr std::int64_t kPanasonicWVQueryTimeoutMs = 5000;

inline constexpr int kKindPanasonicWVZoomStopCopy = KindPrivate(0);
inline constexpr int kKindPanasonicWVFocusStopCopy = KindPrivate(1);
inline constexpr int kKindPanasonicWVIrisStopCopy = KindPrivate(2);
inline constexpr int kKindPanasonicWVGotoPreset = KindPrivate(3);
inline constexpr int kKindPanasonicWVAutoMode = KindPrivate(4);
inline constexpr int kKindPanasonicWVPosition = KindPrivate(5);
inline constexpr int kKindPanasonicWVCentre = KindPrivate(6);
inline constexpr int kKindPanasonicWVPositionQuery = KindPrivate(7);

class CPanasonicWVDevice : public CCamDevice {
public:
    CPanasonicWVDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CPanasonicWVDevice() override;

    void OnTick() override;
    // (x, y): a point in percent of the picture's width and height, sent in a 640 x 480
    // picture.
    void CenterOnPoint(int x, int y) override;
    // Pan and tilt in degrees, zoom as a factor; each sent in tenths, truncated. A zoom of
    // exactly 0 is left out. Nothing is sent for a pan or tilt that is not finite.
    void SetAbsolutePosition(float pan, float tilt, float zoom) override;
    std::string GetStatusText() const override;
    void PanRight(int speed) override;
    void PanLeft(int speed) override;
    void StopPan() override;
    void StopTilt() override;
    void TiltUp(int speed) override;
    void TiltDown(int speed) override;
    void ZoomIn(int speed) override;
    void ZoomOut(int speed) override;
    void StopZoom() override;
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void StopFocus() override;
    void IrisOpen(int speed) override;
    void IrisClose(int speed) override;
    void StopIris() override;
    // n as the camera numbers its presets; a negative n sends nothing.
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void StartScan(int arg) override;
    void StopScan() override;
    void StartAutoPan(int speed) override;
    void StopAutoPan() override;
    // Acts on kind 12 only.
    void OnReply(int kind, const BYTE* data, int length) override;
    void RequestPosition(CPositionRequest request) override;

    // State, for tests and the Status window.
    bool IsQueryPending() const;
    CPositionRequest GetPositionRequest() const;

private:
    void Queue(const std::string& url, int kindMask);
    std::string Url(const char* path) const;

    CHTTPConnection* const m_connection;   // null when the record's connection is not HTTP
    CPositionRequest m_positionRequest;
    bool m_queryPending = false;
    std::int64_t m_queryTimeMs = 0;        // monotonic ms of the last position query
    std::minstd_rand m_pageNumbers;        // the query's page number only defeats caches
};
