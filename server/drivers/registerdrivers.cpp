/*
 * Fills a driver table by passing the same table reference to one registration function per camera
 * family. The functions come from the families' own headers and are called one after another in
 * alphabetical order. Nothing is kept here between calls, so what a caller gets depends only on
 * the table it passes in. Adding a family takes both its include and its call below.
 */
#include "server/drivers/registerdrivers.h"

#include "server/devices/driverfactory.h"
#include "server/drivers/acti/actidrivers.h"
#include "server/drivers/acumen/acumendrivers.h"
#include "server/drivers/axis/axisdrivers.h"
#include "server/drivers/beward/bewarddrivers.h"
#include "server/drivers/bosch/boschdrivers.h"
#include "server/drivers/cbc/cbcdrivers.h"
#include "server/drivers/dallmeier/dallmeierdrivers.h"
#include "server/drivers/dongyang/dongyangdrivers.h"
#include "server/drivers/everfocus/everfocusdrivers.h"
#include "server/drivers/hikvision/hikvisiondrivers.h"
#include "server/drivers/httpcgi/httpcgidrivers.h"
#include "server/drivers/lgip/lgipdrivers.h"
#include "server/drivers/lilin/lilindrivers.h"
#include "server/drivers/microdigital/microdigitaldrivers.h"
#include "server/drivers/ncontrol/ncontroldrivers.h"
#include "server/drivers/onvif/onvifdrivers.h"
#include "server/drivers/panasonic/panasonicdrivers.h"
#include "server/drivers/panasonicwv/panasonicwvdrivers.h"
#include "server/drivers/pelco/pelcodrivers.h"
#include "server/drivers/pelcoip/pelcoipdrivers.h"
#include "server/drivers/qv485/qv485drivers.h"
#include "server/drivers/rvi/rvidrivers.h"
#include "server/drivers/samsung/samsungdrivers.h"
#include "server/drivers/samsungip/samsungipdrivers.h"
#include "server/drivers/vc/vcdrivers.h"

// The calls are written out because a driver that registered itself from a static object could be
// left out by the linker when its library is static and nothing else refers to that object file. A
// family without a call here adds no driver to the table.
void RegisterAllDrivers(DriverTable& table)
{
    RegisterActiDrivers(table);
    RegisterAcumenDrivers(table);
    RegisterAxisDrivers(table);
    RegisterBewardDrivers(table);
    RegisterBoschDrivers(table);
    RegisterCbcDrivers(table);
    RegisterDallmeierDrivers(table);
    RegisterDongyangDrivers(table);
    RegisterEverFocusDrivers(table);
    RegisterHikvisionDrivers(table);
    RegisterHttpCgiDrivers(table);
    RegisterLGIPDrivers(table);
    RegisterLiLinDrivers(table);
    RegisterMicroDigitalDrivers(table);
    RegisterNControlDrivers(table);
    RegisterOnvifDrivers(table);
    RegisterPanasonicDrivers(table);
    RegisterPanasonicWVDrivers(table);
    RegisterPelcoDrivers(table);
    RegisterPelcoIPDrivers(table);
    RegisterQV485Drivers(table);
    RegisterRVIDrivers(table);
    RegisterSamsungDrivers(table);
    RegisterSamsungIPDrivers(table);
    RegisterVcDrivers(table);
}
