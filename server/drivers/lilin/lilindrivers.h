#pragma once
// Registers the LiLin drivers: CLiLinDevice (camera type 27) and CLiLin2Device (type 24).

class DriverTable;

void RegisterLiLinDrivers(DriverTable& table);
