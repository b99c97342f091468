#pragma once
// CPelcoDDevice: RS-485 domes that speak Pelco-D (camera type 13). Every operation queues
// one 7-byte frame on the camera's connection (pelcoframes.h); masks group the frames so
// that a newer frame of a group replaces one still waiting: 1 pan, 2 tilt, 3 both, 4 zoom,
// 8 presets, 0 for the rest. No answer is asked for.
//
// State byte 1 is Pelco-D command 1 (0x01 focus near, 0x02 iris open, 0x04 iris close),
// state byte 2 command 2 (0x02 right, 0x04 left, 0x08 up, 0x10 down, 0x20 zoom tele,
// 0x40 zoom wide, 0x80 focus far).
//
// Threads and ownership: as PelcoDeviceBase (pelcodevicebase.h).

#include "server/drivers/pelco/pelcodevicebase.h"

class CPelcoDDevice : public PelcoDeviceBase {
public:
    CPelcoDDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CPelcoDDevice() override;

    // Auxiliary outputs 3 and 4 of the dome.
    void AuxOn() override;
    void AuxOff() override;
    void Aux2On() override;
    void Aux2Off() override;

protected:
    void QueueFrame(const PelcoCommand& command, int kindMask) override;
};
