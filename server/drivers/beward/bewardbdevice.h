#pragma once
// CBewardBDevice: Beward (B) dome cameras (camera type 44) through "cgi-bin/ptz_cgi"
// (actions), "cgi-bin/ptzsetting_cgi" (speed settings) and "cgi-bin/domecontrol_cgi"
// (presets, scans), with the camera's user name and password in the query.
//
// Credentials: the record's iNetUser and iNetPass, percent-encoded (every byte but the
// unreserved letters, digits and "-._~"), so that "&", "#", "%", "+" or a space in them
// stays inside its parameter; ordinary credentials go out unchanged. These URLs carry a
// secret: the driver never traces or shows them, and the HTTP worker's traces show no
// query.
//
// Speeds: the client's 0..100 as the camera's steps 0..20 (v x 20 / 100, truncated); a
// step is sent ("HSpeed=" or "VSpeed=") only when it differs from the one sent last,
// before the move's action.
//
// Diagonals: the camera moves one axis at a time. MoveDiagonal sends nothing; OnTick
// alternates the axes once a second (tilt in even seconds since the diagonal began, pan
// in odd ones) until a stop of either axis or both ends it.
//
// Kind masks (kindmask.h): 1 pan actions, 2 tilt actions, 4 zoom actions, 8 going to a
// preset. Private masks for the pan and the tilt speed settings, the stop ("AutoOff",
// which ends every movement, with the stop flag), focus moves, scans and patterns, so a
// newer one replaces a waiting one. Storing a preset is a store (kKindStore): each store
// goes out, and no later request deletes it or what waits before it.
//
// Threads: socket workers, the sweep (OnTick) and the reply thread call in holding the
// device lock, which guards every field here.
//
// Ownership: the connection belongs to the device list and outlives the driver. A record
// whose connection is not an HTTP connection gets a driver that sends nothing and shows
// "Not connected".

#include <cstdint>
#include <string>
#include <string_view>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"

class CConnection;
class CHTTPConnection;
class DeviceServices;

inline constexpr int kKindBewardBHSpeed = KindPrivate(0);
inline constexpr int kKindBewardBVSpeed = KindPrivate(1);
inline constexpr int kKindBewardBStop = KindPrivate(2);
inline constexpr int kKindBewardBFocus = KindPrivate(3);
inline constexpr int kKindBewardBScan = KindPrivate(4);
inline constexpr int kKindBewardBPattern = KindPrivate(5);

// The time between the axis changes of a diagonal.
inline constexpr std::int64_t kBewardBDiagonalStepMs = 1000;

// Percent-encodes every byte of `text` but A-Z, a-z, 0-9 and "-._~".
std::string BewardBQueryEscape(std::string_view text);

class CBewardBDevice : public CCamDevice {
public:
    CBewardBDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CBewardBDevice() override;

    void OnTick() override;
    std::string GetStatusText() const override;
    void PanRight(int speed) override;
    void PanLeft(int speed) override;
    void StopPan() override;
    void StopTilt() override;
    void StopPanTilt() override;
    void TiltUp(int speed) override;
    void TiltDown(int speed) override;
    // pan: negative left; tilt: negative up. Starts the alternation.
    void MoveDiagonal(int pan, int tilt) override;
    void ZoomIn(int speed) override;
    void ZoomOut(int speed) override;
    void StopZoom() override;
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void StopFocus() override;
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void StartScan(int arg) override;
    void StopScan() override;
    void RunPattern(int n) override;
    void StopPattern(int n) override;
    // The camera's menu cannot be steered.
    void MenuUp() override;
    void MenuDown() override;
    void MenuLeft() override;
    void MenuRight() override;
    void MenuEnter() override;

    // "ptz_cgi?action=<action>", "ptzsetting_cgi?action=set&...&<setting>" and
    // "domecontrol_cgi?action=<action>" with the credentials, reply kind 0.
    void SendPtzAction(const std::string& action, int kindMask);
    void SendPtzSetting(const std::string& setting, int kindMask);
    void SendDomeControl(const std::string& action, int kindMask);

    // State, for tests.
    bool IsDiagonalRunning() const;

private:
    void Queue(const std::string& url, int kindMask);
    void EndDiagonal();

    CHTTPConnection* const m_connection;   // null when the record's connection is not HTTP
    const std::string m_user;              // escaped for the query
    const std::string m_password;          // escaped for the query; never traced
    int m_hSpeedSent = 0;
    int m_vSpeedSent = 0;
    bool m_diagonalRunning = false;
    std::int64_t m_diagonalStartMs = 0;    // monotonic ms
    int m_diagonalPan = 0;
    int m_diagonalTilt = 0;
    std::int64_t m_diagonalPhase = -1;     // the last whole second acted on
};
