#pragma once
// Registers the Panasonic WV driver (panasonicwvdevice.h) for camera type 26.

class DriverTable;

void RegisterPanasonicWVDrivers(DriverTable& table);
