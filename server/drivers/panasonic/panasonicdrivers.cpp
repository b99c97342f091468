/*
 * Binds the conventional Panasonic camera type to its driver class in the caller's table.
 */
#include "server/drivers/panasonic/panasonicdrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/panasonic/panasonicolddevice.h"

void RegisterPanasonicDrivers(DriverTable& table)
{
    table.Register(kCamPanasonicOld, &MakeDriver<CPanasonicOldDevice>);
}
