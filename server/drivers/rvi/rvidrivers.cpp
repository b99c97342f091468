/*
 * Ties camera type kCamRVI to the function that makes CRVIDevice.
 */
#include "server/drivers/rvi/rvidrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/rvi/rvidevice.h"

void RegisterRVIDrivers(DriverTable& table)
{
    table.Register(kCamRVI, &MakeDriver<CRVIDevice>);
}
