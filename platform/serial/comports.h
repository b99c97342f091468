#pragma once
// COM port numbers and the devices behind them. The map lives in
// $QV_COMMON_APPDATA/Quorvel/Veyra/SerialPorts.ini, section [Ports], one key per port
// (COM1=/dev/ttyUSB0); a port without a key is /dev/ttyS<n-1>. The file is read at each
// lookup, so an edit takes effect with the next open.

#include <string>

// "COM3" for 3: the name shown to users and in status texts.
std::string ComPortName(int comNumber);

// The device path of COM<comNumber>; empty for a number below 1.
std::string ComPortDevicePath(int comNumber);
