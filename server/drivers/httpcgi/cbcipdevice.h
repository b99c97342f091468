#pragma once
// CCBCDevice: CBC IP video servers (camera type 16, connection "CBC IP server") over
// SetPTZ.cgi, one channel per camera (the record's comm).
//
// The server ends a move on its own after a while, so the last movement or lens request
// is sent again every second from OnTick until a stop, a preset or an automatic request
// replaces it. The stops send nothing: they only end the repetition.
//
// Speeds: v * 9 / 100 (0..9), v kept in 0..100. A diagonal takes the smaller of its two
// speeds.
//
// Kind masks: 1 pan, 2 tilt, 3 diagonal, 4 zoom, 8 going to a preset; private masks for
// focus, iris and the automatic's start and stop, so a repeated copy never piles up
// behind a slow camera. Storing a preset is a store (kKindStore), so no later go-to can
// replace a store that still waits, nor what waits before it.
//
// Threads: every entry (socket workers, the sweep) holds the device lock, which also
// keeps the last request whole between the operations that write it and OnTick that
// sends it again.

#include <cstdint>
#include <string>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/httpcgi/httpcgilink.h"

inline constexpr int kKindCBCFocus = KindPrivate(0);
inline constexpr int kKindCBCIris = KindPrivate(1);
inline constexpr int kKindCBCAutoPan = KindPrivate(2);

inline constexpr std::int64_t kCBCRepeatMs = 1000;

class CCBCDevice : public CCamDevice {
public:
    CCBCDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CCBCDevice() override;

    void OnTick() override;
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
    // Preset numbers as the client sends them; a negative one sends nothing.
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void StartAutoPan(int speed) override;
    void StopAutoPan() override;
    // The server has no menu: these replace the base's menu moves with nothing.
    void MenuUp() override;
    void MenuDown() override;
    void MenuLeft() override;
    void MenuRight() override;
    void MenuEnter() override;

    // For tests: whether a request is being repeated.
    bool IsRepeating() const { return m_repeating; }

private:
    // Queues "Dir=<direction>" for this channel; `repeat` starts or ends the repetition.
    void Send(const std::string& direction, int kindMask, bool repeat);
    void EndRepeat() { m_repeating = false; }

    HttpCgiLink m_link;
    const int m_cameraNumber;
    std::string m_lastUrl;
    int m_lastKindMask = 0;
    bool m_repeating = false;
    std::int64_t m_repeatTime = 0;   // monotonic ms of the last send of m_lastUrl
};
