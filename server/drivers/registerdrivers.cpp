#include "server/drivers/registerdrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/axisdrivers.h"
#include "server/drivers/pelcodrivers.h"
#include "server/drivers/qv485drivers.h"

void RegisterAllDrivers(DriverTable& table)
{
    RegisterAxisDrivers(table);
    RegisterPelcoDrivers(table);
    RegisterQV485Drivers(table);
}
