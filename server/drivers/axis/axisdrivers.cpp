/*
 * Ties kCamAxis to the MakeDriver instance that constructs a CAxisDevice.
 */
#include "server/drivers/axis/axisdrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/axis/axisdevice.h"

void RegisterAxisDrivers(DriverTable& table)
{
    table.Register(kCamAxis, &MakeDriver<CAxisDevice>);
}
