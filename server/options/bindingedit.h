#pragma once
// The binding dialog's rules: the interfaces it offers and its check on OK.
//
// Threads: any thread.

#include <string>
#include <vector>

#include "server/config/camconfig.h"
#include "server/options/optionsvalidation.h"

// "0.0.0.0", then each IPv4 address of the machine in the system's order (the addresses
// given, without repeats of "0.0.0.0").
std::vector<std::string> BindingAddressChoices(const std::vector<std::string>& localAddresses);
// The same with the machine's own addresses.
std::vector<std::string> BindingAddressChoices();

// OK: an empty address focuses the interface box with "Wrong parameter value"; the port
// must be 1..32767.
FieldCheck ApplyBinding(const std::string& address, const std::string& portText, CInterfaceConfig& record);
