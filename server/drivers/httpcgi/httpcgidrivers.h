#pragma once
// Registers the further HTTP CGI drivers: D-Link/Vivotek (11), CBC IP (16), Cisco WVC210
// (22), TRENDnet (23), Brickcom (25) and EverFocus over HTTP (28).

class DriverTable;

void RegisterHttpCgiDrivers(DriverTable& table);
