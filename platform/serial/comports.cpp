/*
 * Turns COM port numbers into device paths, with the ini map consulted before the computed
 * default.
 */
#include "platform/serial/comports.h"

#include "platform/base/ini.h"
#include "platform/base/paths.h"

std::string ComPortName(int comNumber)
{
    return "COM" + std::to_string(comNumber);
}

std::string ComPortDevicePath(int comNumber)
{
    if (comNumber < 1)
        return {};
    const IniFile ini(SerialPortsIniPath());
    // A key with an empty value counts as unmapped, so COM3 then gives /dev/ttyS2.
    if (auto mapped = ini.Get("Ports", ComPortName(comNumber)); mapped && !mapped->empty())
        return *mapped;
    return "/dev/ttyS" + std::to_string(comNumber - 1);
}
