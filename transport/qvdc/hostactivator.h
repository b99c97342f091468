#pragma once
// The host server activator: local- and remote-server activation (serveractivator.h) over
// the remote object transport. A class asked for on a computer is created in the host
// system's server there, through the transport manager with the connection string
//     {MHOLT|host{http://<computer>:<port>}}
// where an empty computer name is 127.0.0.1 and the port is HostServerPort (REG_DWORD under
// HKEY_LOCAL_MACHINE\SOFTWARE\Quorvel\Marnholt; absent, 0 or above 65535: 3107, the host
// servers' port). The caller gets a class factory of this process whose CreateInstance asks
// the transport manager (QVDCOMManager, activated in process) to create the class; a
// factory is made without any network traffic, so a missing server shows at CreateInstance.
//
// Computer names are host names or IPv4 literals: letters, digits, '.', '-' and '_' only,
// at most 255 characters; anything else is E_INVALIDARG, so no name can change the
// connection string's grammar.
//
// Threads: any.

#include <string>

#include "platform/base/guid.h"
#include "platform/base/hresult.h"

namespace qvdc {

inline constexpr DWORD kDefaultHostServerPort = 3107;

// Installs ActivateOnHostServer as the process's server activator.
void InstallHostServerActivator();
// Removes it when it is the installed one.
void RemoveHostServerActivator();

// The activator: a class factory (riid of it) for clsid on computer.
HRESULT ActivateOnHostServer(REFCLSID clsid, const char16_t* computer, REFIID riid, void** ppv);

// The connection string for computer; E_INVALIDARG for a name that is not allowed.
HRESULT HostServerConnectionString(const char16_t* computer, std::u16string& connection);
DWORD HostServerPort();

}   // namespace qvdc
