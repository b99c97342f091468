#pragma once
// CLGIPDevice: LG IP cameras (camera type 33) through "httpapi?ControlPTZ&..." and
// "httpapi?<query>", each a GET that carries the driver's own Basic authorization header.
//
// Credentials: the header is built once from the connection's user name and password
// (standard Base64 with padding). It is a secret: the driver never traces or shows it.
// The camera's address is checked before it reaches a URL (httpcgilink.h); a camera
// with an unusable address sends nothing.
//
// Speeds go to the camera unscaled, clamped to 0..100.
//
// Repetition: the camera ends a movement on its own after a while, so OnTick sends the
// held movement again (with the speeds of the last StartMove) every 3 s while direction
// or lens bits are active. A clock that stands before the last start sends nothing.
//
// Kind masks (kindmask.h): 1 pan, 2 tilt, 3 diagonal, 4 zoom, 8 going to a preset.
// Private masks for the move stop, the zoom stop, focus and iris moves and their stops,
// so a newer one replaces a waiting one; every stop carries kKindStop. Storing a preset
// is a store (kKindStore) and the menu steps keep mask 0: each one goes out.
//
// Threads: socket workers, the sweep (OnTick) and the reply thread call in holding the
// device lock, which guards every field here.
//
// Ownership: the connection belongs to the device list and outlives the driver.

#include <cstdint>
#include <string>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/httpcgi/httpcgilink.h"

class CConnection;
class DeviceServices;

inline constexpr int kKindLGIPMoveStop = KindPrivate(0) | kKindStop;
inline constexpr int kKindLGIPZoomStop = KindPrivate(1) | kKindStop;
inline constexpr int kKindLGIPFocus = KindPrivate(2);
inline constexpr int kKindLGIPFocusStop = KindPrivate(3) | kKindStop;
inline constexpr int kKindLGIPIris = KindPrivate(4);
inline constexpr int kKindLGIPIrisStop = KindPrivate(5) | kKindStop;

// The time after which a held movement is sent again.
inline constexpr std::int64_t kLGIPRepeatMs = 3000;

// "Authorization: Basic <base64 of user:password>\r\n".
std::string LGIPAuthorization(const std::string& user, const std::string& password);

class CLGIPDevice : public CCamDevice {
public:
    CLGIPDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CLGIPDevice() override;

    void OnTick() override;
    void StartMove(int bits, int panSpeed, int tiltSpeed) override;
    std::string GetStatusText() const override;
    void PanRight(int speed) override;
    void PanLeft(int speed) override;
    void StopPan() override;
    void StopTilt() override;
    void StopPanTilt() override;
    void TiltUp(int speed) override;
    void TiltDown(int speed) override;
    // pan: negative left; tilt: negative up.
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
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void MenuOn() override;
    void MenuOff() override;
    void MenuUp() override;
    void MenuDown() override;
    void MenuLeft() override;
    void MenuRight() override;
    void MenuEnter() override;

    void SendControlPTZ(const std::string& parameter, int kindMask);
    void SendHttpApi(const std::string& query, int kindMask);

private:
    void Queue(const std::string& url, int kindMask);

    HttpCgiLink m_link;
    const int m_channel;
    const std::string m_authorization;   // never traced
    std::int64_t m_moveTimeMs = 0;       // monotonic ms of the last StartMove
    int m_panSpeed = 0;
    int m_tiltSpeed = 0;
};
