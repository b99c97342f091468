#pragma once
// What every poll reply and refusal names the server by: an instance identifier made anew
// at each start of the server, so clients notice a restart, and the computer name, both
// fixed for the life of the process. The main dialog makes them once at start-up and hands
// a copy to each listener it creates.

#include <string>
#include <string_view>

struct ServerIdentity {
    std::string instanceId;     // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex
    std::string computerName;   // NetBIOS form, see ComputerNameFromHostName
};

// A new instance identifier and this machine's computer name.
ServerIdentity MakeServerIdentity();

// The NetBIOS form of a host name, as clients of the Windows-era server know it: the first
// label (up to the first '.'), ASCII letters in upper case, at most 15 characters.
// Characters that would break a frame or that a NetBIOS name cannot hold (controls,
// blanks, \ / : * ? " < > |) are left out. "LOCALHOST" when nothing remains.
std::string ComputerNameFromHostName(std::string_view hostName);

// ComputerNameFromHostName of gethostname.
std::string LocalComputerName();
