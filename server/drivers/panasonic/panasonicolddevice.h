#pragma once
// CPanasonicOldDevice: Panasonic domes of the conventional protocol (camera type 21) on
// RS-485, with the text messages of panasonicmessages.h. Movements are re-sent every 2 s
// while they last. The driver positions the dome absolutely, centres it on a point of the picture and reports
// its position by reading pan, tilt and zoom back one after the other.
//
// Position reading: a sequence asks for the pan (reply kind 13), on its answer for the
// tilt (14), on that for the zoom (15); the zoom answer completes it: a waiting centring
// is carried out, and every listed position request gets its report. A request that
// comes while a sequence runs (less than 2 s old) joins the list and is answered by that
// sequence; after 2 s without completion a request starts a new sequence. The list holds
// each client and tag once, and at most kPanasonicMaxRequests of them (the oldest go).
// An answer shorter than 35 bytes or without digits where the reading sits counts an
// error and changes nothing.
//
// Kind masks (kindmask.h): pan 1, tilt 2, both 3, zoom 4, preset call 8; the movement
// stop goes out twice, the second copy with a mask of its own; the zoom's second stop
// frame, the focus and iris stops, the scan stop, the absolute position and zoom, and
// the three position queries have masks of their own, so a newer copy replaces the one
// still waiting. Stops carry the stop flag. Focus and iris moves, scans and menu steps
// keep mask 0 and presets stored are stores (kKindStore): each must go out.
//
// Threads: every call comes with the device lock held; no lock of its own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"
#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/panasonic/panasonicmessages.h"

class CConnection;
class DeviceServices;

inline constexpr int kKindPanasonicStopCopy = KindPrivate(0);
inline constexpr int kKindPanasonicZoomStop = KindPrivate(1);
inline constexpr int kKindPanasonicFocusStop = KindPrivate(2);
inline constexpr int kKindPanasonicIrisStop = KindPrivate(3);
inline constexpr int kKindPanasonicProgramStop = KindPrivate(4);
inline constexpr int kKindPanasonicPosition = KindPrivate(5);
inline constexpr int kKindPanasonicZoomPosition = KindPrivate(6);
inline constexpr int kKindPanasonicPanQuery = KindPrivate(7);
inline constexpr int kKindPanasonicTiltQuery = KindPrivate(8);
inline constexpr int kKindPanasonicZoomQuery = KindPrivate(9);

inline constexpr int kPanasonicReplyPan = 13;
inline constexpr int kPanasonicReplyTilt = 14;
inline constexpr int kPanasonicReplyZoom = 15;

inline constexpr std::int64_t kPanasonicRepeatMs = 2000;     // movement re-send
inline constexpr std::int64_t kPanasonicSequenceMs = 2000;   // a running reading sequence
inline constexpr std::size_t kPanasonicMaxRequests = 64;

class CPanasonicOldDevice : public CCamDevice {
public:
    CPanasonicOldDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CPanasonicOldDevice() override;

    void OnTick() override;
    void StartMove(int bits, int panSpeed, int tiltSpeed) override;
    void CenterOnPoint(int x, int y) override;
    // Pan is brought into one turn; tilt and zoom are bounded to what the message's
    // digits carry (0..999.9); a value that is not a number sends nothing.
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
    // Presets 0..99; other numbers send nothing.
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
    void MenuUpRight() override;
    void MenuUpLeft() override;
    void MenuDownRight() override;
    void MenuDownLeft() override;
    void MenuEnter() override;
    void OnReply(int kind, const BYTE* data, int length) override;
    void RequestPosition(CPositionRequest request) override;

    std::size_t GetWaitingRequests() const { return m_requests.size(); }
    bool IsQueryPending() const { return m_queryPending != 0; }
    int GetCenterX() const { return m_centerX; }
    int GetCenterY() const { return m_centerY; }

private:
    void Send(PanasonicBlock block, std::string_view command, int kindMask, int replyKind = 0);
    void SendRaw(const std::string& message, int kindMask, bool withName, int replyKind);
    void SendMovement(const char* code, int first, int second, int kindMask);
    void SendPresetCommand(int value, int kindMask);
    void StopMovement();
    void StartSequence();
    bool SequenceRunning() const;
    void Complete();

    CConnection* const m_connection;   // owned by the device list; may be null
    std::int64_t m_moveTime = 0;
    std::int64_t m_queryTime = 0;
    int m_movePanSpeed = 0;
    int m_moveTiltSpeed = 0;
    int m_queryPending = 0;
    float m_lastPan = 0.0f;
    float m_lastTilt = 0.0f;
    float m_lastZoom = 0.0f;
    std::vector<CPositionRequest> m_requests;
    int m_centerPending = 0;
    int m_centerX = 0;
    int m_centerY = 0;
};
