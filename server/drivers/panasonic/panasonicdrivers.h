#pragma once
// Registration of the Panasonic conventional driver: camera type 21 (CPanasonicOldDevice).

class DriverTable;

void RegisterPanasonicDrivers(DriverTable& table);
