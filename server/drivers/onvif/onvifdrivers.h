#pragma once
// Registers the ONVIF driver (onvifdevice.h) for camera types 37 and 47.

class DriverTable;

void RegisterOnvifDrivers(DriverTable& table);
