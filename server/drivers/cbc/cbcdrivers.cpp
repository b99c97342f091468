#include "server/drivers/cbc/cbcdrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/cbc/cbcnafdevice.h"
#include "server/drivers/cbc/cbcptdevice.h"

void RegisterCbcDrivers(DriverTable& table)
{
    table.Register(kCamCBCPt, &MakeDriver<CCBCPtDevice>);
    table.Register(kCamCBCNaf, &MakeDriver<CCBCNafDevice>);
}
