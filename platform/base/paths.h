#pragma once
// Where things live. Each place has a default and an environment variable that moves it;
// nothing else in the system reads the environment for these.

#include <string>

// The running executable's own folder (from /proc/self/exe), without a trailing slash.
std::string ProgramFolder();
// The executable's file name without folder ("QVVeyraSrv").
std::string ProgramName();

// $QV_COMMON_APPDATA, default /var/lib.
std::string CommonAppDataFolder();
// $QV_APPDATA, default $XDG_CONFIG_HOME, else ~/.config.
std::string AppDataFolder();
// $QV_REGISTRY_DIR for all roots; empty when unset (the registry then uses its defaults).
std::string RegistryDirOverride();
// The registry's default folders when no override is set.
std::string MachineRegistryFolder();   // $QV_COMMON_APPDATA/Quorvel/registry
std::string UserRegistryFolder();      // $QV_APPDATA/Quorvel/registry
// $QV_RUNTIME_DIR, default $XDG_RUNTIME_DIR, else /tmp.
std::string RuntimeFolder();
// The folder of machine-wide locks (one server per machine, whoever runs it):
// $QV_RUNTIME_DIR when set, else /run/lock, else /tmp where /run/lock does not exist.
std::string MachineLockFolder();
// The product's common data folder: $QV_COMMON_APPDATA/Quorvel/Veyra.
std::string VeyraDataFolder();
// $QV_COMMON_APPDATA/Quorvel/Veyra/SerialPorts.ini
std::string SerialPortsIniPath();

// Joins two path pieces with one '/'.
std::string JoinPath(const std::string& a, const std::string& b);
// Creates the folder and its parents; true when it exists afterwards.
bool EnsureFolder(const std::string& path);
