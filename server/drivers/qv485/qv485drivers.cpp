/*
 * Fills a driver table with a maker function for each camera type of the RS-485 hub, so that
 * looking up a type gives the maker of its device class, and the two derived classes stay unknown
 * to callers.
 */
#include "server/drivers/qv485/qv485drivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/qv485/qv485device.h"
#include "server/drivers/qv485/qv485okodevice.h"
#include "server/drivers/qv485/qv485pelcodevice.h"

void RegisterQV485Drivers(DriverTable& table)
{
    table.Register(kCamSamsung, &MakeDriver<CQV485Device>);
    table.Register(kCamYoko, &MakeDriver<CQV485Device>);
    table.Register(kCamOKO, &MakeDriver<CQV485OkoDevice>);
    table.Register(kCamKalatel, &MakeDriver<CQV485Device>);
    table.Register(kCamLilin, &MakeDriver<CQV485Device>);
    table.Register(kCamPelcoD, &MakeDriver<CQV485PelcoDevice>);
    table.Register(kCamPelcoP, &MakeDriver<CQV485PelcoDevice>);
    table.Register(kCamLG, &MakeDriver<CQV485Device>);
}
