#pragma once
// CCBCNafDevice: the CBC ZC-NAF27 zoom lens (camera type 10) on RS-485. It only zooms,
// focuses and runs the lens's menu; every operation queues one six-byte frame and reads
// nothing back:
//
//   C5 group code parameter A checksum     (A = low byte of the RS-485 address;
//                                           checksum = bytes 0..4 summed, mod 256)
//
// Frames go out without the camera's name (no answer is wanted).
//
// Kind masks (kindmask.h): zoom 4; the zoom stop carries the stop flag, the focus stop a
// mask of its own with it, so repeated stops never pile up. Focus moves and menu steps
// keep mask 0.
//
// Threads: every call comes with the device lock held; no lock of its own.

#include <string>

#include "platform/base/wintypes.h"
#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"

class CConnection;
class DeviceServices;

inline constexpr int kKindCbcNafFocusStop = KindPrivate(0);

class CCBCNafDevice : public CCamDevice {
public:
    CCBCNafDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CCBCNafDevice() override;

    std::string GetStatusText() const override;
    void ZoomIn(int speed) override;
    void ZoomOut(int speed) override;
    void StopZoom() override;
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void StopFocus() override;
    void MenuOn() override;
    void MenuOff() override;
    void MenuUp() override;
    void MenuDown() override;
    void MenuLeft() override;
    void MenuRight() override;

private:
    void SendLens(BYTE group, BYTE code, BYTE parameter, int kindMask);

    CConnection* const m_connection;   // owned by the device list; may be null
};
