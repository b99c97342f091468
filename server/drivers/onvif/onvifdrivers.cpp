/*
 * Maps two camera types to one driver class, so both get the same ONVIF behaviour.
 */
#include "server/drivers/onvif/onvifdrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/onvif/onvifdevice.h"

void RegisterOnvifDrivers(DriverTable& table)
{
    table.Register(kCamAvigilon, &MakeDriver<COnvifDevice>);
    table.Register(kCamOnvif, &MakeDriver<COnvifDevice>);
}
