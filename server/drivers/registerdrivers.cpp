#include "server/drivers/registerdrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/axis/axisdrivers.h"
#include "server/drivers/cbc/cbcdrivers.h"
#include "server/drivers/dallmeier/dallmeierdrivers.h"
#include "server/drivers/everfocus/everfocusdrivers.h"
#include "server/drivers/onvif/onvifdrivers.h"
#include "server/drivers/pelco/pelcodrivers.h"
#include "server/drivers/qv485/qv485drivers.h"
#include "server/drivers/samsung/samsungdrivers.h"

void RegisterAllDrivers(DriverTable& table)
{
    RegisterAxisDrivers(table);
    RegisterCbcDrivers(table);
    RegisterDallmeierDrivers(table);
    RegisterEverFocusDrivers(table);
    RegisterOnvifDrivers(table);
    RegisterPelcoDrivers(table);
    RegisterQV485Drivers(table);
    RegisterSamsungDrivers(table);
}
