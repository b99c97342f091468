#pragma once
// Registration of the Dallmeier driver: type 34.

class DriverTable;

void RegisterDallmeierDrivers(DriverTable& table);
