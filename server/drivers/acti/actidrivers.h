#pragma once
// Registers the Acti driver (camera type 45).

class DriverTable;

void RegisterActiDrivers(DriverTable& table);
