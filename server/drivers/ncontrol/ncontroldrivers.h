#pragma once
// Registration of the NControl driver: camera type 38 (CNControlDevice).

class DriverTable;

void RegisterNControlDrivers(DriverTable& table);
