#pragma once
// Registration of the VC driver: camera type 48 (CVCDevice).

class DriverTable;

void RegisterVcDrivers(DriverTable& table);
