/*
 * Ties each camera type constant to the factory for its driver class, so the table can create it.
 */
#include "server/drivers/samsung/samsungdrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/samsung/samsungdevice.h"
#include "server/drivers/samsung/samsungtdevice.h"

void RegisterSamsungDrivers(DriverTable& table)
{
    table.Register(kCamSamsungVeyra, &MakeDriver<CSamsungDevice>);
    table.Register(kCamSamsungT, &MakeDriver<CSamsungTDevice>);
}
