#pragma once
// CCiscoWVC210Device: Cisco WVC210 cameras (camera type 22) over pt/ptctrl.cgi.
//
// Each move request is one step, so a held direction is sent again from OnTick every
// 500 ms until Stop clears the active bits. The camera's auto-pan (its preset 102) runs
// for a while only: while it is on, OnTick renews it every 12 s; any move ends that.
//
// Speeds: v / 10 (0..10), v kept in 0..100. Tilt steps share the pan mask (1), as the
// camera takes one step request at a time whatever its axis; a diagonal uses 3.
// Centring has a private mask of its own (only replaced by another centring); the
// automatic starts another, so neither piles up. Going to a preset uses 8. Storing a
// preset keeps 0: every store must go out.
//
// Threads: every entry (socket workers, the sweep) holds the device lock; the fields are
// plain values under it. Time comes from the device services' monotonic clock.

#include <cstdint>
#include <string>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/httpcgi/httpcgilink.h"

inline constexpr int kKindCiscoAuto = KindPrivate(0);
inline constexpr int kKindCiscoCentre = KindPrivate(3);   // 2048: only another centring replaces it

inline constexpr std::int64_t kCiscoRepeatMs = 500;
inline constexpr std::int64_t kCiscoAutoPanRenewMs = 12000;

class CCiscoWVC210Device : public CCamDevice {
public:
    CCiscoWVC210Device(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CCiscoWVC210Device() override;

    void OnTick() override;
    void StartMove(int bits, int panSpeed, int tiltSpeed) override;
    // (x, y): percent of the picture from its left and top edges, kept in 0..100.
    void CenterOnPoint(int x, int y) override;
    std::string GetStatusText() const override;
    void PanRight(int speed) override;
    void PanLeft(int speed) override;
    void TiltUp(int speed) override;
    void TiltDown(int speed) override;
    void MoveDiagonal(int pan, int tilt) override;
    // Preset numbers as the client sends them (0 = the first); the camera counts from 1.
    // A negative number, or one whose successor does not fit an int, sends nothing.
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void StartScan(int speed) override;
    void StartAutoPan(int speed) override;
    void StopAutoPan() override;

    bool IsAutoPanActive() const { return m_autoPanActive; }

private:
    void Ptctrl(const std::string& parameters, int kindMask);

    HttpCgiLink m_link;
    std::int64_t m_moveTime = 0;   // monotonic ms of the last move or auto-pan request
    bool m_autoPanActive = false;
    int m_panSpeed = 0;
    int m_tiltSpeed = 0;
};
