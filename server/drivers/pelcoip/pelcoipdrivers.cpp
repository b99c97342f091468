/*
 * Ties the Pelco IP camera type to the factory function building its driver.
 */
#include "server/drivers/pelcoip/pelcoipdrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/pelcoip/pelcoipdevice.h"

void RegisterPelcoIPDrivers(DriverTable& table)
{
    table.Register(kCamPelcoIP, &MakeDriver<CPelcoIPDevice>);
}
