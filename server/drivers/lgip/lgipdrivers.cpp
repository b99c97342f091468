/*
 * Binds the kCamLGIP camera type to the factory function that builds CLGIPDevice.
 */
#include "server/drivers/lgip/lgipdrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/lgip/lgipdevice.h"

void RegisterLGIPDrivers(DriverTable& table)
{
    table.Register(kCamLGIP, &MakeDriver<CLGIPDevice>);
}
