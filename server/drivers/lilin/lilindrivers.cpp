/*
 * Ties two LiLin camera types to the functions that build their drivers, in the caller's table.
 */
#include "server/drivers/lilin/lilindrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/lilin/lilin2device.h"
#include "server/drivers/lilin/lilindevice.h"

void RegisterLiLinDrivers(DriverTable& table)
{
    table.Register(kCamLilinVeyra, &MakeDriver<CLiLinDevice>);
    table.Register(kCamLiLinMLP2, &MakeDriver<CLiLin2Device>);
}
