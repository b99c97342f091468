#pragma once
// Registers the Pelco IP driver (pelcoipdevice.h) for camera type 29.

class DriverTable;

void RegisterPelcoIPDrivers(DriverTable& table);
