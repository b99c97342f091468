#include "server/drivers/axisdrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/axisdevice.h"

void RegisterAxisDrivers(DriverTable& table)
{
    table.Register(kCamAxis, &MakeDriver<CAxisDevice>);
}
