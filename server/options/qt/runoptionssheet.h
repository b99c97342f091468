#pragma once
// The options sheet as the server program's options procedure opens it: modal, on the
// given lists. True when it was closed with OK; the lists then hold the edited copies
// (otherwise they are untouched).
//
// The short form gives the address search the server's own drivers (a table filled once
// with every driver of the drivers' library) and tweaks.ini of the program folder.
//
// Threads: the GUI thread, while the server's listener, devices and reply thread are
// stopped (the address search drives cameras on connections of its own).

#include <vector>

#include "server/config/camconfig.h"
#include "server/options/optionsenvironment.h"

class QWidget;

bool RunOptionsSheet(QWidget* parent, std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces,
                     const OptionsEnvironment& environment);
bool RunOptionsSheet(QWidget* parent, std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces);
