#pragma once
// CQV485PelcoDevice: Pelco D and Pelco P cameras behind the own RS-485 hub (camera types
// 5 and 6). The commands are those of CQV485Device; in addition a running automatic pan
// is renewed, in case the camera ends it on its own: once it has run 5 s the
// 50 ms tick queues the start command again and begins the next 5 s. One renewal per
// 5 s keeps the shared hub line free for the other cameras on it (every hub command
// waits for its acknowledgement, and renewals carry mask 0, which nothing replaces).
//
// A stop of the scan, of the automatic pan or of either axis ends the renewals.
//
// Threads: every operation runs under the device lock; the sweep's OnTick and the
// socket workers' commands therefore never touch the automatic-pan start at once.

#include <cstdint>
#include <optional>

#include "server/drivers/qv485/qv485device.h"

// How long an automatic pan runs before the tick renews it, in clock milliseconds.
inline constexpr std::int64_t kHubAutoPanRenewMs = 5000;

class CQV485PelcoDevice : public CQV485Device {
public:
    CQV485PelcoDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CQV485PelcoDevice() override;

    void OnTick() override;
    void StopPan() override;
    void StopTilt() override;
    void StopScan() override;
    void StartAutoPan(int speed) override;
    void StopAutoPan() override;

private:
    void EndAutoPan();

    // Clock milliseconds of the start or the last renewal; none while no automatic pan runs.
    std::optional<std::int64_t> m_autoPanStart;
};
