#pragma once
// Registration of the Pelco-D and Pelco-P drivers: types 13 and 14, and the Dararo
// variants 17 and 18.

class DriverTable;

void RegisterPelcoDrivers(DriverTable& table);
