/*
 * Maps the Acti camera type to a factory that builds CActiDevice.
 */
#include "server/drivers/acti/actidrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/acti/actidevice.h"

void RegisterActiDrivers(DriverTable& table)
{
    table.Register(kCamActi, &MakeDriver<CActiDevice>);
}
