#pragma once
// What the options sheets need from the server around them: the driver table and the
// tweaks.ini path for the address search's probe driver, and the clock it runs on.

#include <string>

#include "platform/base/clock.h"

class DriverTable;

struct OptionsEnvironment {
    const DriverTable* drivers = nullptr;      // none: the address search finds no driver
    std::string tweaksPath;                    // empty: no tweaks file
    IClock* clock = &SystemClock::Instance();  // never null
};
