#pragma once
// Registers the MicroDigital driver (camera type 40).

class DriverTable;

void RegisterMicroDigitalDrivers(DriverTable& table);
