#pragma once
// CTRENDnetDevice: TRENDnet cameras (camera type 23). Every request is a POST to
// PANTILTCONTROL.CGI whose body names the command.
//
// A move is one step of 0..10 degrees (v / 10, v kept in 0..100), the direction a keypad
// position (0 up-left, 1 up, 2 up-right, 3 left, 5 right, 6 down-left, 7 down,
// 8 down-right). A held direction is posted again from OnTick every 700 ms until Stop
// clears the active bits. The camera's swing modes (auto-pan, scan) stop after a while:
// while one is on, OnTick renews auto-pan every 90 s and scan every 30 s; a client's
// move or a preset call stops the swing first.
//
// Kind masks: 1 for every single step (the camera takes one step at a time whatever its
// axis), 3 for a diagonal, 8 for going to a preset; the swing requests share a private
// mask, so the newest of start and stop wins. Storing a preset is a store (kKindStore):
// every store goes out.
//
// Threads: every entry (socket workers, the sweep) holds the device lock; the fields are
// plain values under it. Time comes from the device services' monotonic clock.

#include <cstdint>
#include <string>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/httpcgi/httpcgilink.h"

inline constexpr int kKindTRENDnetSwing = KindPrivate(0);

inline constexpr std::int64_t kTRENDnetRepeatMs = 700;
inline constexpr std::int64_t kTRENDnetAutoPanRenewMs = 90000;
inline constexpr std::int64_t kTRENDnetScanRenewMs = 30000;

class CTRENDnetDevice : public CCamDevice {
public:
    CTRENDnetDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CTRENDnetDevice() override;

    void OnTick() override;
    void StartMove(int bits, int panSpeed, int tiltSpeed) override;
    // (x, y): percent of the picture from its left and top edges, kept in 0..100. One
    // step of up to 4 degrees per axis toward the point; nothing is repeated.
    void CenterOnPoint(int x, int y) override;
    std::string GetStatusText() const override;
    void PanRight(int speed) override;
    void PanLeft(int speed) override;
    void TiltUp(int speed) override;
    void TiltDown(int speed) override;
    void MoveDiagonal(int pan, int tilt) override;
    // Preset numbers as the client sends them; a negative one sends nothing.
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void StartScan(int speed) override;
    void StopScan() override;
    void StartAutoPan(int speed) override;
    void StopAutoPan() override;

    bool IsAutoPanActive() const { return m_autoPanActive; }
    bool IsScanActive() const { return m_scanActive; }

private:
    void Post(const std::string& body, int kindMask);

    HttpCgiLink m_link;
    std::int64_t m_moveTime = 0;   // monotonic ms of the last move or swing request
    bool m_autoPanActive = false;
    bool m_scanActive = false;
    int m_panSpeed = 0;
    int m_tiltSpeed = 0;
};
