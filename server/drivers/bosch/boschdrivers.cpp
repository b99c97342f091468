#include "server/drivers/bosch/boschdrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/bosch/boschdevice.h"

void RegisterBoschDrivers(DriverTable& table)
{
    table.Register(kCamBosch, &MakeDriver<CBoschDevice>, DriverTransport::Own);
}
