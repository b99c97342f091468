#pragma once
// Registers the Hikvision SDK driver (hikvisiondevice.h) for camera type 31; it brings
// its own transport.

class DriverTable;

void RegisterHikvisionDrivers(DriverTable& table);
