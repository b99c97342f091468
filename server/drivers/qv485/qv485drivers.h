#pragma once
// Registration of the hub drivers: camera types 0 to 7 (CQV485Device, with the OKO form
// for type 2 and the Pelco form for types 5 and 6).

class DriverTable;

void RegisterQV485Drivers(DriverTable& table);
