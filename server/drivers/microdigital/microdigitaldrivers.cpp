/*
 * Puts CMicroDigitalDevice into the driver table under kCamMicroDigital, with MakeDriver as its
 * factory.
 */
#include "server/drivers/microdigital/microdigitaldrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/microdigital/microdigitaldevice.h"

void RegisterMicroDigitalDrivers(DriverTable& table)
{
    table.Register(kCamMicroDigital, &MakeDriver<CMicroDigitalDevice>);
}
