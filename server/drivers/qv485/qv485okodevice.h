#pragma once
// CQV485OkoDevice: OKO cameras behind the own RS-485 hub (camera type 2). The commands are
// those of CQV485Device; in addition the driver remembers the last movement frame, and
// while movements run, each 50 ms tick from 100 ms after that frame hands the running
// movement to the movement state machine again. The state machine sends nothing for a
// movement that already runs with the same bits and speeds, so the tick queues nothing.
//
// To keep it that way:
// - the speeds remembered are those the state machine runs with after the frame, not the
//   frame's own: a lens frame's speeds are not the pan and tilt speeds, and handing them
//   back would restart the pan at the lens frame's speed;
// - the tick does nothing while the camera menu is open, where every pass of the state
//   machine is a menu step of its own.
//
// Threads: every operation runs under the device lock, so the sweep's OnTick and the
// socket workers' movement frames never touch the remembered movement at once.

#include <cstdint>

#include "server/drivers/qv485/qv485device.h"

// How long after the last movement frame the tick takes the movement up again.
inline constexpr std::int64_t kHubOkoRepeatMs = 100;

class CQV485OkoDevice : public CQV485Device {
public:
    CQV485OkoDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CQV485OkoDevice() override;

    void OnTick() override;
    void Move(int bits, int panSpeed, int tiltSpeed) override;

private:
    std::int64_t m_moveTime = 0;   // clock milliseconds of the last movement frame
    int m_movePanSpeed = 0;        // speeds the movements run with after the last frame
    int m_moveTiltSpeed = 0;
};
