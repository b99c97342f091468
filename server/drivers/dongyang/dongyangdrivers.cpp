/*
 * Puts the maker for CDongyangDevice into the driver table under its camera type.
 */
#include "server/drivers/dongyang/dongyangdrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/dongyang/dongyangdevice.h"

void RegisterDongyangDrivers(DriverTable& table)
{
    table.Register(kCamDongyang, &MakeDriver<CDongyangDevice>);
}
