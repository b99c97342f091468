#pragma once
// Registers the Axis driver (axisdevice.h) for camera type 12.

class DriverTable;

void RegisterAxisDrivers(DriverTable& table);
