#include "server/drivers/pelcodrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/pelcodararo.h"
#include "server/drivers/pelcoddevice.h"
#include "server/drivers/pelcopdevice.h"

void RegisterPelcoDrivers(DriverTable& table)
{
    table.Register(kCamPelcoDVeyra, &MakeDriver<CPelcoDDevice>);
    table.Register(kCamPelcoPVeyra, &MakeDriver<CPelcoPDevice>);
    table.Register(kCamPelcoDDararo, &MakeDriver<CPelcoDDararoDevice>);
    table.Register(kCamPelcoPDararo, &MakeDriver<CPelcoPDararoDevice>);
}
