/*
 * Runs the options sheet modally on copies of the caller's lists and assigns them back after OK.
 * The short overload prepares the driver table and the tweaks path, then calls the full one.
 */
#include "server/options/qt/runoptionssheet.h"

#include "platform/base/paths.h"
#include "server/devices/driverfactory.h"
#include "server/drivers/registerdrivers.h"
#include "server/options/qt/optionssheet.h"

bool RunOptionsSheet(QWidget* parent, std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces,
                     const OptionsEnvironment& environment)
{
    COptionsSheet sheet(cams, interfaces, environment, parent);
    if (sheet.exec() != QDialog::Accepted)
        return false;
    cams = sheet.Cams();
    interfaces = sheet.Interfaces();
    return true;
}

bool RunOptionsSheet(QWidget* parent, std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces)
{
    // Built on the first call and kept for the rest of the program, so the pointer stored in the
    // environment stays valid.
    static const DriverTable drivers = [] {
        DriverTable table;
        RegisterAllDrivers(table);
        return table;
    }();
    OptionsEnvironment environment;
    environment.drivers = &drivers;
    environment.tweaksPath = JoinPath(ProgramFolder(), "tweaks.ini");
    return RunOptionsSheet(parent, cams, interfaces, environment);
}
