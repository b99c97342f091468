#pragma once
// CEvidenceDevice (camera type 30) and CBewardDevice (type 35, "Beward (BD)"): dome
// cameras steered through "cgi-bin/com/ptz.cgi" and "cgi-bin/com/ptzconfig.cgi", an
// interface shaped like Axis's, always for camera 1. Both share the operations of
// EvidenceCgiDevice; they differ in the zoom stop, storing a preset, the absolute
// position and the reading of the position answer.
//
// Every operation formats one URL, or a short fixed run of them, and queues it with
// CHTTPConnection::Get; the connection's worker answers the camera's authentication
// challenge, so no URL carries credentials. The camera moves until told to stop.
//
// Kind masks (kindmask.h): 1 pan, 2 tilt, 3 both axes, 4 zoom, 8 going to a preset. Each
// pan or tilt stop goes out twice: with the axis's mask, which replaces a waiting move of
// that axis, then with a private mask, which no later move can replace. Focus and iris
// moves and stops have private masks of their own, never the zoom's, so no lens command
// can delete a waiting zoom stop. Private masks as well for what must not pile up (the
// automatics after an Evidence zoom stop, an absolute position, centring, the position
// query). Mask 0 for the menu steps, a store (kKindStore) for storing a preset: each of
// those goes out.
//
// Continuous pan and tilt travel in one request ("continuouspantiltmove=<pan>,<tilt>",
// -100..100, right and up positive) that carries both axes.
//
// Position: RequestPosition keeps the client's request (the last one wins, kept after the
// report) and queues "query=position" for the text answer (reply kind 7); OnReply reads
// it (evidencereply.h) whatever the kind and reports through ReportPosition.
//
// Threads: socket workers, the sweep and the reply thread call in holding the device
// lock, which guards every field here.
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
inline constexpr int kEvidencePositionReply = 7;

inline constexpr int kKindEvidencePanStopCopy = KindPrivate(0);
inline constexpr int kKindEvidenceTiltStopCopy = KindPrivate(1);
inline constexpr int kKindEvidencePanTiltStopCopy = KindPrivate(2);
inline constexpr int kKindEvidenceZoomStopCopy = KindPrivate(3);
inline constexpr int kKindEvidenceAutoFocus = KindPrivate(4);
inline constexpr int kKindEvidenceAutoIris = KindPrivate(5);
inline constexpr int kKindEvidenceFocusMove = KindPrivate(6);
inline constexpr int kKindEvidenceFocusStop = KindPrivate(7);
inline constexpr int kKindEvidenceIrisMove = KindPrivate(8);
inline constexpr int kKindEvidenceIrisStop = KindPrivate(9);
inline constexpr int kKindEvidencePosition = KindPrivate(10);
inline constexpr int kKindEvidenceCentre = KindPrivate(11);
inline constexpr int kKindEvidencePositionQuery = KindPrivate(12);

// The operations both camera types share.
class EvidenceCgiDevice : public CCamDevice {
public:
    ~EvidenceCgiDevice() override;

    // (x, y) in percent of the picture's width and height, as received.
    void CenterOnPoint(int x, int y) override;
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
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void StopFocus() override;
    void IrisOpen(int speed) override;
    void IrisClose(int speed) override;
    void StopIris() override;
    // n as the client sends it (0 = first preset); the camera numbers from 1. A negative
    // n, or one whose successor does not fit an int, sends nothing.
    void GotoPreset(int n) override;
    void MenuOn() override;
    void MenuOff() override;
    void MenuUp() override;
    void MenuDown() override;
    void MenuLeft() override;
    void MenuRight() override;
    void MenuEnter() override;
    void RequestPosition(CPositionRequest request) override;

    int GetPanSpeed() const;
    int GetTiltSpeed() const;
    CPositionRequest GetPositionRequest() const;

protected:
    EvidenceCgiDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);

    void Queue(const std::string& url, int kindMask);
    // "http://<address>/cgi-bin/com/ptz.cgi?camera=1&<parameters>".
    std::string PtzUrl(const char* parameters) const;
    std::string ConfigUrl(const char* parameters) const;
    // The absolute move with pan and tilt already in the camera's numbers.
    void QueuePosition(int pan, int tilt, const std::string& zoomPart);
    const CPositionRequest& PositionRequest() const { return m_positionRequest; }

private:
    void QueueMove(int kindMask);
    void QueueStop(int kindMask, int copyMask);

    CHTTPConnection* const m_connection;   // null when the record's connection is not HTTP
    int m_panSpeed = 0;                    // -100..100, negative = left
    int m_tiltSpeed = 0;                   // -100..100, negative = down
    CPositionRequest m_positionRequest;
};

class CEvidenceDevice final : public EvidenceCgiDevice {
public:
    CEvidenceDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CEvidenceDevice() override;

    // Pan and tilt rounded to whole degrees (halves up); the zoom is not sent. Nothing is
    // sent for a pan or tilt that is not finite.
    void SetAbsolutePosition(float pan, float tilt, float zoom) override;
    // The zoom stop, then focus and iris back to the camera's automatics.
    void StopZoom() override;
    void SetPreset(int n) override;
    // Pan, tilt and zoom as read; the zoom units are also the status.
    void OnReply(int kind, const BYTE* data, int length) override;
};

class CBewardDevice final : public EvidenceCgiDevice {
public:
    CBewardDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CBewardDevice() override;

    // Pan 0..360 with the pan offset added, sent as -180..180 or, with a pan scale, as
    // scale x pan / 180; tilt as given; both rounded (halves up). A zoom factor other than
    // 0 is held to 1..8 and sent in the camera's units by the Beward curve of the
    // record's model. Nothing is sent for a pan or tilt that is not finite.
    void SetAbsolutePosition(float pan, float tilt, float zoom) override;
    void StopZoom() override;
    void SetPreset(int n) override;
    // Pan less the offset in 0..360 (the pan scale is not undone), tilt as read, the zoom
    // as a factor on the model's curve; the zoom units are the status.
    void OnReply(int kind, const BYTE* data, int length) override;

    int GetPanScale() const { return m_panScale; }

private:
    const int m_panScale;   // tweaks.ini "SetPanScale180"; 0: none
};
