/*
 * Enters the Dallmeier driver's maker in the driver table under type kCamDallmeier.
 */
#include "server/drivers/dallmeier/dallmeierdrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/dallmeier/dallmeierdevice.h"

void RegisterDallmeierDrivers(DriverTable& table)
{
    table.Register(kCamDallmeier, &MakeDriver<CDallmeierDevice>);
}
