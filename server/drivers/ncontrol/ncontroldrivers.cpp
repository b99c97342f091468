/*
 * Enters CNControlDevice in the driver table under kCamNControl, built through MakeDriver.
 */
#include "server/drivers/ncontrol/ncontroldrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/ncontrol/ncontroldevice.h"

void RegisterNControlDrivers(DriverTable& table)
{
    table.Register(kCamNControl, &MakeDriver<CNControlDevice>);
}
