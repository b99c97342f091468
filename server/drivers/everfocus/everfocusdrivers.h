#pragma once
// Registration of the EverFocus driver: type 20.

class DriverTable;

void RegisterEverFocusDrivers(DriverTable& table);
