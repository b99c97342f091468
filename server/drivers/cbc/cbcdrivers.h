#pragma once
// Registration of the CBC drivers: camera types 9 (CCBCPtDevice, the GANZ-PT pan/tilt dome)
// and 10 (CCBCNafDevice, the ZC-NAF27 zoom lens).

class DriverTable;

void RegisterCbcDrivers(DriverTable& table);
