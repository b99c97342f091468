#pragma once
// Registers the Bosch SDK driver (boschdevice.h) for camera type 36; it brings its own
// transport.

class DriverTable;

void RegisterBoschDrivers(DriverTable& table);
