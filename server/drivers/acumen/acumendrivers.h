#pragma once
// Registers the Acumen driver (acumendevice.h) for camera type 46.

class DriverTable;

void RegisterAcumenDrivers(DriverTable& table);
