/*
 * Ties each of four camera type constants to a MakeDriver instantiation, so code holding the
 * driver table can create Pelco devices without knowing their concrete classes.
 */
#include "server/drivers/pelco/pelcodrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/pelco/pelcodararo.h"
#include "server/drivers/pelco/pelcoddevice.h"
#include "server/drivers/pelco/pelcopdevice.h"

void RegisterPelcoDrivers(DriverTable& table)
{
    table.Register(kCamPelcoDVeyra, &MakeDriver<CPelcoDDevice>);
    table.Register(kCamPelcoPVeyra, &MakeDriver<CPelcoPDevice>);
    table.Register(kCamPelcoDDararo, &MakeDriver<CPelcoDDararoDevice>);
    table.Register(kCamPelcoPDararo, &MakeDriver<CPelcoPDararoDevice>);
}
