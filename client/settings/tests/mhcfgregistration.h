#pragma once
// The settings tests' process: a temporary registry ($QV_REGISTRY_DIR) in which the built
// component mh/mhcfg.so is registered before the first test, so every document comes from
// Configuration.ConfigRoot through COM activation, as in the client.

#include <string>

// The temporary registry folder of this test program.
const std::string& SettingsTestRegistryFolder();
