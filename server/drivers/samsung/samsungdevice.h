#pragma once
// CSamsungDevice: Samsung RS-485 domes with the 9-byte protocol (camera type 15). Like the
// Pelco drivers every operation queues one whole frame with CConnection::Send; unlike
// them the dome answers position queries, and the driver uses the answers to report
// positions to clients, to centre on a point of the picture and to finish an absolute
// move whose zoom it does not know yet.
//
// Movement state: the lens bits (command 1) and direction bits (command 2) with both
// speeds; every movement frame carries all of them, so stopping one axis leaves the other
// moving. Speeds 0..100 become 0..64, truncating.
//
// Zoom: `zoomUnits` is the dome's zoom position in its own units, -1 while unknown; every
// operation after which the zoom may have changed forgets it. An absolute move with a
// zoom factor of 0 or less keeps the zoom: with the units unknown it asks the dome first
// and moves when the answer comes. A factor goes through the Samsung curve, limited to
// 1..22, and its units are held to the 12 bits the position word carries (beyond its last
// node the curve climbs past 4095, which would wrap round to a wide angle).
//
// Position requests wait in a list until an answer reports them. From the 50 ms step the
// query is repeated every 3 s while requests wait; the fifth unanswered query drops them
// (about 12 s after the request). A centring or an absolute move that waits for an answer
// lapses after 5 s, so that a late answer, perhaps to another client's query minutes
// later, does not move the camera. The list holds at most kSamsungMaxRequests entries; a
// further client's request pushes out the oldest.
//
// Periodic reset: with `reset` set in the record, ResetCamera every `resetTimeout` minutes
// (a value below 1 counts as 1).
//
// Kind masks (kindmask.h): pan 1, tilt 2, zoom 4, go to preset 8, the stops with the stop
// flag; the position query, the absolute position and the move that follows it, focus and
// iris moves, their stops and the reset have private masks, so a newer copy replaces a
// waiting one. Menu keys, scans, auto-pan and patterns keep mask 0; storing a preset is
// a store (kKindStore).
//
// Threads: socket workers (client frames), the 50 ms sweep (OnTick, the automatic stop)
// and the reply thread (OnReply) call in, each holding the device lock, which also guards
// every field below; the driver takes it again itself (it is recursive), so nothing it
// keeps needs a lock of its own. Frames are only queued; nothing here waits.

#include <cstdint>
#include <string>
#include <vector>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/samsung/samsungframes.h"

class CConnection;
class DeviceServices;

inline constexpr int kKindSamsungFocus = KindPrivate(0);
inline constexpr int kKindSamsungFocusStop = KindPrivate(1);
inline constexpr int kKindSamsungQuery = KindPrivate(2);      // 0x400
inline constexpr int kKindSamsungPosition = KindPrivate(3);   // 0x800
inline constexpr int kKindSamsungIris = KindPrivate(4);
inline constexpr int kKindSamsungIrisStop = KindPrivate(5);
inline constexpr int kKindSamsungPositionGo = KindPrivate(6);
inline constexpr int kKindSamsungReset = KindPrivate(7);

// Lens bits (command 1) and direction bits (command 2).
inline constexpr BYTE kSamsungFocusFar = 0x01;
inline constexpr BYTE kSamsungFocusNear = 0x02;
inline constexpr BYTE kSamsungIrisOpen = 0x08;
inline constexpr BYTE kSamsungIrisClose = 0x10;
inline constexpr BYTE kSamsungZoomTele = 0x20;
inline constexpr BYTE kSamsungZoomWide = 0x40;
inline constexpr BYTE kSamsungLeft = 0x01;
inline constexpr BYTE kSamsungRight = 0x02;
inline constexpr BYTE kSamsungUp = 0x04;
inline constexpr BYTE kSamsungDown = 0x08;

// Timeline of the position queries and of the waits for an answer (monotonic ms).
inline constexpr std::int64_t kSamsungQueryIntervalMs = 3000;
inline constexpr int kSamsungMaxPendingQueries = 5;
inline constexpr std::int64_t kSamsungPendingLifetimeMs = 5000;
inline constexpr std::int64_t kSamsungMinuteMs = 60000;
// Position requests one driver keeps waiting at most.
inline constexpr std::size_t kSamsungMaxRequests = 64;

class CSamsungDevice : public CCamDevice {
public:
    // `connection` belongs to the connection registry and outlives the driver; it may be
    // null (a record without a transport), and then nothing is sent.
    CSamsungDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CSamsungDevice() override;

    void OnTick() override;
    void CenterOnPoint(int x, int y) override;
    void SetAbsolutePosition(float pan, float tilt, float zoom) override;
    std::string GetStatusText() const override;
    void PanRight(int speed) override;
    void PanLeft(int speed) override;
    void StopPan() override;
    void StopTilt() override;
    void TiltUp(int speed) override;
    void TiltDown(int speed) override;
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
    // Preset and pattern numbers travel in one byte; one that does not fit is not sent,
    // rather than reaching the dome as another number.
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void MenuOn() override;
    void MenuOff() override;
    void StartScan(int arg) override;      // the argument is not used
    void StopScan() override;
    void StartAutoPan(int speed) override;   // the speed is not used
    void StopAutoPan() override;
    void RunPattern(int n) override;
    void StopPattern(int n) override;
    void MenuEnter() override;
    void OnReply(int kind, const BYTE* data, int length) override;
    void RequestPosition(CPositionRequest request) override;
    void ResetCamera() override;

    // State, for the Status window and tests.
    int GetZoomUnits() const;
    int GetPendingQueries() const;
    std::size_t GetWaitingRequests() const;
    bool IsAbsolutePending() const;
    bool IsCentrePending() const;

private:
    void SendFrame(BYTE commandClass, BYTE d1, BYTE d2, BYTE d3, BYTE d4, int kindMask, bool query = false);
    void SendState(int kindMask);
    void SendFunction(BYTE code, BYTE arg1, BYTE arg2, int kindMask);
    // A counted query adds to pendingQueries and restarts the 3 s wait.
    void SendQuery(bool counted);
    // The absolute-position frame for pan (already offset) and tilt in degrees with the
    // current zoom units.
    void SendPosition(double pan, double tilt);
    bool Lapsed(std::int64_t since) const;

    CConnection* const m_connection;
    BYTE m_command1 = 0;
    BYTE m_command2 = 0;
    BYTE m_panSpeed = 0;    // 0..64
    BYTE m_tiltSpeed = 0;   // 0..64
    int m_zoomUnits = -1;
    bool m_centrePending = false;
    int m_centreOffsetX = 0;   // -100..100 from the picture's centre
    int m_centreOffsetY = 0;
    std::int64_t m_centreSince = 0;
    bool m_absolutePending = false;
    double m_targetPan = 0.0;   // degrees, pan offset included
    double m_targetTilt = 0.0;
    std::int64_t m_absoluteSince = 0;
    std::int64_t m_lastReset = 0;
    std::int64_t m_lastQuery = 0;
    int m_pendingQueries = 0;
    std::vector<CPositionRequest> m_requests;
};
