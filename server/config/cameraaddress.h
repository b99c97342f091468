#pragma once
// The camera address (`addrINet`): "host" or "host:port", where host is a dotted IPv4
// address, an IPv6 address in brackets or a DNS name, and port is 1..65535. The drivers
// paste it into URLs and connect to it, so anything else ("host/x?", a user part, blanks)
// is refused where it enters: on the Basic page and when the file is read. A record with
// a refused address gets no driver.
//
// Threads: any thread; pure functions.

#include <optional>
#include <string>
#include <string_view>

#include "server/config/camconfig.h"

// Why the text is no camera address; none when it is one. The reason names the value and
// the rule: "\"host/x?\" is not host or host:port (...)", "\"cam:70000\": port 70000 is
// outside 1..65535".
std::optional<std::string> CameraAddressProblem(std::string_view text);

// Whether a connection type reaches its camera or adapter through `addrINet` (every type
// but the local COM ports and the adapter server: 0, 1, 6 and 7).
bool UsesCameraAddress(int connection);

// Why the record cannot get a driver, as the camera's status text; none when it can.
// "Camera \"Gate\": address \"host/x?\" is not host or host:port (...)".
std::optional<std::string> CameraRecordFault(const CCamConfig& record);
