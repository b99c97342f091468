/*
 * Binds the camera type constant to the maker function that builds its device.
 */
#include "server/drivers/panasonicwv/panasonicwvdrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/panasonicwv/panasonicwvdevice.h"

void RegisterPanasonicWVDrivers(DriverTable& table)
{
    table.Register(kCamPanasonicWV, &MakeDriver<CPanasonicWVDevice>);
}
