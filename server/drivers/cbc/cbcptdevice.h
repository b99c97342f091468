#pragma once
// CCBCPtDevice: the CBC GANZ-PT pan/tilt dome (camera type 9) on RS-485, with the frames
// of cbcframes.h. Unlike most byte drivers it reads the dome back: it asks for pan, tilt
// and zoom, reads the pan until two readings agree (the dome reports while it turns), and
// uses the readings for absolute positioning (with a timed zoom run towards a target on
// the CBC zoom curve), for centring on a point of the picture and for position reports.
//
// Angles. The client speaks in its own frame: a pan reading has the camera's PanOffset
// (tweaks.ini) taken off, and every pan the driver sends (absolute move, centring, the
// work check's return) has it put back on, so a non-zero offset lands where a zero
// offset lands. Tilt is not offset; its zero lies at the dome's tiltOffset
// (tweaks.ini "TiltOffset", default 23).
//
// Queries are asked only while something waits for them (a report, a centring, an
// absolute move or a work-check step): a dome that keeps turning is not polled for ever.
// A report or a centring that gets no complete set of readings within 5 s is given up.
//
// Work check (record flag checkWork): every 15 minutes the dome is tilted to 0 and 90
// degrees and panned a little; a step that fails four times in a row resets the dome.
// While the check runs the driver is busy (IsBusy) and the server drops client verbs.
// Periodic reset (record flag reset): every resetTimeout minutes, at least one.
//
// Kind masks (kindmask.h): pan 1, tilt 2, zoom 4, going to a preset 8 (storing one is a
// store, kKindStore); the lens-mode frame that
// follows a stop after focusing 16; the pan, tilt and zoom queries 32, 64 and 128; the
// absolute pan and tilt 4096 and 8192; the centring's pan and tilt, the focus and iris
// stops, the address probe and the reset masks of their own. So a newer query, position,
// centring or stop replaces the copy still waiting. Stops carry the stop flag. Focus and
// iris moves, scans and menu steps keep mask 0: each must go out.
//
// Threads: every call comes with the device lock held (socket workers, the 50 ms sweep,
// the reply thread), so the driver has no lock of its own. ProbeAddress is the exception:
// the address search calls it without the lock, and it must not hold the lock while it
// waits, since the answer comes in through OnReply under the lock on another thread.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/wintypes.h"
#include "platform/sync/event.h"
#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/cbc/cbcframes.h"

class CConnection;
class DeviceServices;

inline constexpr int kKindCbcLensMode = 16;
inline constexpr int kKindCbcPanQuery = 32;
inline constexpr int kKindCbcTiltQuery = 64;
inline constexpr int kKindCbcZoomQuery = 128;
inline constexpr int kKindCbcFocusStop = KindPrivate(0);
inline constexpr int kKindCbcIrisStop = KindPrivate(1);
inline constexpr int kKindCbcProbe = KindPrivate(2);
inline constexpr int kKindCbcReset = KindPrivate(3);
inline constexpr int kKindCbcPanPosition = KindPrivate(4);    // 4096
inline constexpr int kKindCbcTiltPosition = KindPrivate(5);   // 8192
inline constexpr int kKindCbcCentrePan = KindPrivate(6);
inline constexpr int kKindCbcCentreTilt = KindPrivate(7);
static_assert(kKindCbcPanPosition == 4096 && kKindCbcTiltPosition == 8192);

// Reply kinds of the queries.
inline constexpr int kCbcReplyPan = 1;
inline constexpr int kCbcReplyTilt = 2;
inline constexpr int kCbcReplyZoom = 3;
inline constexpr int kCbcReplyProbe = 16;

// Times of the driver, in milliseconds of the device clock.
inline constexpr std::int64_t kCbcRequestGiveUpMs = 5000;   // reports, centring, absolute moves
inline constexpr std::int64_t kCbcProbeWaitMs = 500;
inline constexpr int kCbcZoomDeadBand = 450;                // camera units
inline constexpr int kCbcCheckIntervalMinutes = 15;

