#pragma once
// CAcumenDevice: Acumen network cameras (camera type 46) through their HTTP interface:
// "http://<address>/control?camid=<id>&...", ".../ptzpreset?..." and ".../camera?...",
// one GET per operation, the camera id being the record's `comm`. The camera's address is
// checked before it reaches a URL (httpcgilink.h); the connection's worker answers the
// camera's authentication challenge, so no URL carries credentials.
//
// Speeds: the client's 0..100 as the camera's -7..7 (s x 7 / 100, truncated towards zero).
// Absolute positions pass in degrees and zoom factor with two decimals, unchanged; a
// value that is not finite sends nothing. CenterOnPoint sends nothing.
//
// Position: RequestPosition keeps the request and queries "cmd=getallposdegree" (reply
// kind 23, the whole body). The answer counts when it is 1..1024 bytes long and holds
// three numbers, each right after the next "=" (the names are not examined). The numbers
// are read locale-free, as "%f" reads them; one that is missing, not finite or beyond a
// float ends the handling without a report. One report per request, with status 0.
//
// Kind masks (kindmask.h): 1 pan, 2 tilt, 3 diagonal, 4 zoom, 8 going to a preset; one
// private mask with the stop flag for "stop=1" (every stop is that request), so a newer
// copy replaces a waiting one and no move replaces it; 1024 for the position query; a
// private mask for absolute positions; 0 for focus and iris; storing a preset is a store
// (kKindStore).
//
// Threads: socket workers, the sweep and the reply thread call in holding the device
// lock, which guards every field here. The connection belongs to the device list and
// outlives the driver.

#include <optional>
#include <string>
#include <string_view>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/devices/positionrequest.h"
#include "server/drivers/httpcgi/httpcgilink.h"

class CConnection;
class DeviceServices;

inline constexpr int kAcumenPositionReply = 23;
inline constexpr int kAcumenMaxReply = 1024;

inline constexpr int kKindAcumenStop = KindPrivate(0) | kKindStop;
inline constexpr int kKindAcumenPosition = KindPrivate(1);
inline constexpr int kKindAcumenPositionQuery = KindPrivate(2);   // 1024

struct AcumenPosition {
    float pan = 0, tilt = 0, zoom = 0;
};

// The three numbers of a position answer, or nothing (see above).
std::optional<AcumenPosition> AcumenReadPosition(std::string_view answer);

class CAcumenDevice : public CCamDevice {
public:
    CAcumenDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CAcumenDevice() override;

    void CenterOnPoint(int x, int y) override;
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
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void OnReply(int kind, const BYTE* data, int length) override;
    void RequestPosition(CPositionRequest request) override;

    bool IsReportPending() const;

private:
    std::string Url(const char* form, const std::string& parameters) const;
    void Control(const std::string& parameters, int kindMask);

    HttpCgiLink m_link;
    CPositionRequest m_positionRequest;
    bool m_reportPending = false;
};
