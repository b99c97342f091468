/*
 * Ties each of the two Samsung camera types to the factory that builds its driver, in the caller's
 * table.
 */
#include "server/drivers/samsungip/samsungipdrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/samsungip/samsungip2device.h"
#include "server/drivers/samsungip/samsungipdevice.h"

void RegisterSamsungIPDrivers(DriverTable& table)
{
    table.Register(kCamSamsungIP, &MakeDriver<CSamsungIPDevice>);
    table.Register(kCamSamsungIP2, &MakeDriver<CSamsungIP2Device>);
}
