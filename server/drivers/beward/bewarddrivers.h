#pragma once
// Registers the Evidence (camera type 30), Beward (BD) (type 35) and Beward (B) (type 44)
// drivers.

class DriverTable;

void RegisterBewardDrivers(DriverTable& table);
