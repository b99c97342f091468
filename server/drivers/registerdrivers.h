#pragma once
// Fills the driver factory's table with every camera driver of this library. The server
// program calls it once at start-up, before it builds its device list; tests that need
// the real drivers call it on a table of their own.
//
// Each driver family's own file provides a registration function for its camera types;
// RegisterAllDrivers names them all, one line per family.

class DriverTable;

void RegisterAllDrivers(DriverTable& table);
