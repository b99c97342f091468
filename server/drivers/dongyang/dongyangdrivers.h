#pragma once
// Registration of the Dongyang driver: camera type 8 (CDongyangDevice).

class DriverTable;

void RegisterDongyangDrivers(DriverTable& table);
