#pragma once
// CPelcoPDevice: RS-485 domes that speak Pelco-P (camera type 14). As CPelcoDDevice with
// the 8-byte Pelco-P frame (pelcoframes.h) and without the auxiliary outputs.
//
// State byte 1 is Pelco-P data 1 (0x01 focus far, 0x02 focus near, 0x04 iris open,
// 0x08 iris close), state byte 2 data 2 (0x02 right, 0x04 left, 0x08 up, 0x10 down,
// 0x20 zoom tele, 0x40 zoom wide).
//
// Threads and ownership: as PelcoDeviceBase (pelcodevicebase.h).

#include "server/drivers/pelco/pelcodevicebase.h"

class CPelcoPDevice : public PelcoDeviceBase {
public:
    CPelcoPDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CPelcoPDevice() override;

protected:
    void QueueFrame(const PelcoCommand& command, int kindMask) override;
};
