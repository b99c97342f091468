#pragma once
// How the options pages name a camera's connection: the display text of each connection
// type (the Basic page's connection list) and the short form in the camera list, such as
// "QV485 COM3:7" or "IP 10.1.2.3:80".
//
// Threads: any thread.

#include <string>

#include "platform/base/wintypes.h"

struct CCamConfig;

// The string-table number of a connection type's display text; 0 outside 0..13.
UINT ConnectionStringId(int connectionType);
// The display text (UTF-8); empty outside 0..13.
std::string ConnectionDisplayText(int connectionType);
// The short form of the record's connection (UTF-8); empty for the types that have none
// (Dallmeier, Bosch) and outside 0..13. Numbers are written locale-free.
std::string ConnectionShortText(const CCamConfig& record);
