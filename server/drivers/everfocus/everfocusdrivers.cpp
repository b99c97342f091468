/*
 * Puts the maker for CEverFocusDevice into the driver table under its camera type.
 */
#include "server/drivers/everfocus/everfocusdrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/everfocus/everfocusdevice.h"

void RegisterEverFocusDrivers(DriverTable& table)
{
    table.Register(kCamEverFocus, &MakeDriver<CEverFocusDevice>);
}
