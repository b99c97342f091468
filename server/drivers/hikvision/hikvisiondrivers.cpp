/*
 * Puts the driver's maker into the factory's table, marked as bringing its own transport.
 */
#include "server/drivers/hikvision/hikvisiondrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/hikvision/hikvisiondevice.h"

void RegisterHikvisionDrivers(DriverTable& table)
{
    table.Register(kCamHikvision, &MakeDriver<CHikvisionDevice>, DriverTransport::Own);
}
