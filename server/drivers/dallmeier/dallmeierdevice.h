#pragma once
// CDallmeierDevice: Dallmeier domes (camera type 34) with their PTZ byte protocol
// (dallmeierptz.h), carried over the camera's TCP link (CDallmeierConnection, connection
// type 11). Movements and lens commands are short frames queued without an answer; the
// position query asks for the camera's 13-byte answer (reply kind 18), which the reply
// thread hands to OnReply.
//
// Kind masks (kindmask.h): 1 pan, 2 tilt, 3 the diagonal, 4 zoom, 8 going to a preset
// (storing one is a store, kKindStore). The camera
// has one stop frame (00 00 00) for everything; each stop goes out with the mask of what
// it ends (pan, tilt, both, zoom, or the private focus and iris masks, which the focus
// and iris moves share) and the stop flag. The position query and the absolute position
// have private masks: a newer query replaces the waiting one (both answer every waiting
// request), a newer target the waiting one.
//
// Position requests: at most three wait at once; a further one is dropped without a
// report, and a request equal to a waiting one (tag, client address and port) is not
// asked again. The answer reports to every waiting request and empties the list. While
// requests wait, OnTick repeats the query every 3 s; at the third query without an
// answer since the last request the waiting requests are dropped. Reports carry pan and
// tilt in degrees, the zoom factor and the camera's zoom units as status.
//
// Centring: CenterOnPoint asks for the position; the answer turns the point (as offsets
// from the picture's centre, horizontally opposite to the other drivers' sign) into an
// absolute position at the answer's own zoom. A centring that no answer has served within
// 5 s is forgotten, so a late answer to someone else's query never moves the camera.
//
// Keeping the zoom: an absolute move with a zoom factor of 0 or less (the client's "keep
// the zoom", sent with pointing clicks) goes out at once with the last answer's zoom units
// when no zoom command went to the camera since that answer. Otherwise it asks for the
// position first and goes out with the zoom units of the answer; when no answer has come
// within kDallmeierKeepZoomWaitMs, it takes the last zoom units the driver knows (from an
// answer or a move it sent); without any it sends nothing, rather than the curve's widest
// zoom. A later command of the operator that moves pan or tilt (a move, a pan or tilt stop,
// a go-to, an absolute position, a centring) cancels the waiting move, so it never
// overrides a later command; lens moves, their stops and the server's own automatic stop
// leave it waiting. A preset stored while it waits is held and queued after the move, or
// after the command that cancelled it, so it is stored where the operator moved the dome.
//
// An answer too short to hold the position (fewer than 12 bytes) is counted as an error
// and dropped.
//
// Times come from the injected clock (DeviceServices::NowMs), in milliseconds.
//
// Threads: socket workers (frames), the main thread (OnTick, the automatic stop) and the
// reply thread (OnReply) call in, each holding the device lock; the driver takes it again
// (it is recursive) where it touches its fields, so those are never seen half-changed.
// Frames are only queued; nothing here waits for the camera.
//
// Ownership: the connection belongs to the device list and outlives the driver; without
// one the driver sends nothing and shows "Not connected".

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/wintypes.h"
#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"

class CConnection;
class DeviceServices;

inline constexpr int kKindDallmeierQuery = KindPrivate(0);
inline constexpr int kKindDallmeierPosition = KindPrivate(1);
inline constexpr int kKindDallmeierFocus = KindPrivate(2);
inline constexpr int kKindDallmeierIris = KindPrivate(3);

// Waiting position requests a camera keeps at most.
inline constexpr std::size_t kDallmeierMaxRequests = 3;
// OnTick repeats the query this long after the last one while requests wait.
inline constexpr std::int64_t kDallmeierQueryRepeatMs = 3000;
// The query count at which waiting requests are given up.
inline constexpr int kDallmeierDropQueries = 3;
// The most queries OnTick sends between two requests.
inline constexpr int kDallmeierMaxQueries = 5;
// How long a centring waits for its answer.
inline constexpr std::int64_t kDallmeierCentreExpiryMs = 5000;
// How long a move that keeps the zoom waits for the answer with the zoom units.
inline constexpr std::int64_t kDallmeierKeepZoomWaitMs = 3000;

class CDallmeierDevice : public CCamDevice {
public:
    CDallmeierDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CDallmeierDevice() override;

    void OnTick() override;
    // (x, y): a point of the picture in percent from its left and top edges (kept in
    // 0..100).
    void CenterOnPoint(int x, int y) override;
    // Pan (plus the camera's PanOffset, brought into one turn) and tilt in degrees, zoom
    // as a factor kept in 1..16; 0 or less keeps the camera's zoom (above). A pan or tilt
    // that is not finite sends nothing.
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
    // Lens moves run at the camera's own rate; their speed argument is not used.
    void ZoomIn(int speed) override;
    void ZoomOut(int speed) override;
    void StopZoom() override;
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void StopFocus() override;
    void IrisOpen(int speed) override;
    void IrisClose(int speed) override;
    void StopIris() override;
    // n as the client sends it (0 = the first); a negative n sends nothing.
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void OnReply(int kind, const BYTE* data, int length) override;
    void RequestPosition(CPositionRequest request) override;

    // The state of position requests and centring, for tests and the Status window.
    std::vector<CPositionRequest> GetWaitingRequests() const;
    int GetPendingQueries() const;
    bool IsCentrePending() const;
    // The offsets of the last CenterOnPoint (horizontal, vertical).
    std::pair<int, int> GetCentreOffsets() const;
    bool IsKeepZoomPending() const;

private:
    void QueueShort(BYTE c1, BYTE c2, BYTE c3, int kindMask);
    // A pan or tilt move of the operator: it cancels a waiting zoom-keeping move.
    void QueueMove(BYTE pan, BYTE tilt, int kindMask);
    void QueueStop(int kindMask);
    void QueueQuery();
    void QueueAbsolute(std::uint16_t pan, std::uint16_t tilt, std::uint16_t zoom);
    // A later command of the operator ends a waiting zoom-keeping move (true when one
    // waited); the stores held behind it stay held until the caller has queued its own
    // command and releases them. Both called with the device lock held.
    [[nodiscard]] bool CancelKeepZoom();
    void ReleaseHeldStores();
    // Serves a waiting centring from an answer's position (degrees, PanOffset removed).
    void Centre(double pan, double tilt, double zoom, std::uint16_t zoomUnits);

    CConnection* const m_connection;
    // Guarded by the device lock.
    std::vector<CPositionRequest> m_requests;
    int m_centreOffsetX = 0;            // -100..100, positive left of centre
    int m_centreOffsetY = 0;            // -100..100, positive below centre
    bool m_centrePending = false;
    std::int64_t m_centreTime = 0;      // monotonic ms of the CenterOnPoint
    bool m_reportPending = false;
    int m_pendingQueries = 0;
    std::int64_t m_lastQuery = 0;       // monotonic ms of the last position query
    // A move that keeps the zoom, waiting for the answer with the zoom units.
    bool m_keepZoomPending = false;
    std::uint16_t m_keepZoomPan = 0;    // camera units
    std::uint16_t m_keepZoomTilt = 0;
    std::int64_t m_keepZoomTime = 0;    // monotonic ms of the SetAbsolutePosition
    std::optional<std::uint16_t> m_lastZoomUnits;   // from the last answer or move sent
    // The last zoom units came from an answer and no zoom command (zoom, stop of the zoom,
    // go-to, move with a zoom) went out since: a zoom-keeping move can go at once.
    bool m_zoomAnswerFresh = false;
    std::vector<BYTE> m_heldStores;     // preset numbers stored while the move waits
};