class CCBCPtDevice : public CCamDevice {
public:
    // `connection` belongs to the device list and outlives the driver; may be null (the
    // driver then sends nothing).
    CCBCPtDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CCBCPtDevice() override;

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
    void ZoomIn(int speed) override;
    void ZoomOut(int speed) override;
    void StopZoom() override;
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void StopFocus() override;
    void IrisOpen(int speed) override;
    void IrisClose(int speed) override;
    void StopIris() override;
    // Preset numbers travel in one byte: one that does not fit is not sent.
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void MenuOn() override;
    void MenuOff() override;
    void StartScan(int arg) override;
    void StopScan() override;
    void StartAutoPan(int speed) override;
    void StopAutoPan() override;
    void MenuUp() override;
    void MenuDown() override;
    void MenuLeft() override;
    void MenuRight() override;
    BOOL CanProbeAddress() override;
    // Sends the pan query and waits up to 500 ms (device clock) for a valid answer. Call
    // it without the device lock: the answer needs the lock to come in.
    BOOL ProbeAddress() override;
    void OnReply(int kind, const BYTE* data, int length) override;
    void RequestPosition(CPositionRequest request) override;
    void ResetCamera() override;
    BOOL IsBusy() override;

    // State for the Status window and tests.
    int GetCheckState() const { return m_checkState; }
    int GetTiltOffset() const { return m_tiltOffset; }
    float GetLastPan() const { return m_lastPan; }
    float GetLastTilt() const { return m_lastTilt; }
    float GetLastZoom() const { return m_lastZoom; }

private:
    // A wait of a fixed length; expiry 0 = not armed.
    struct Deadline {
        std::int64_t lengthMs = 0;
        std::int64_t expiry = 0;
        void Arm(std::int64_t now) { expiry = now + lengthMs; }
        void Clear() { expiry = 0; }
        bool Pending(std::int64_t now) const { return expiry != 0 && now < expiry; }
    };

    std::int64_t Now() const;
    void Send(BYTE command, BYTE data1, BYTE data2, int kindMask, int replyKind = 0);
    void SendPanQuery();
    void SendTiltQuery();
    void SendZoomQuery();
    // Absolute pan to a camera angle; the direction bit as given.
    void SendPanPosition(double cameraDegrees, bool otherWay, int kindMask);
    void SendTiltPosition(double degrees, int kindMask);
    // The camera angle of a pan in the client's frame.
    double ToCamera(double pan) const;
    void AfterAxisStop();
    void OnPanReading(float pan);
    void OnTiltReading(float tilt);
    bool OnZoomReading(int raw);
    void CompleteIfKnown();
    // Work check.
    void CheckStep();
    void CheckTilt(float tilt);
    void CheckPan(float pan);
    // checkCount + 1; false (after a reset) when the step has failed four times.
    bool CheckRetry();
    void CheckPanNudge(float pan);
    void CheckAbsoluteTilt(double degrees, int nextState);

    CConnection* const m_connection;

    int m_panKnown = 0;
    int m_tiltKnown = 0;
    int m_zoomKnown = 0;
    int m_centerPending = 0;
    int m_centerX = 0;
    int m_centerY = 0;
    int m_focusMoved = 0;
    int m_reportPending = 0;
    float m_lastPan = 1000.0f;
    float m_lastTilt = 1000.0f;
    float m_lastZoom = 1000.0f;
    int m_rawZoom = 0;
    CPositionRequest m_positionRequest;
    Deadline m_panTiltTimer{kCbcRequestGiveUpMs, 0};
    double m_targetPan = 0.0;    // camera angle
    double m_targetTilt = 0.0;
    Deadline m_zoomTimer{kCbcRequestGiveUpMs, 0};
    double m_targetZoom = 0.0;
    std::int64_t m_zoomStopTime = 0;
    std::int64_t m_lastCheck;
    std::int64_t m_stateTime = 0;
    std::int64_t m_lastReset;
    std::int64_t m_lastRequest;
    int m_checkInterval = kCbcCheckIntervalMinutes;
    int m_checkState = 0;
    int m_checkCount = 0;
    float m_savedTilt = 0.0f;
    float m_savedPan = 0.0f;
    int m_probeAnswered = 0;
    int m_tiltOffset = 23;
    std::unique_ptr<Event> m_probeEvent;   // made by the first probe
};
