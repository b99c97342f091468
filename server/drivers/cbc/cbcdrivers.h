#pragma once
// Registration of the CBC drivers: camera type 9 (CCBCPtDevice, the GANZ-PT pan/tilt dome).

class DriverTable;

void RegisterCbcDrivers(DriverTable& table);
