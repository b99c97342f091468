#pragma once
// Registers the Samsung network-camera drivers: CSamsungIPDevice (camera type 32) and
// CSamsungIP2Device (type 42).

class DriverTable;

void RegisterSamsungIPDrivers(DriverTable& table);
