#pragma once
// CAxisDevice: Axis network cameras and video servers (camera type 12) over their own
// HTTP interface, the CGI programs /axis-cgi/com/ptz.cgi and /axis-cgi/com/ptzconfig.cgi.
//
// Every operation formats one URL, or a short fixed run of them, and queues it with
// CHTTPConnection::Get; the connection's worker performs it and answers the camera's
// authentication challenge, so no URL carries credentials. The camera moves until it is
// told to stop, so the driver keeps no timer and repeats nothing.
//
// Kind masks (kindmask.h): 1 pan, 2 tilt, 3 both axes, 4 zoom, 8 go to preset; the
// private masks below for what must not pile up (each stop's second copy, the automatics
// after a zoom stop, the focus and iris stops, an absolute position, centring, the
// position query), so a newer one replaces the copy still waiting; 0 for the rest (menu
// steps, focus and iris moves); storing a preset is a store (kKindStore). Every stop carries the stop flag.
// Continuous pan and tilt travel in one request ("continuouspantiltmove=<pan>,<tilt>",
// -100..100, right and up positive) that always carries both axes, so starting one axis
// keeps the other going. A single-axis move takes its speed as 0..100 and its direction
// from the operation. Each stop goes out twice: first with the axis's mask, which
// replaces a move of that axis still waiting, then with a private mask, which no later
// move can replace, so the stop always reaches the camera.
//
// Position: RequestPosition keeps the client's request (the last one wins) and queues
// "query=position" asking for the text answer (reply kind 7); OnReply reads that answer
// strictly (axisreply.h) and reports pan, tilt (down positive) and the camera's zoom
// value through ReportPosition. The request is kept after the report.
//
// Threads: socket workers (frames), the main thread (the sweep's automatic stop) and the
// reply thread (OnReply) call in, each holding the device lock (LockedDevice). The driver
// takes the device lock again (it is recursive) wherever it touches its fields, so the
// position request that a socket worker writes and the reply thread reads is never seen
// half-replaced, whoever calls. The connection only queues; nothing here waits for the
// camera.
//
// Ownership: the connection belongs to the device list and outlives the driver. A record
// whose connection is not an HTTP connection gets a driver that sends nothing and shows
// "Not connected".

#include <string>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"

class CConnection;
class CHTTPConnection;
class DeviceServices;

// The reply kind of the position query's answer.
inline constexpr int kAxisPositionReply = 7;

inline constexpr int kKindAxisPanStopCopy = KindPrivate(0);
inline constexpr int kKindAxisTiltStopCopy = KindPrivate(1);
inline constexpr int kKindAxisPanTiltStopCopy = KindPrivate(2);
inline constexpr int kKindAxisZoomStopCopy = KindPrivate(3);
inline constexpr int kKindAxisAutoFocus = KindPrivate(4);
inline constexpr int kKindAxisAutoIris = KindPrivate(5);
inline constexpr int kKindAxisFocusStop = KindPrivate(6);
inline constexpr int kKindAxisIrisStop = KindPrivate(7);
inline constexpr int kKindAxisPosition = KindPrivate(8);
inline constexpr int kKindAxisCentre = KindPrivate(9);
inline constexpr int kKindAxisPositionQuery = KindPrivate(10);

// The camera's zoom value 585 x factor - 584 of the factor the client meant, truncated
// into 1..9999; a factor below 1 (or none) counts as 1.
int AxisCameraZoom(float factor);

class CAxisDevice : public CCamDevice {
public:
    CAxisDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CAxisDevice() override;

    // (x, y): a point of the picture in percent of its width and height from its left
    // and top edges; the camera does the geometry.
    void CenterOnPoint(int x, int y) override;
    // Pan 0..360 and tilt 0..90 (down) in degrees as the server delivers them, zoom as a
    // factor (below 1 counts as 1). Nothing is sent for a pan or tilt that is not finite.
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
    // n as the client sends it (0 = first preset); the camera numbers from 1. A negative
    // n, or one whose successor does not fit an int, sends nothing.
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void MenuOn() override;
    void MenuOff() override;
    void MenuUp() override;
    void MenuDown() override;
    void MenuLeft() override;
    void MenuRight() override;
    void MenuEnter() override;
    // Any answer handed over is read as a position answer; the kind is not examined.
    void OnReply(int kind, const BYTE* data, int length) override;
    void RequestPosition(CPositionRequest request) override;

    // The state of the continuous move, for tests and the Status window.
    int GetPanSpeed() const;
    int GetTiltSpeed() const;
    int GetCameraNumber() const { return m_cameraNumber; }
    CPositionRequest GetPositionRequest() const;

private:
    // Queues a command: no answer, no device name.
    void Queue(const std::string& url, int kindMask);
    // A ptz.cgi or ptzconfig.cgi URL for this camera with the given parameters.
    std::string PtzUrl(const char* parameters) const;
    std::string ConfigUrl(const char* parameters) const;
    // The current pan/tilt pair, with the given mask.
    void QueueMove(int kindMask);
    // The current pair twice, as stops: with the axis's mask, then with its copy's mask.
    void QueueStop(int kindMask, int copyMask);

    CHTTPConnection* const m_connection;   // null when the record's connection is not HTTP
    int m_panSpeed = 0;                    // -100..100, negative = left
    int m_tiltSpeed = 0;                   // -100..100, negative = down
    const int m_cameraNumber;              // "camera=%d": the record's comm
    CPositionRequest m_positionRequest;    // guarded by the device lock
};
