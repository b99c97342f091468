/*
 * Ties the Acumen camera type to a factory that builds CAcumenDevice.
 */
#include "server/drivers/acumen/acumendrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/acumen/acumendevice.h"

void RegisterAcumenDrivers(DriverTable& table)
{
    table.Register(kCamAcumen, &MakeDriver<CAcumenDevice>);
}
