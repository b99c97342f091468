#pragma once
// Registration of the Samsung RS-485 dome drivers: types 15 and 39.

class DriverTable;

void RegisterSamsungDrivers(DriverTable& table);
