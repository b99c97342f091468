#pragma once
// Registers the LG IP driver (camera type 33).

class DriverTable;

void RegisterLGIPDrivers(DriverTable& table);
