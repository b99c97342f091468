#pragma once
// The rules of the camera's Basic page that depend on the camera type and the connection:
// which connections a type is offered, which fields a connection uses, the COM port and
// speed choices, and the model lists.
//
// Threads: any thread; everything here is a pure function of its arguments.

#include <span>
#include <string_view>
#include <vector>

#include "server/config/camconnections.h"

// After a type change: the previous connection when the new type offers it, else the
// type's first; -1 when the type offers none.
int ConnectionAfterTypeChange(int camType, int previousConnection);

// Which controls of the Basic page are enabled (speed: shown) for a type and connection.
// A connection of -1 (none offered) enables none of the connection's fields.
struct BasicFieldStates {
    bool comPort = false;
    bool speedShown = false;
    bool address485 = false;
    bool search = false;
    bool ipAddress = false;
    bool userName = false;
    bool password = false;
    bool model = false;
    bool checkWork = false;
    bool reset = false;
    bool resetMinutes = false;

    bool operator==(const BasicFieldStates&) const = default;
};
BasicFieldStates BasicFields(int camType, int connection, bool resetTicked);

// The COM port numbers offered for a connection (shown as "COM%d"): 0..31, or 0 and 1
// for the connections through an Axis or Quorvel IP server (3 and 8).
std::vector<int> ComPortChoices(int connection);
// The index of `comm` among the choices, else 0.
int ComPortSelection(const std::vector<int>& choices, int comm);

// The serial speeds offered, and the index of `speed` among them (else that of 9600).
std::span<const int> SerialSpeeds();
int SpeedSelection(int speed);
inline constexpr int kDefaultSerialSpeed = 9600;

// The model list of a type (index = the record's `model`); empty for types without one.
std::vector<std::string_view> ModelNames(int camType);
// The list index the model combo selects: `model` when it is in the list, else the first
// entry (for Bosch, type 36, the third); -1 for a type without a list.
int ModelSelection(int camType, int model);
// After a type change: a Bosch camera without a model gets model 2.
int ModelAfterTypeChange(int camType, int model);
