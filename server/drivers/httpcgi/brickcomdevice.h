#pragma once
// CBrickcomDevice: Brickcom cameras (camera type 25), lens only: zoom and focus over
// cgi-bin/ptz.cgi, iris over cgi-bin/camctrl.cgi. No pan, tilt or presets.
//
// Zoom goes by the camera's position: ZoomIn and ZoomOut ask for the position (reply kind
// 11, a text answer, the camera's name) and remember the direction; OnReply reads the
// zoom value and asks for a zoom 1000 further (kept in 0..9999). A held key asks again
// every 300 ms from OnTick, so the zoom moves in steps of 1000. An answer without a zoom
// number moves nothing.
//
// Focus moves relatively, by a step that grows with the time the key is held: one step
// per quarter second since the hold began (1..50). The hold begins with the first
// StartMove after construction or after StopFocus.
//
// Kind masks: 4 for zoom steps and focus steps, as the camera takes them one at a time;
// private masks for the position query and the iris, so a repeated copy replaces the one
// still waiting.
//
// Threads: operations and OnTick on socket workers and the sweep, OnReply on the reply
// thread; each holds the device lock. Time comes from the device services' monotonic
// clock.

#include <cstdint>
#include <string>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/httpcgi/httpcgilink.h"

inline constexpr int kKindBrickcomQuery = KindPrivate(0);
inline constexpr int kKindBrickcomIris = KindPrivate(1);

// The reply kind of the position answer.
inline constexpr int kBrickcomPositionReply = 11;
// Shorter answers are not read.
inline constexpr int kBrickcomMinReply = 20;
inline constexpr int kBrickcomZoomStep = 1000;
inline constexpr int kBrickcomMaxZoom = 9999;

inline constexpr std::int64_t kBrickcomRepeatMs = 300;
inline constexpr std::int64_t kBrickcomFocusQuarterMs = 250;
inline constexpr int kBrickcomMaxFocusStep = 50;

class CBrickcomDevice : public CCamDevice {
public:
    CBrickcomDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CBrickcomDevice() override;

    void OnTick() override;
    void StartMove(int bits, int panSpeed, int tiltSpeed) override;
    std::string GetStatusText() const override;
    void ZoomIn(int speed) override;
    void ZoomOut(int speed) override;
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void StopFocus() override;
    void IrisOpen(int speed) override;
    void IrisClose(int speed) override;
    void OnReply(int kind, const BYTE* data, int length) override;

    bool IsZoomingIn() const { return m_zoomingIn; }
    // The focus step a focus request would carry now.
    int FocusStep() const;

private:
    void QueryPosition();
    std::string PtzUrl(const std::string& parameters) const;

    HttpCgiLink m_link;
    std::int64_t m_moveTime = 0;     // monotonic ms of the last StartMove
    bool m_holding = false;          // a hold began and StopFocus has not ended it
    std::int64_t m_pressStart = 0;   // monotonic ms the hold began
    int m_panSpeed = 0;
    int m_tiltSpeed = 0;
    bool m_zoomingIn = false;
};
