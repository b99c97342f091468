/*
 * Binds each HTTP CGI camera type to the maker of its driver class in the table the caller passes
 * in.
 */
#include "server/drivers/httpcgi/httpcgidrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/httpcgi/brickcomdevice.h"
#include "server/drivers/httpcgi/cbcipdevice.h"
#include "server/drivers/httpcgi/ciscodevice.h"
#include "server/drivers/httpcgi/dlinkdevice.h"
#include "server/drivers/httpcgi/everfocusipdevice.h"
#include "server/drivers/httpcgi/trendnetdevice.h"

void RegisterHttpCgiDrivers(DriverTable& table)
{
    // Naming MakeDriver for a class instantiates it here, so the full class definition must be
    // included above, not just declared.
    table.Register(kCamDLink, &MakeDriver<CDLinkDevice>);
    table.Register(kCamCBCIP, &MakeDriver<CCBCDevice>);
    table.Register(kCamCiscoWVC210, &MakeDriver<CCiscoWVC210Device>);
    table.Register(kCamTRENDnet, &MakeDriver<CTRENDnetDevice>);
    table.Register(kCamBrickcom, &MakeDriver<CBrickcomDevice>);
    table.Register(kCamEverFocusIP, &MakeDriver<CEverFocusIPDevice>);
}
