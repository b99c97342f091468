/*
 * Puts the CVCDevice maker into the driver table under kCamVC.
 */
#include "server/drivers/vc/vcdrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/vc/vcdevice.h"

void RegisterVcDrivers(DriverTable& table)
{
    table.Register(kCamVC, &MakeDriver<CVCDevice>);
}
