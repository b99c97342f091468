/*
 * Fills the driver table it is given, pairing each camera type with the MakeDriver instance for
 * its driver class.
 */
#include "server/drivers/beward/bewarddrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/beward/bewardbdevice.h"
#include "server/drivers/beward/evidencedevice.h"

void RegisterBewardDrivers(DriverTable& table)
{
    table.Register(kCamEvidence, &MakeDriver<CEvidenceDevice>);
    table.Register(kCamBeward, &MakeDriver<CBewardDevice>);
    table.Register(kCamBewardB, &MakeDriver<CBewardBDevice>);
}
