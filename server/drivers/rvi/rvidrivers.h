#pragma once
// Registers the RVI driver (camera type 41).

class DriverTable;

void RegisterRVIDrivers(DriverTable& table);
