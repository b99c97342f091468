#pragma once
// CDLinkDevice: Vivotek / D-Link DCS-6620 cameras (camera type 11) over their CGI programs
// cgi-bin/camctrl.cgi, cgi-bin/recall.cgi and cgi-bin/admin/preset.cgi.
//
// The camera moves one step per request, so a held direction or lens key is sent again
// from OnTick every 500 ms with the speeds of the last StartMove until Stop clears the
// active bits. No stop request exists: the camera ends the step on its own.
//
// Speeds: pan and tilt v / 9 - 5, kept in -5..5 (the camera's range; v of 99 and 100
// would otherwise give 6); zoom v / 10 - 5 (-5..5). The client's v is first kept in
// 0..100.
//
// Kind masks: 1 pan, 2 tilt, 4 zoom; private masks for what repeats or must not pile up
// (focus, iris, centring, going to a preset, the automatic's speed and its start or
// stop), so a newer copy replaces the one still waiting. Storing a preset is a store
// (kKindStore): its delete-then-add pair is one unit (RequestUnit), which goes out whole
// for every preset stored, or not at all.
//
// Threads: every entry (socket workers, the sweep) holds the device lock; the fields are
// plain values under it. Time comes from the device services' monotonic clock.

#include <cstdint>
#include <string>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/httpcgi/httpcgilink.h"

inline constexpr int kKindDLinkFocus = KindPrivate(0);
inline constexpr int kKindDLinkIris = KindPrivate(1);
inline constexpr int kKindDLinkCentre = KindPrivate(2);
inline constexpr int kKindDLinkGoto = KindPrivate(3);
inline constexpr int kKindDLinkAutoSpeed = KindPrivate(4);
inline constexpr int kKindDLinkAuto = KindPrivate(5);

inline constexpr std::int64_t kDLinkRepeatMs = 500;

class CDLinkDevice : public CCamDevice {
public:
    CDLinkDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CDLinkDevice() override;

    void OnTick() override;
    void StartMove(int bits, int panSpeed, int tiltSpeed) override;
    // (x, y): percent of the picture from its left and top edges, kept in 0..100.
    void CenterOnPoint(int x, int y) override;
    std::string GetStatusText() const override;
    void PanRight(int speed) override;
    void PanLeft(int speed) override;
    void TiltUp(int speed) override;
    void TiltDown(int speed) override;
    void ZoomIn(int speed) override;
    void ZoomOut(int speed) override;
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void IrisOpen(int speed) override;
    void IrisClose(int speed) override;
    // Preset numbers as the client sends them; a negative one sends nothing.
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void StartScan(int speed) override;
    void StopScan() override;
    void StartAutoPan(int speed) override;
    void StopAutoPan() override;

    // The camera's speed numbers, for tests.
    static int PanTiltSpeed(int v);
    static int ZoomSpeed(int v);
    static int AutoSpeed(int v);

private:
    std::string Url(const char* path) const;
    void Camctrl(const std::string& parameters, int kindMask);
    void StartAutomatic(int speed, const char* mode);

    HttpCgiLink m_link;
    std::int64_t m_moveTime = 0;   // monotonic ms of the last StartMove
    int m_panSpeed = 0;
    int m_tiltSpeed = 0;
};
